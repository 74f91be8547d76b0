// Services and helpers shared by the preferences files of this library.
#pragma once

#include "filter/settings/settings.h"

void PrefsLogf(UiState* state, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reports status with string id as subject, its "%d" filled with number.
void PrefsReport(UiState* state, int status, int stringId, int number);
