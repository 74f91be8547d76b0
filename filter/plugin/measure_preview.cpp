// Measuring the editing dialog's preview area before any dialog is shown,
// at its template size and at the size of the work area; and the sharpen/noise dialog's view, whose buffers come
// on top of the editor's while it is open.
#include "filter/editor/edit_dialog.h"
#include "filter/editor/sharpen_noise_dialog_needs.h"
#include "filter/plugin/budget.h"
#include "filter/plugin/module_state.h"

int GetMinMaxPrev(UiRect* minRect, UiRect* maxRect) {
  // The window can be made as large as the work area whatever the large
  // window preference says, so the largest preview is always measured.
  return EditDialogMeasurePreview(gModule.ui, true, minRect, maxRect);
}

uint32_t SharpenNoiseReserve(int depth) {
  UiRect view, navigator;
  if (SharpenNoiseDialogMeasure(gModule.ui, &view, &navigator) != kOk) {
    // Larger than the dialog at any usual font size.
    Ui_Debug_Log(Diag(), "sharpen/noise dialog not measured, using a standard view");
    Ui_Rect_Set(&view, 0, 0, 480, 560);
    Ui_Rect_Set(&navigator, 0, 0, 200, 280);
  }
  return SharpenNoiseDialogNeeds(view.right - view.left, view.bottom - view.top, navigator.right - navigator.left,
                                 navigator.bottom - navigator.top, depth == 16 ? 2 : 1);
}
