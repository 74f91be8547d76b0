// Connects the settings library and the colour engine's log hook to the UI
// toolkit. Header-only so that filter_settings itself links nothing of the
// toolkit; the entry point includes it and calls SettingsUseUiToolkit once.
#pragma once

#include <cstdio>

#include "filter/settings/prefs_load.h"
#include "filter/settings/settings.h"
#include "filter/ui/ui.h"

inline void SettingsUseUiToolkit() {
  static const PrefsServices services = {
      [](UiState* state, const char* line) { Ui_Debug_Log(state && state->diagnostics ? 1 : 0, line); },
      [](UiState*, int status, const char* subject) { Ui_Report_Error(status, subject, nullptr); },
      [](UiState* state, int id, char* buf, size_t size) {
        Ui_ResToCString(state, id, buf, size);
      },
  };
  PrefsSetServices(&services);
  PrefsSetNotice([](UiState* state, const char* text) { Ui_Alert_Note(state, text); });
  ColourSetLogger([](const char* line) {
    UiState* state = Ui_Report_State();
    Ui_Debug_Log(state && state->diagnostics ? 1 : 0, line);
  });
}
