// Alerts on dialog 6000: message (item 3), detail (item 4), icon user item
// (5), OK (1) and Cancel (2), with replaceable button labels that make
// their buttons grow when they do not fit. Every alert is also written to
// the automation log, and to standard error when nobody can see it.
#include <cstdio>
#include <string>

#include "filter/resources/dialog_6000_items.h"
#include "filter/ui/ui_dlg_internal.h"

namespace {

// The arguments of one alert, handed to the dialog as clientData; it lives on Ui_Alert_Show's
// stack while the alert runs.
struct AlertSetup {
  int icon;
  const char* message;
  const char* detail;
  bool withCancel;
  const char* okLabel;
  const char* cancelLabel;
};

// Only OK and Cancel end the alert; other hits are ignored but still reported as handled.
uint8_t AlertItemHit(UiWindow dialog, int item) {
  UiDlgInfo* info = UiInfoOf(dialog);
  if (info && (item == kItemOk || item == kItemCancel)) info->done = true;
  return 1;
}

// The icon is centred horizontally and aligned to the top of its item.
void DrawAlertIcon(UiWindow dialog, int item) {
  UiDlgInfo* info = UiInfoOf(dialog);
  if (!info) return;
  auto* setup = static_cast<const AlertSetup*>(info->clientData);
  UiRect r;
  if (Ui_Item_Rect_Get(dialog, item, &r) != kOk) return;
  if (Ui_Draw_Begin(dialog) != kOk) return;
  Ui_Draw_EraseRect(dialog, &r);
  Ui_Draw_Icon(dialog, setup->icon, &r, kUiAlignCenter, kUiAlignTop);
  Ui_Draw_End(dialog);
}

// A label wider than its button (text + 20 pixels) widens the button to
// the left; `follower` (OK's Cancel) moves left by the same amount.
int FitLabel(UiWindow dialog, int item, const char* label, int follower) {
  Ui_Item_Text_Set(dialog, item, label);
  int width = 0;
  Ui_Draw_TextWidth(dialog, label, &width);
  UiRect r;
  if (Ui_Item_Rect_Get(dialog, item, &r) != kOk) return kErrSystem;
  // Example: a label 70 pixels wide in a 60-pixel button gives grow 30. Left moves 30 pixels left
  // and the right edge stays put.
  int grow = width + 20 - (r.right - r.left);
  // Buttons only grow; a short label never shrinks one.
  if (grow <= 0) return kOk;
  r.left = int16_t(r.left - grow);
  Ui_Item_Rect_Set(dialog, item, &r);
  if (follower) {
    UiRect f;
    if (Ui_Item_Rect_Get(dialog, follower, &f) == kOk) {
      Ui_Rect_Offset(&f, -grow, 0);
      Ui_Item_Rect_Set(dialog, follower, &f);
    }
  }
  return kOk;
}

// Cancel is hidden when it is not wanted. OK is fitted first, so Cancel, already shifted by OK's
// growth, then grows from its new left edge.
int AlertInit(UiWindow dialog) {
  UiDlgInfo* info = UiInfoOf(dialog);
  if (!info) return kErrSystem;
  auto* setup = static_cast<const AlertSetup*>(info->clientData);
  Ui_Dlg_SetItemHitProc(dialog, AlertItemHit);
  Ui_Dlg_SetDrawProc(dialog, kItemIcon, DrawAlertIcon);
  Ui_Item_Text_Set(dialog, kItemMessage, setup->message ? setup->message : "");
  Ui_Item_Text_Set(dialog, kItemDetail, setup->detail ? setup->detail : "");
  Ui_Item_SetDefault(dialog, kItemOk);
  if (!setup->withCancel) Ui_Item_Hide(dialog, kItemCancel);
  // Cancel is passed as OK's follower, so it moves even when it is hidden.
  if (setup->okLabel) FitLabel(dialog, kItemOk, setup->okLabel, kItemCancel);
  if (setup->cancelLabel && setup->withCancel) FitLabel(dialog, kItemCancel, setup->cancelLabel, 0);
  // The dialog keeps its resource title when appName is empty.
  if (info->state->appName[0]) Ui_Dlg_Title_Set(dialog, info->state->appName);
  return kOk;
}

// Logs "alert: " and the message, then a blank line and the detail when there is one. The same
// line goes to standard error when there is no display.
void Record(const AlertSetup& s) {
  std::string line = std::string("alert: ") + (s.message ? s.message : "");
  if (s.detail && *s.detail) line += std::string("\n\n") + s.detail;
  SysAutomationLog(line.c_str());
  if (!GuiHasDisplay()) std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

// *button is zeroed first, so a failed run leaves it 0. Record runs before the dialog, so the
// alert is logged even when the dialog cannot run.
int Ui_Alert_Show(UiState* state, int icon, const char* message, const char* detail, bool withCancel, bool beep,
                  const char* okLabel, const char* cancelLabel, int* button) {
  if (!state || !message) return kErrParam;
  if (button) *button = 0;
  if (beep) Ui_Beep();
  AlertSetup setup{icon, message, detail, withCancel, okLabel, cancelLabel};
  Record(setup);
  int item = 0;
  int rc = Ui_Dlg_RunModal(state, kAlertDialogId, nullptr, AlertInit, &setup, &item);
  if (rc != kOk) return rc;
  if (button) *button = item;
  return kOk;
}

int Ui_Alert_Stop(UiState* state, const char* message, bool beep, const char* okLabel) {
  return Ui_Alert_Show(state, kUiIconStop, message, nullptr, false, beep, okLabel, nullptr, nullptr);
}

int Ui_Alert_StopWithDetail(UiState* state, const char* message, const char* detail, bool beep,
                            const char* okLabel) {
  // An empty detail is treated the same as none.
  if (!detail || !*detail) return Ui_Alert_Stop(state, message, beep, okLabel);
  return Ui_Alert_Show(state, kUiIconStop, message, detail, false, beep, okLabel, nullptr, nullptr);
}

int Ui_Alert_Note(UiState* state, const char* message, bool beep, const char* okLabel) {
  return Ui_Alert_Show(state, kUiIconNote, message, nullptr, false, beep, okLabel, nullptr, nullptr);
}

// Returns the button (1 OK, 2 Cancel) on success, or Ui_Alert_Show's failure code.
int Ui_Alert_Confirm(UiState* state, const char* message, bool beep, const char* okLabel, const char* cancelLabel) {
  int button = 0;
  int rc = Ui_Alert_Show(state, kUiIconCaution, message, nullptr, true, beep, okLabel, cancelLabel, &button);
  return rc != kOk ? rc : button;
}

// Uses the system message box rather than dialog 6000, so nothing is written to the automation
// log.
int Ui_Alert_Message(UiState* state, const char* text) {
  if (!state || !text) return kErrParam;
  SysMessageBox(state->parent, text, " ", SysMbOk);
  return kOk;
}
