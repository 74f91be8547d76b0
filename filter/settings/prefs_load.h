// The preferences read a run starts with. A damaged file must not fail the
// run: it is moved aside, shown once as a notice (not as failures), and the
// run goes on from the defaults, which become the new file.
#pragma once

#include "filter/settings/settings.h"

// How a notice reaches the user (a message box, or a line in unattended
// runs); null drops notices.
using PrefsNoticeFn = void (*)(UiState* state, const char* text);
void PrefsSetNotice(PrefsNoticeFn notice);

// As PrefsReadFile, except for a damaged file: one notice (kStrPrefsSetAside,
// instead of the reports of its entries), the defaults in `prefs` and in the
// file, and 0.
int PrefsLoadForRun(UiState* state, const char* path, PrefsRecord* prefs);
