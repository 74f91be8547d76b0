// Operations on the items of a dialog: geometry, visibility, check marks,
// texts, focus, popups (1-based) and the button-like tracking helper.
#include <cstring>
#include <string>

#include "filter/ui/ui_dlg_internal.h"

namespace {

// kErrParam for a null dialog, kErrSystem for a window that is not a toolkit
// dialog, kErrNotFound for a missing item. The windowing layer returns codes
// of the same list, so its results are passed on as they are.
int Check(UiWindow dialog, int item) {
  // Every item call runs this first, so the three failure codes mean the same throughout, and
  // toolkit calls after it reach only a live dialog with an existing item.
  if (!dialog) return kErrParam;
  if (!GuiDialogIsLive(UiGui(dialog))) return kErrSystem;
  if (!GuiItemExists(UiGui(dialog), item)) return kErrNotFound;
  return kOk;
}

}  // namespace

int Ui_Item_Rect_Get(UiWindow dialog, int item, UiRect* rect) {
  if (!rect) return kErrParam;
  int l, t, r, b;
  // Any failure, a missing item included, reports kErrSystem and leaves rect as the 1-by-1 square
  // at the origin, so a caller that ignores the code still has a non-empty rectangle.
  if (Check(dialog, item) != kOk || GuiItemRect(UiGui(dialog), item, &l, &t, &r, &b) != 0) {
    *rect = UiRectOf(0, 0, 1, 1);
    return kErrSystem;
  }
  *rect = UiRectOf(l, t, r, b);
  return kOk;
}

int Ui_Item_Rect_Set(UiWindow dialog, int item, const UiRect* rect) {
  if (!rect) return kErrParam;
  int rc = Check(dialog, item);
  if (rc != kOk) return rc;
  return GuiItemSetRect(UiGui(dialog), item, rect->left, rect->top, rect->right, rect->bottom);
}

int Ui_Item_Invalidate(UiWindow dialog, int item) {
  int rc = Check(dialog, item);
  return rc != kOk ? rc : GuiItemInvalidate(UiGui(dialog), item);
}

int Ui_Item_Show(UiWindow dialog, int item) {
  int rc = Check(dialog, item);
  return rc != kOk ? rc : GuiItemShow(UiGui(dialog), item, true);
}

int Ui_Item_Hide(UiWindow dialog, int item) {
  int rc = Check(dialog, item);
  return rc != kOk ? rc : GuiItemShow(UiGui(dialog), item, false);
}

int Ui_Item_Enable(UiWindow dialog, int item) {
  int rc = Check(dialog, item);
  return rc != kOk ? rc : GuiItemEnable(UiGui(dialog), item, true);
}

int Ui_Item_Disable(UiWindow dialog, int item) {
  int rc = Check(dialog, item);
  return rc != kOk ? rc : GuiItemEnable(UiGui(dialog), item, false);
}

// state is zeroed before any check, so it reads unchecked on every failure.
int Ui_Item_Check_Get(UiWindow dialog, int item, int* state) {
  if (!state) return kErrParam;
  *state = 0;
  int rc = Check(dialog, item);
  return rc != kOk ? rc : GuiItemCheck(UiGui(dialog), item, state);
}

int Ui_Item_Check_Set(UiWindow dialog, int item, int state) {
  // Check states are 0, 1 and 2; anything else is refused before the dialog is looked at.
  if (state < 0 || state > 2) return kErrParam;
  int rc = Check(dialog, item);
  return rc != kOk ? rc : GuiItemSetCheck(UiGui(dialog), item, state);
}

int Ui_Item_Check_Toggle(UiWindow dialog, int item, int* newState) {
  int now = 0;
  int rc = Ui_Item_Check_Get(dialog, item, &now);
  if (rc != kOk) return rc;
  // Only a set mark clears: 1 becomes 0, while 0 and the third state 2 both become 1.
  int next = now == 1 ? 0 : 1;
  rc = Ui_Item_Check_Set(dialog, item, next);
  if (rc == kOk && newState) *newState = next;
  return rc;
}

// Cut example: text "abé" is bytes 61 62 C3 A9. With size 4, n starts at 3 and text[3] is a
// continuation byte, so n drops to 2 and buf gets "ab".
int Ui_Item_Text_Get(UiWindow dialog, int item, char* buf, size_t size) {
  if (!buf || size == 0) return kErrParam;
  buf[0] = 0;
  std::string text;
  if (Check(dialog, item) != kOk || GuiItemText(UiGui(dialog), item, &text) != 0) return kErrSystem;
  // Cut on a character boundary so the buffer always holds valid UTF-8.
  size_t n = std::min(text.size(), size - 1);
  while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buf, text.data(), n);
  buf[n] = 0;
  return kOk;
}

int Ui_Item_Text_Set(UiWindow dialog, int item, const char* text) {
  if (!text) return kErrParam;
  int rc = Check(dialog, item);
  if (rc != kOk) return rc;
  std::string now;
  // Equal text is left alone: no flicker and no change notification.
  if (GuiItemText(UiGui(dialog), item, &now) == 0 && now == text) return kOk;
  return GuiItemSetText(UiGui(dialog), item, text);
}

int Ui_Item_SelectText(UiWindow dialog, int item, int start, int end) {
  int rc = Check(dialog, item);
  return rc != kOk ? rc : GuiItemSelectText(UiGui(dialog), item, start, end);
}

int Ui_Item_Focus(UiWindow dialog, int item) {
  if (!dialog) return kErrParam;
  if (!GuiDialogIsLive(UiGui(dialog))) return kErrSystem;
  // Focus moves only in the active dialog; an inactive one gets kErrUnsupported.
  if (!GuiDialogIsActive(UiGui(dialog))) return kErrUnsupported;
  // An item number with bit 0x8000 set skips the item check and passes 0 to GuiItemFocus.
  if (item & 0x8000) return GuiItemFocus(UiGui(dialog), 0);
  int rc = Check(dialog, item);
  return rc != kOk ? rc : GuiItemFocus(UiGui(dialog), item);
}

int Ui_Item_Focused(UiWindow dialog) {
  return dialog && GuiDialogIsLive(UiGui(dialog)) ? GuiItemFocused(UiGui(dialog)) : 0;
}

int Ui_Item_SetKeyboardStop(UiWindow dialog, int item, bool stop) {
  int rc = Check(dialog, item);
  // Unlike the other setters, any nonzero toolkit result here becomes kErrSystem.
  return rc != kOk ? rc : (GuiItemSetKeyboardStop(UiGui(dialog), item, stop) == 0 ? kOk : kErrSystem);
}

int Ui_Item_SetDefault(UiWindow dialog, int item) {
  int rc = Check(dialog, item);
  return rc != kOk ? rc : GuiItemSetDefault(UiGui(dialog), item);
}

int Ui_Item_NoTheme(UiWindow dialog, int item) {
  int rc = Check(dialog, item);
  // A look that cannot be switched off is not an error.
  if (rc == kOk) GuiItemPlainStyle(UiGui(dialog), item);
  return rc;
}

int Ui_Item_Tip_Set(UiState* state, UiWindow dialog, int item, int stringId) {
  int rc = Check(dialog, item);
  if (rc != kOk) return rc;
  char text[256];
  // Tip text is loaded into 256 bytes. Without a state, or when loading fails, the result is
  // kErrNotFound.
  if (!state || SysResLoadString(state->module, stringId, text, sizeof text) < 0) return kErrNotFound;
  return GuiItemSetToolTip(UiGui(dialog), item, text) == 0 ? kOk : kErrSystem;
}

int Ui_Popup_Fill(UiWindow dialog, int item, int firstId, int lastId) {
  int rc = Check(dialog, item);
  if (rc != kOk) return rc;
  // The id range is inclusive: 10 to 12 adds three entries and records count 3.
  if (lastId < firstId) return kErrParam;
  UiDlgInfo* info = UiInfoOf(dialog);
  if (!info) return kErrSystem;
  GuiDialog* g = UiGui(dialog);
  if (GuiComboClear(g, item) != 0) return kErrUnsupported;
  char text[kUiPathSize];
  // Entries go in id order, and the result of each single add is not checked.
  for (int id = firstId; id <= lastId; ++id) GuiComboAdd(g, item, Ui_ResToCString(info->state, id, text, sizeof text));
  // The per-child record is indexed item - 1. It is written only for items within childCount, and
  // only when the dialog keeps such records.
  if (item >= 1 && item <= info->childCount && info->popups) {
    info->popups[item - 1].isPopup = true;
    info->popups[item - 1].count = int16_t(lastId - firstId + 1);
  }
  return kOk;
}

int Ui_Popup_Get(UiWindow dialog, int item, int* value) {
  if (!value) return kErrParam;
  *value = 0;
  int rc = Check(dialog, item);
  if (rc != kOk) return rc;
  int index = -1;
  rc = GuiComboSelected(UiGui(dialog), item, &index);
  // Toolkit index 0 reads as 1; no selection, index -1, reads as 0.
  if (rc == kOk) *value = index + 1;
  return rc;
}

int Ui_Popup_Set(UiWindow dialog, int item, int value) {
  int rc = Check(dialog, item);
  if (rc != kOk) return rc;
  // value is 1-based, from 1 to the entry count, and is passed on as value - 1.
  if (value < 1 || value > GuiComboCount(UiGui(dialog), item)) return kErrParam;
  return GuiComboSelect(UiGui(dialog), item, value - 1);
}

bool Ui_Item_TrackButton(UiWindow dialog, int item, int phase, bool wasInside, UiDrawProc draw) {
  UiDlgInfo* info = UiInfoOf(dialog);
  if (!info || !draw) return false;
  // Phase 0 is the press: the item is drawn highlighted, signalled by the negated item number, and
  // the pointer counts as inside.
  if (phase == 0) {
    draw(dialog, -item);
    return true;
  }
  UiRect r;
  Ui_Item_Rect_Get(dialog, item, &r);
  // The test uses the last mouse position kept in the dialog info against the item's rect.
  bool inside = Ui_Rect_PtIn(&r, info->mouseH, info->mouseV);
  if (phase == 1) {
    // While tracking, the item is redrawn only when the pointer crosses its edge; the caller
    // passes the returned value back as wasInside.
    if (inside != wasInside) draw(dialog, inside ? -item : item);
    return inside;
  }
  // Any other phase ends the press: a highlighted item is redrawn plain, and the result tells
  // whether the release fell inside.
  if (wasInside) draw(dialog, item);
  return inside;
}
