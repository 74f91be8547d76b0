// Measuring the editing dialog's preview area before any dialog is shown,
// at its template size and, with the large-window preference, at the size
// of the work area.
#include "filter/editor/edit_dialog.h"
#include "filter/plugin/budget.h"
#include "filter/plugin/module_state.h"

int GetMinMaxPrev(UiRect* minRect, UiRect* maxRect) {
  const bool largeWindow = gModule.prefs && gModule.prefs->largeWindow == 1;
  return EditDialogMeasurePreview(gModule.ui, largeWindow, minRect, maxRect);
}
