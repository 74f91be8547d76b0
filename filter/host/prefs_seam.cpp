// Preferences seam: defaults for the fields the entry point uses, and a
// file step that accepts a missing file. Replaced by the settings library.
#include "filter/host/prefs_seam.h"

void PrefsSetDefaults(PrefsRecord* prefs) {
  *prefs = PrefsRecord{};
  prefs->startWith = 2;
  prefs->preferredSaturation = 0.8f;
  prefs->gridLevel = 7;
  prefs->liveSliders = 1;
  prefs->showPixelValues = 1;
  prefs->showCurve = 1;
  prefs->showNeutralMenu = 1;
  prefs->altCyclesOkAction = 1;
  prefs->keenColorMode = 1;
  for (int i = 0; i < 3; ++i) prefs->memoryColours[i].enabled = 1;
}

int PrefsReadFile(UiState*, const char* path, PrefsRecord*) { return path ? kUiOk : kUiErrParam; }

int PrefsTouchFile(UiState*, const char* path) { return path ? kUiOk : kUiErrParam; }
