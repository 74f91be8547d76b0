// The help window is not built yet: asking for a topic does nothing.
#include "filter/editor/help_window.h"

int Help_Show(UiState*, const char*, int, PrefsRecord*) { return kErrUnsupported; }
