// The preferences dialog (1005). It edits a working copy of the record, so
// Cancel, the close box or a failure leave the caller's record and the file
// alone; OK copies it back and writes the file once.
#include <cstring>
#include <memory>

#include "filter/base/guarded_alloc.h"
#include "filter/editor/help_window.h"
#include "filter/editor/prefs_dialog_parts.h"
#include "filter/editor/settings_dialogs.h"
#include "filter/resources/dialog_1005_items.h"
#include "filter/resources/string_ids.h"
#include "filter/settings/settings.h"
#include "platform/sys/fill_text.h"

namespace {

// Shown by ChooseStartWith when the custom entry is picked while the working copy has no custom
// name loaded.
constexpr char kNeedCustomSettings[] =
    "You must 'Load Custom Settings\u2026' before you can 'Start with Custom Settings'.";

// Combo entries in the order of strings 30300..30303: KeenColor, previous,
// custom, reset; the stored values are 0, 1, 3, 2.
constexpr int32_t kStartWithOfEntry[4] = {0, 1, 3, 2};

// Maps a stored startWith value to its 1-based combo entry by searching kStartWithOfEntry. For
// example, 3 is found at index 2 and gives entry 3. Any value not in the table falls through to
// entry 4, the reset choice.
int EntryOfStartWith(int32_t startWith) {
  for (int n = 0; n < 4; ++n)
    if (kStartWithOfEntry[n] == startWith) return n + 1;
  return 4;
}

// Pairs a check-box item with the byte it mirrors in the record, so one table drives both showing
// the boxes and storing clicks on them.
struct CheckBinding {
  int item;
  uint8_t PrefsRecord::*field;
};
// ShowValues and the default case of PrefsItemHit both loop over this table, so a box listed here
// is shown and saved with no further code.
constexpr CheckBinding kChecks[] = {
    {kItemLiveSliders, &PrefsRecord::liveSliders},
    {kItemPreviewSharpen, &PrefsRecord::previewSharpen},
    {kItemPreviewNoise, &PrefsRecord::previewNoise},
    {kItemShowSampleArea, &PrefsRecord::showSampleArea},
    {kItemShowPixelValues, &PrefsRecord::showPixelValues},
    {kItemShowCurve, &PrefsRecord::showCurve},
    {kItemShowNeutralMenu, &PrefsRecord::showNeutralMenu},
    {kItemLargeWindow, &PrefsRecord::largeWindow},
    {kItemStartWizard, &PrefsRecord::showStartWizard},
};

// Working-space and image-queue items the plug-in never shows.
void HideUnusedItems(UiWindow dialog) {
  for (int item : {kItemWorkingSpace, kItemQueueCheckFirst, kItemQueueCheckSecond}) Ui_Item_Hide(dialog, item);
  for (int item = kItemQueueFieldsFirst; item <= kItemQueueFieldsLast; ++item) Ui_Item_Hide(dialog, item);
}

// Client data of the running dialog, reached from every callback through SettingsRunOf. It lives
// on PrefsDialog_Run's stack for the whole modal loop.
struct PrefsRun {
  PrefsRecord* work;  // the working copy
  const char* helpFile;
  int startWithEntry;  // what combo 6 showed before the last choice
};

// Pushes the working copy into every control. Popups are 1-based, so okAction 0 shows entry 1. It
// also resets startWithEntry to what the combo now shows, so a later refused choice can revert to
// it.
void ShowValues(UiWindow dialog, PrefsRun* run) {
  const PrefsRecord& p = *run->work;
  Ui_Popup_Set(dialog, kItemOkAction, p.okAction + 1);
  run->startWithEntry = EntryOfStartWith(p.startWith);
  Ui_Popup_Set(dialog, kItemStartWith, run->startWithEntry);
  for (const CheckBinding& c : kChecks) Ui_Item_Check_Set(dialog, c.item, p.*c.field ? 1 : 0);
  UiDlgInfo* info = nullptr;
  // Without the dialog info the placeholder string cannot be loaded, so the name field is left as
  // it was.
  if (Ui_Dlg_Info_Get(dialog, &info) != kOk) return;
  char undefined[kUiPathSize];
  Ui_Item_Text_Set(
      dialog, kItemCustomName,
      p.customName[0] ? p.customName : Ui_ResToCString(info->state, kStrCustomUndefined, undefined, sizeof undefined));
}

// Everything item 43 restores; the rest of the record is left as it is.
void RestoreDefaults(PrefsRecord* p) {
  // startWith 2 shows as combo entry 4. Emptying the custom name means the custom entry is refused
  // again until settings are loaded.
  p->startWith = 2;
  p->customName[0] = p->customPath[0] = 0;
  p->missingProfilePolicy = 1;
  p->missingProfilePath[0] = 0;
  p->embeddedProfilePolicy = 3;
  p->embeddedProfilePath[0] = 0;
  p->workingSpaceIndex = 13;
  p->previewNoise = p->previewSharpen = p->liveSliders = 1;
  p->showSampleArea = 0;
  p->showPixelValues = p->showCurve = p->showNeutralMenu = 1;
  p->outputSameFolder = 1;
  p->outputFolder[0] = 0;
  p->outputFormat = 0;
  p->namingMode = 0;
  p->embedProfile = p->useExtension = p->lowercaseExtension = p->keepExif = 1;
  std::strcpy(p->nameSuffix, "-Kv");
  std::strcpy(p->namePrefix, "Kv-");
  p->jpegQuality = 1.0f;
  p->okAction = 0;
  p->largeWindow = 0;
  p->showStartWizard = 1;
}

// Applies a combo choice to the working copy. A failed popup read or an entry outside 1..4 changes
// nothing.
void ChooseStartWith(UiWindow dialog, PrefsRun* run, UiState* state) {
  int entry = 0;
  if (Ui_Popup_Get(dialog, kItemStartWith, &entry) != kOk || entry < 1 || entry > 4) return;
  const int32_t startWith = kStartWithOfEntry[entry - 1];
  // Custom (stored 3) without a loaded name is refused: the alert is shown and the combo is set
  // back to startWithEntry, so the control and the record keep agreeing.
  if (startWith == 3 && !run->work->customName[0]) {
    Ui_Alert_Stop(state, kNeedCustomSettings, true);
    Ui_Popup_Set(dialog, kItemStartWith, run->startWithEntry);
    return;
  }
  run->work->startWith = startWith;
  run->startWithEntry = entry;
}

// Item-hit procedure. Every change goes to the working copy only. Returns 0 only when the run or
// the dialog info cannot be had; every handled or ignored item returns 1.
uint8_t PrefsItemHit(UiWindow dialog, int item) {
  PrefsRun* run = SettingsRunOf<PrefsRun>(dialog);
  UiDlgInfo* info = nullptr;
  if (!run || Ui_Dlg_Info_Get(dialog, &info) != kOk) return 0;
  PrefsRecord& p = *run->work;
  switch (item) {
    case kItemOk:
    case kItemCancel:
      // OK and Cancel only mark the dialog done with that item; PrefsDialog_Run decides afterwards
      // whether the copy is kept.
      SettingsCloseWith(dialog, item);
      return 1;
    case kItemHelp:
      Help_Show(info->state, run->helpFile, kHelpPreferences, nullptr);
      return 1;
    case kItemOkAction: {
      int entry = 0;
      // Entries 1..4 store okAction 0..3; a failed read or an out-of-range entry leaves the value
      // as it was.
      if (Ui_Popup_Get(dialog, kItemOkAction, &entry) == kOk && entry >= 1 && entry <= 4)
        p.okAction = entry - 1;
      return 1;
    }
    case kItemStartWith:
      ChooseStartWith(dialog, run, info->state);
      return 1;
    case kItemKeenColor: {
      // The sub-dialog edits its own small copy; the three fields come back only when it returns
      // kOk, so cancelling it changes nothing here.
      KeenColorPrefs k{p.keenColorSet, p.memoryColourSet, p.preferredSaturation};
      if (KeenColorPrefsDialog_Run(info->state, &k, run->helpFile) == kOk) {
        p.keenColorSet = k.keenColorSet;
        p.memoryColourSet = k.memoryColourSet;
        p.preferredSaturation = k.preferredSaturation;
      }
      return 1;
    }
    case kItemLoadCustom: {
      // The slot points straight into the working copy, so a successful load fills customPars,
      // name and path in place, and ShowValues then shows the new name.
      CustomSettingsSlot slot{&p.customPars, p.customName, p.customPath};
      if (CustomSettings_LoadFromChooser(info->state, &slot) == kOk) ShowValues(dialog, run);
      return 1;
    }
    case kItemDefaults:
      RestoreDefaults(&p);
      // Needed because RestoreDefaults changes only the record, not the controls.
      ShowValues(dialog, run);
      return 1;
    default:
      // Any other item is looked up in kChecks; items not in the table are ignored but still
      // reported as handled.
      for (const CheckBinding& c : kChecks)
        if (c.item == item) p.*c.field = SettingsChecked(dialog, item) ? 1 : 0;
      return 1;
  }
}

// Runs once before the dialog appears. The popups are filled from their string ranges before
// ShowValues selects entries in them; the hit and draw procedures are installed last.
int PrefsInit(UiWindow dialog) {
  PrefsRun* run = SettingsRunOf<PrefsRun>(dialog);
  if (!run) return kErrSystem;
  Ui_Popup_Fill(dialog, kItemOkAction, kStrOkActionFirst, kStrOkActionLast);
  Ui_Popup_Fill(dialog, kItemStartWith, kStrStartWithFirst, kStrStartWithLast);
  HideUnusedItems(dialog);
  Ui_Item_Show(dialog, kItemLargeWindow);
  ShowValues(dialog, run);
  Ui_Item_SetDefault(dialog, kItemOk);
  Ui_Dlg_SetItemHitProc(dialog, PrefsItemHit);
  Ui_Dlg_SetDrawProc(dialog, kItemHelp, SettingsHelpIconDraw);
  return kOk;
}

}  // namespace

int PrefsDialog_Run(UiState* state, PrefsRecord* prefs, const char* prefsPath, const char* helpFile) {
  if (!state || !prefs) return kErrParam;
  // The record is large (two edit records); keep the copy off the stack.
  std::unique_ptr<PrefsRecord, GuardedDeleter> work(
      static_cast<PrefsRecord*>(GuardedAlloc(sizeof(PrefsRecord))));
  if (!work) return Ui_Report_Error(kErrMemory, nullptr, nullptr);
  // The working copy starts as a byte copy of the caller's record; every edit in the dialog goes
  // to it.
  std::memcpy(work.get(), prefs, sizeof(PrefsRecord));
  // A null helpFile becomes an empty string, so Help_Show always receives a string.
  PrefsRun run{work.get(), helpFile ? helpFile : "", 0};
  int item = 0;
  const int status = Ui_Dlg_RunModal(state, kPrefsDialogId, nullptr, PrefsInit, &run, &item);
  if (status != kOk) return Ui_Report_Error(status, nullptr, nullptr);
  // Cancel or the close box: the deleter frees the copy, and the caller's record and file are left
  // untouched.
  if (item != kItemOk) return kErrCancel;

  std::memcpy(prefs, work.get(), sizeof(PrefsRecord));
  // The file-naming options are passed to the file toolkit at once, even when no preferences path
  // is given.
  Ui_File_SetNameSettings(prefs->useExtension != 0, prefs->lowercaseExtension != 0);
  if (!prefsPath) return kOk;
  // A write failure is reported with the path filled into the kStrUpdatingPrefs text; by then the
  // caller's record has already been updated.
  const int written = PrefsWriteFile(state, prefsPath, prefs);
  if (written != kOk) {
    char format[kUiPathSize], subject[2 * kUiPathSize];
    FillText(subject, sizeof subject, Ui_ResToCString(state, kStrUpdatingPrefs, format, sizeof format), {prefsPath});
    return Ui_Report_Error(written, subject, nullptr);
  }
  return kOk;
}
