// The filter's user-interface toolkit: per-call state, resources, paths, the
// diagnostics log, rectangles, error reports, dialogs, alerts, file choosers
// and drawing. Everything returns a toolkit code (0 success) and never throws.
#pragma once

#include "filter/ui/ui_core.h"
#include "filter/ui/ui_dialogs.h"
#include "filter/ui/ui_draw.h"
