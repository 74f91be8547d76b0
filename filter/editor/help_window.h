// The help window: one topic of the module's help text in dialog 1002,
// sized to its text, with a button that opens the topic's page of the user
// guide. The startup guide is the topic kHelpStartupGuide; its check box
// turns the preference showStartWizard off.
#pragma once

#include "filter/ui/ui.h"

struct PrefsRecord;

// The topics of the help text, by what opens them.
constexpr int kHelpOverview = 2000;
constexpr int kHelpFirstTool = 2001;  // one topic per tool, in tool order
constexpr int kHelpPreferences = 2006;
constexpr int kHelpStartupGuide = 2007;
constexpr int kHelpKeenColor = 2008;
constexpr int kHelpSharpenNoise = 2009;

// helpFile is the help text copied to a temporary file before the editing
// dialog runs. Failures are reported and returned; kOk when the window ran.
int Help_Show(UiState* state, const char* helpFile, int topic, PrefsRecord* prefs);
