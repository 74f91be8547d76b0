// Measuring the editing dialog's preview area before any dialog is shown:
// the dialog is created, its preview item read, and it is closed at once.
#include "filter/plugin/budget.h"
#include "filter/plugin/module_state.h"

namespace {

constexpr int kEditDialogId = 1000;
constexpr int kPreviewItem = 4;

struct Measure {
  UiRect minRect, maxRect;
  bool measured;
};

int MeasureInit(UiWindow dialog) {
  Ui_Debug_Log(Diag(), "GetMinMaxPrevInitProc...");
  UiDlgInfo* info = nullptr;
  if (Ui_Dlg_Info_Get(dialog, &info) == kOk && info->clientData) {
    auto* m = static_cast<Measure*>(info->clientData);
    if (Ui_Item_Rect_Get(dialog, kPreviewItem, &m->minRect) == kOk) {
      Ui_Rect_Inset(&m->minRect, 1, 1);
      // The largest preview comes from the dialog's resize procedure, which
      // arrives with the editing dialog; until then both bounds agree.
      m->maxRect = m->minRect;
      m->measured = true;
    }
  }
  Ui_Debug_Log(Diag(), "... GetMinMaxPrevInitProc");
  return kErrCancel;  // never shown
}

}  // namespace

int GetMinMaxPrev(UiRect* minRect, UiRect* maxRect) {
  Measure m{};
  int item = 0;
  Ui_Dlg_RunModal(gModule.ui, kEditDialogId, nullptr, MeasureInit, &m, &item);
  if (!m.measured || Ui_Rect_IsEmpty(&m.minRect)) return kErrSystem;
  *minRect = m.minRect;
  *maxRect = m.maxRect;
  return kOk;
}
