// The KeenColor preferences (dialog 1006): which groups the automatic
// correction and the memory colours may change, and the preferred
// saturation in tenths. The dialog works on a copy; OK stores it.
#include <cmath>

#include "filter/editor/help_window.h"
#include "filter/editor/prefs_dialog_parts.h"
#include "filter/editor/settings_dialogs.h"
#include "filter/resources/dialog_1006_items.h"
#include "filter/resources/string_ids.h"

namespace {

// Bits 0x0400 through 0x8000, six bits driven by one box.
constexpr int32_t kHueBits = 0xFC00;

struct MaskBox {
  int item;
  bool memorySet;  // memoryColourSet, else keenColorSet
  int32_t bits;    // a box with several bits shows "any of them" and sets them all
};
// Items 13 and 15 each set or clear all six hue bits. Bit 0x0020 and bit 0x0200 each appear once
// in each mask, on different boxes.
constexpr MaskBox kBoxes[] = {
    {5, false, 0x0001},   {6, false, 0x0002},  {7, false, 0x0004},  {8, false, 0x0008},
    {9, false, 0x0010},   {10, false, 0x0020}, {11, false, 0x0200}, {13, false, kHueBits},
    {15, true, kHueBits}, {16, true, 0x0020},  {17, true, 0x0200},
};

struct KeenRun {
  KeenColorPrefs values;
  const char* helpFile;
};

// A reference, so callers change the chosen mask in place.
int32_t& MaskOf(KeenColorPrefs& v, const MaskBox& box) {
  return box.memorySet ? v.memoryColourSet : v.keenColorSet;
}

// A multi-bit box shows ticked when any of its bits is set.
void ShowValues(UiWindow dialog, KeenRun* run) {
  for (const MaskBox& box : kBoxes)
    Ui_Item_Check_Set(dialog, box.item, (MaskOf(run->values, box) & box.bits) ? 1 : 0);
  // 0.8 shows the ninth entry, "80".
  Ui_Popup_Set(dialog, kItemSaturation, int(std::trunc(run->values.preferredSaturation * 10.0f + 0.5f)) + 1);
}

uint8_t KeenItemHit(UiWindow dialog, int item) {
  KeenRun* run = SettingsRunOf<KeenRun>(dialog);
  UiDlgInfo* info = nullptr;
  if (!run || Ui_Dlg_Info_Get(dialog, &info) != kOk) return 0;
  switch (item) {
    case kItemOk:
    case kItemCancel:
      SettingsCloseWith(dialog, item);
      return 1;
    case kItemHelp:
      // No prefs are passed, so the startup-guide preference is not touched from here.
      Help_Show(info->state, run->helpFile, kHelpKeenColor, nullptr);
      return 1;
    case kItemSaturation: {
      int entry = 0;
      // Entries 1 to 11 map to 0.0 to 1.0; any other reading leaves the value unchanged.
      if (Ui_Popup_Get(dialog, kItemSaturation, &entry) == kOk && entry >= 1 && entry <= 11)
        run->values.preferredSaturation = float(entry - 1) / 10.0f;
      return 1;
    }
    case kItemDefaults:
      run->values.keenColorSet = 0xFE3F;
      run->values.memoryColourSet = 0xFE20;
      run->values.preferredSaturation = 0.8f;
      ShowValues(dialog, run);
      return 1;
    default:
      // Unticking a hue box clears all six bits, even if only some were set.
      for (const MaskBox& box : kBoxes) {
        if (box.item != item) continue;
        int32_t& mask = MaskOf(run->values, box);
        mask = SettingsChecked(dialog, item) ? (mask | box.bits) : (mask & ~box.bits);
      }
      return 1;
  }
}

int KeenInit(UiWindow dialog) {
  KeenRun* run = SettingsRunOf<KeenRun>(dialog);
  if (!run) return kErrSystem;
  // The popup is filled before ShowValues selects an entry in it.
  Ui_Popup_Fill(dialog, kItemSaturation, kStrSaturationFirst, kStrSaturationLast);
  ShowValues(dialog, run);
  Ui_Item_SetDefault(dialog, kItemOk);
  Ui_Dlg_SetItemHitProc(dialog, KeenItemHit);
  Ui_Dlg_SetDrawProc(dialog, kItemHelp, SettingsHelpIconDraw);
  return kOk;
}

}  // namespace

int KeenColorPrefsDialog_Run(UiState* state, KeenColorPrefs* values, const char* helpFile) {
  if (!state || !values) return kErrParam;
  // Written as a negated range test so NaN is rejected too.
  if (!(values->preferredSaturation >= 0.0f && values->preferredSaturation <= 1.0f)) return kErrParam;
  KeenRun run{*values, helpFile ? helpFile : ""};
  int item = 0;
  const int status = Ui_Dlg_RunModal(state, kKeenColorDialogId, nullptr, KeenInit, &run, &item);
  if (status != kOk) return Ui_Report_Error(status, nullptr, nullptr);
  // The copy reaches *values only on OK; any other closing item leaves them unchanged.
  if (item != kItemOk) return kErrCancel;
  *values = run.values;
  return kOk;
}
