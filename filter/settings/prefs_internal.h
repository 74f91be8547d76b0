// Services and helpers shared by the preferences files of this library.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "filter/settings/prefs_load.h"
#include "filter/settings/settings.h"

void PrefsLogf(UiState* state, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reports status with string id as subject, its "%d" filled with number.
void PrefsReport(UiState* state, int status, int stringId, int number);
// A notice (no failure): string id with its "%s" filled from arg1, arg2.
void PrefsNotice(UiState* state, int stringId, const char* arg1, const char* arg2);
// Collects PrefsReport's reports in `held` instead of showing them (null: show again).
void PrefsHoldReports(std::vector<std::pair<int, std::string>>* held);
void PrefsShowReport(UiState* state, int status, const std::string& subject);
// Ui_Prefs_ReadAll, telling whether a damaged file was moved aside.
int PrefsReadAll(UiState* state, const char* path, int fileInfoCode, PrefsEntryReader reader,
                 PrefsEntryWriter writer, void* context, bool* setAside);
