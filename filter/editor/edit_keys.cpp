// The editing dialog's keyboard: undo and redo (Control+Z, Control+Shift+Z,
// Control+Y), the keys of a focused slider or the black/white point bar,
// and the small edit in which a number is typed for one of them (F2 on the
// control, or a double click on its readout; Return takes the number,
// Escape leaves it).
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "filter/editor/edit_items.h"
#include "filter/editor/tool_panels.h"

namespace {

constexpr int kEditMinWidth = 40;

void CloseValueEdit(EditRun* run, bool refocus) {
  const int target = run->typingFor;
  if (!target) return;
  // Cleared first: hiding the edit takes its focus, which reports again.
  run->typingFor = 0;
  Ui_Item_Hide(run->dialog, kItemValueEdit);
  if (refocus) Ui_Item_Focus(run->dialog, target);
}

// A whole number, with an optional sign and blanks around it.
bool ParseNumber(const char* text, long* out) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  *out = v;
  return true;
}

void TakeValueEdit(EditRun* run) {
  TypedValue typed{};
  char text[32] = {0};
  Ui_Item_Text_Get(run->dialog, kItemValueEdit, text, sizeof text);
  long value = 0;
  if (!PanelsTypedValue(run, run->typingFor, &typed)) {
    CloseValueEdit(run, true);
    return;
  }
  if (!ParseNumber(text, &value)) {
    // Not a number: nothing changes, and the text is there to correct.
    Ui_Beep();
    Ui_Item_SelectText(run->dialog, kItemValueEdit, 0, -1);
    return;
  }
  const int target = run->typingFor;
  CloseValueEdit(run, true);
  PanelsTakeTyped(run, target, int(value < typed.low ? typed.low : value > typed.high ? typed.high : value));
  EditEndAction(run);
}

}  // namespace

bool EditOpenValueEdit(EditRun* run, int item) {
  TypedValue typed{};
  if (run->typingFor || !PanelsTypedValue(run, item, &typed)) return false;
  UiRect r = typed.where;
  if (r.right - r.left < kEditMinWidth) {
    const int centre = (r.left + r.right) / 2;
    r.left = int16_t(centre - kEditMinWidth / 2);
    r.right = int16_t(r.left + kEditMinWidth);
  }
  char text[16];
  std::snprintf(text, sizeof text, "%d", typed.value);
  Ui_Item_Rect_Set(run->dialog, kItemValueEdit, &r);
  Ui_Item_Text_Set(run->dialog, kItemValueEdit, text);
  Ui_Item_Show(run->dialog, kItemValueEdit);
  Ui_Item_SelectText(run->dialog, kItemValueEdit, 0, -1);
  // Open from here on: the edit's hits before it had the keyboard (its text
  // being set) are not a loss of focus.
  run->typingFor = typed.target;
  return true;
}

void EditValueEditHit(EditRun* run, int notify) {
  (void)notify;
  // The edit lost the keyboard without Return: the number is left.
  if (run->typingFor && Ui_Item_Focused(run->dialog) != kItemValueEdit) CloseValueEdit(run, false);
}

uint8_t EditKey(UiWindow dialog, int item, int key) {
  EditRun* run = EditRunOf(dialog);
  UiDlgInfo* info = nullptr;
  if (!run || Ui_Dlg_Info_Get(dialog, &info) != kOk) return 0;
  if (run->typingFor) {
    if (key == kUiKeyReturn) {
      TakeValueEdit(run);
      return 1;
    }
    if (key == kUiKeyEscape) {
      // This press closes the edit; the idle proc must not take it as Cancel.
      run->escapeWasDown = true;
      CloseValueEdit(run, true);
      return 1;
    }
    return 0;  // the edit's own keys
  }
  // Nothing from the keys in the middle of a drag.
  if (info->trackingActive || run->trackItem) return 0;
  if (info->control && !info->alt && (key == 'Z' || key == 'Y')) {
    EditUndoRedo(run, key == 'Y' || info->shift);
    return 1;
  }
  if (info->control || info->alt) return 0;
  if (key == kUiKeyF2) return EditOpenValueEdit(run, item) ? 1 : 0;
  const uint8_t used = PanelsKey(run, item, key);
  if (used) EditEndAction(run);
  return used;
}
