// The shared pieces of the settings dialogs.
#include "filter/editor/prefs_dialog_parts.h"

// A negative item id marks the pressed state: the rectangle is looked up by the absolute id, and
// the fill uses the darker colour.
void SettingsHelpIconDraw(UiWindow dialog, int item) {
  UiRect r;
  if (Ui_Item_Rect_Get(dialog, item < 0 ? -item : item, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  Ui_Draw_EraseRect(dialog, &r);
  // Darker while pressed, like a button.
  const UiColor fill = item < 0 ? UiColor{0x2000, 0x4000, 0x8000} : UiColor{0x3000, 0x6000, 0xC000};
  const UiColor white{0xFFFF, 0xFFFF, 0xFFFF};
  Ui_Draw_FillOval(dialog, &r, &fill);
  Ui_Draw_TextLineInRect(dialog, "?", &r, &white, kUiAlignCenter, 1);
  Ui_Draw_End(dialog);
}

// Only sets itemHit and done on the dialog info; ending the modal loop is left to the toolkit.
void SettingsCloseWith(UiWindow dialog, int item) {
  UiDlgInfo* info = nullptr;
  if (Ui_Dlg_Info_Get(dialog, &info) != kOk) return;
  info->itemHit = int16_t(item);
  info->done = true;
}

// True only when the state is read and equals 1; a failed read counts as unchecked.
bool SettingsChecked(UiWindow dialog, int item) {
  int state = 0;
  return Ui_Item_Check_Get(dialog, item, &state) == kOk && state == 1;
}
