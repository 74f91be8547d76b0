// The preset-colour dialog (1004): one memory colour's model, name and tag,
// loaded from or saved to a preset file, taken from the selected hue entry,
// or cleared. It edits a copy; OK stores it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "filter/editor/colour_dialogs.h"
#include "filter/editor/colour_files.h"
#include "filter/editor/help_window.h"
#include "filter/editor/prefs_dialog_parts.h"
#include "filter/resources/dialog_1004_items.h"
#include "filter/resources/string_ids.h"
#include "platform/sys/fill_text.h"

namespace {

constexpr int kHelpPresetColour = 2005;

// Client data of the dialog, kept on PresetColourDialog_Run's stack. work is the edited copy of
// the stored colour; hasColour says whether its model values count.
struct PresetRun {
  EditRun* edit;
  MemoryColour work;
  bool hasColour;
  bool filling;  // the edits are being set by the dialog, not typed
};

// Name and tag as typed, cleaned the way the files keep them.
void ReadEdits(UiWindow dialog, PresetRun* p) {
  // Both fields are read through a 256-byte buffer. The name is cleaned into work.name; only the
  // first character of the tag is kept.
  char text[256];
  Ui_Item_Text_Get(dialog, kItemName, text, sizeof text);
  PresetCleanName(text, std::strlen(text), p->work.name);
  Ui_Item_Text_Get(dialog, kItemTag, text, sizeof text);
  const auto c = static_cast<unsigned char>(text[0]);
  // One printable character; anything the preset buttons cannot show is dropped.
  p->work.tag[0] = c >= 0x20 && c < 0x7F ? char(c) : 0;
  p->work.tag[1] = p->work.tag[2] = 0;
}

// Clear and Save need a complete preset: model, name and tag. OK accepts either complete or fully
// empty, so a half-made preset can never be stored. From Hue follows the edit record's
// presetsEnabled.
void UpdateButtons(UiWindow dialog, const PresetRun* p) {
  const bool name = p->work.name[0] != 0, tag = p->work.tag[0] != 0;
  const bool all = p->hasColour && name && tag, none = !p->hasColour && !name && !tag;
  for (int item : {int(kItemClear), int(kItemSave)}) all ? Ui_Item_Enable(dialog, item) : Ui_Item_Disable(dialog, item);
  all || none ? Ui_Item_Enable(dialog, kButtonOk) : Ui_Item_Disable(dialog, kButtonOk);
  p->edit->pars->presetsEnabled ? Ui_Item_Enable(dialog, kItemFromHue) : Ui_Item_Disable(dialog, kItemFromHue);
}

// filling is raised around the two text sets, so ItemHit does not treat the dialog's own changes
// as typing and read them back.
void ShowWork(UiWindow dialog, PresetRun* p) {
  p->filling = true;
  Ui_Item_Text_Set(dialog, kItemName, p->work.name);
  Ui_Item_Text_Set(dialog, kItemTag, p->work.tag);
  p->filling = false;
  Ui_Item_Invalidate(dialog, kItemSwatch);
  UpdateButtons(dialog, p);
}

// The model from L* 100 at the top to 0 at the bottom; empty: a cross.
void DrawSwatch(UiWindow dialog, int item) {
  // Draw procedure for the swatch; it draws nothing when the run, the rectangle or drawing is
  // unavailable.
  PresetRun* p = SettingsRunOf<PresetRun>(dialog);
  UiRect r;
  if (!p || Ui_Item_Rect_Get(dialog, item, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  static const UiColor kFrame{0, 0, 0}, kEmpty{52000, 52000, 52000}, kCross{32768, 32768, 32768};
  if (p->hasColour) {
    const float model[3] = {p->work.chroma, p->work.hueAngle, p->work.amount};
    const int rows = std::max(1, r.bottom - r.top);
    for (int y = 0; y < rows; ++y) {
      float rgb[3];
      // Each row gets one lightness, 100·(1 − (y+0.5)/rows): with 100 rows, row 0 is L* 99.5 and
      // row 99 is 0.5. A failed conversion stops the loop and leaves the lower rows unpainted.
      if (ColorModelToRgb(model, 100.0f * (1.0f - (y + 0.5f) / rows), &p->edit->pars->editPars.refRGB, rgb) != kOk)
        break;
      // Channels are clamped to 0..1 and scaled to 16 bits with rounding; for example, 0.5 becomes
      // 32768.
      auto c = [](float v) { return uint16_t(std::lround(std::clamp(double(v), 0.0, 1.0) * 65535.0)); };
      const UiColor colour{c(rgb[0]), c(rgb[1]), c(rgb[2])};
      UiRect line{int16_t(r.top + y), r.left, int16_t(r.top + y + 1), r.right};
      Ui_Draw_FillRect(dialog, &line, &colour);
    }
  } else {
    // Empty colour: a grey fill with two diagonals. The lines end at right−1 and bottom−1 so they
    // stay inside the rectangle.
    Ui_Draw_FillRect(dialog, &r, &kEmpty);
    Ui_Draw_PenColor(dialog, &kCross);
    Ui_Draw_MoveTo(dialog, r.left, r.top);
    Ui_Draw_LineTo(dialog, r.right - 1, r.bottom - 1);
    Ui_Draw_MoveTo(dialog, r.right - 1, r.top);
    Ui_Draw_LineTo(dialog, r.left, r.bottom - 1);
  }
  Ui_Draw_FrameRect(dialog, &r, &kFrame);
  Ui_Draw_End(dialog);
}

// Fills path into a resource format to make the message subject, reports it, and returns the
// report's result.
int ReportPath(UiState* state, int status, int subjectId, const char* path) {
  char format[kUiPathSize], subject[2 * kUiPathSize];
  FillText(subject, sizeof subject, Ui_ResToCString(state, subjectId, format, sizeof format), {path});
  return Ui_Report_Error(status, subject, nullptr);
}

void ReportChooser(UiState* state, int status, int subjectId) {
  // Cancelling a chooser is not an error and shows nothing.
  if (status == kErrCancel) return;
  char subject[kUiPathSize];
  Ui_Report_Error(status, Ui_ResToCString(state, subjectId, subject, sizeof subject), nullptr);
}

void Load(UiWindow dialog, PresetRun* p, UiState* state) {
  char title[kUiPathSize], path[kUiPathSize] = {0};
  const int status = Ui_File_ChooseTextToOpen(state, Ui_ResToCString(state, kStrLoadPresetTitle, title, sizeof title), path);
  if (status != kOk) return ReportChooser(state, status, kStrSubjectChoosingFile);
  // The folder is remembered as soon as a file is chosen, even if reading it then fails.
  Ui_File_RememberFolder(path);
  // The read goes into a copy, so a failed read leaves the working colour as it was.
  MemoryColour read = p->work;
  const int loaded = PresetColourRead(path, &read);
  if (loaded != kOk) {
    ReportPath(state, loaded, kStrReadingFile, path);
    return;
  }
  p->work = read;
  p->hasColour = true;
  ShowWork(dialog, p);
}

void Save(PresetRun* p, UiState* state) {
  char format[kUiPathSize], title[2 * kUiPathSize], path[kUiPathSize];
  FillText(title, sizeof title, Ui_ResToCString(state, kStrSaveAsTitle, format, sizeof format), {p->work.name});
  // The name proposes the file name; a slash in it would propose a folder.
  char fileName[sizeof p->work.name];
  std::snprintf(fileName, sizeof fileName, "%s", p->work.name);
  std::replace(fileName, fileName + std::strlen(fileName), '/', '_');
  // The proposed path is the remembered folder followed by the cleaned name; for example, a name
  // "A/B" proposes "A_B" there.
  std::snprintf(path, sizeof path, "%s%s", Ui_File_RememberedFolder(), fileName);
  const int status = Ui_File_ChooseToSave(state, title, kUiSaveText, path);
  if (status != kOk) return ReportChooser(state, status, kStrSubjectSaveLocation);
  Ui_File_RememberFolder(path);
  const int written = PresetColourWrite(path, p->work);
  // A failed write is only reported; the working copy and the dialog stay as they were.
  if (written != kOk) ReportPath(state, written, kStrWritingFile, path);
}

// Takes the model of the selected hue entry. selectedHue is first clamped into 0..kHueEntries−1.
// Name and tag are kept, so OK still needs both to be set.
void FromHue(UiWindow dialog, PresetRun* p) {
  TintbayPars* pars = p->edit->pars;
  float model[3];
  const int entry = std::clamp(int(pars->selectedHue), 0, kHueEntries - 1);
  const int status = ColorModelFromHandle(&pars->editPars, entry, model);
  if (status != kOk) {
    EditReport(p->edit, status, kStrSubjectEditingColour);
    return;
  }
  p->work.chroma = model[0];
  // Any angle at or above 360 is stored as 0.
  p->work.hueAngle = model[1] >= 360.0f ? 0.0f : model[1];
  p->work.amount = model[2];
  p->hasColour = true;
  Ui_Item_Invalidate(dialog, kItemSwatch);
  UpdateButtons(dialog, p);
}

// Item-hit procedure; returns 0 only when the run or the dialog info is missing.
uint8_t ItemHit(UiWindow dialog, int item) {
  PresetRun* p = SettingsRunOf<PresetRun>(dialog);
  UiDlgInfo* info = nullptr;
  if (!p || Ui_Dlg_Info_Get(dialog, &info) != kOk) return 0;
  switch (item) {
    case kButtonOk:
    case kButtonCancel: SettingsCloseWith(dialog, item); break;
    case kButtonHelp: Help_Show(info->state, p->edit->host->helpFile, kHelpPresetColour, nullptr); break;
    case kItemLoad: Load(dialog, p, info->state); break;
    case kItemSave: Save(p, info->state); break;
    case kItemClear:
      // Empties name, tag and model and drops hasColour. The dialog then counts as an empty
      // preset: OK stays enabled while Clear and Save are disabled.
      p->work.name[0] = p->work.tag[0] = 0;
      p->work.chroma = p->work.hueAngle = p->work.amount = 0.0f;
      p->hasColour = false;
      ShowWork(dialog, p);
      break;
    case kItemFromHue: FromHue(dialog, p); break;
    case kItemName:
    case kItemTag:
      // Only typed changes are read; changes made by ShowWork are skipped through filling.
      if (!p->filling) {
        ReadEdits(dialog, p);
        UpdateButtons(dialog, p);
      }
      break;
    default: break;
  }
  return 1;
}

// Sets the three labels from resources and installs the hit and draw procedures. ShowWork then
// fills the edits and sets the buttons' enabled state before the dialog appears.
int Init(UiWindow dialog) {
  PresetRun* p = SettingsRunOf<PresetRun>(dialog);
  UiDlgInfo* info = nullptr;
  if (!p || Ui_Dlg_Info_Get(dialog, &info) != kOk) return kErrSystem;
  char text[kUiPathSize];
  Ui_Item_Text_Set(dialog, kItemColourLabel, Ui_ResToCString(info->state, kStrPresetColourLabel, text, sizeof text));
  Ui_Item_Text_Set(dialog, kItemNameLabel, Ui_ResToCString(info->state, kStrPresetNameLabel, text, sizeof text));
  Ui_Item_Text_Set(dialog, kItemTagLabel, Ui_ResToCString(info->state, kStrPresetTagLabel, text, sizeof text));
  Ui_Item_SetDefault(dialog, kButtonOk);
  Ui_Dlg_SetItemHitProc(dialog, ItemHit);
  Ui_Dlg_SetDrawProc(dialog, kButtonHelp, SettingsHelpIconDraw);
  Ui_Dlg_SetDrawProc(dialog, kItemSwatch, DrawSwatch);
  ShowWork(dialog, p);
  return kOk;
}

}  // namespace

int PresetColourDialog_Run(EditRun* run, int preset, int* item) {
  // Set to Cancel first, so every early return reports Cancel to the caller.
  if (item) *item = kButtonCancel;
  if (!run || !run->pars || !run->host || preset < 0 || preset >= kMemoryColourCount) return kErrParam;
  MemoryColour& stored = run->pars->memoryColours[preset];
  // A disabled slot starts with empty name and tag. Both strings are then cut at their last byte,
  // so the edits always get terminated text.
  PresetRun p{run, stored, stored.enabled != 0, false};
  if (!p.hasColour) p.work.name[0] = p.work.tag[0] = 0;
  p.work.name[sizeof p.work.name - 1] = 0;
  p.work.tag[sizeof p.work.tag - 1] = 0;
  int ended = 0;
  const int status = Ui_Dlg_RunModal(run->state, kPresetDialogId, run->dialog, Init, &p, &ended);
  if (status != kOk) return Ui_Report_Error(status, nullptr, nullptr);
  if (ended != kButtonOk) return kErrCancel;
  // OK is only possible with all three set (a preset) or none (an empty one).
  const bool defined = p.hasColour && p.work.name[0] && p.work.tag[0];
  // A complete preset is stored with enabled set. Anything else resets the slot to a
  // zero-initialised record, which also clears enabled.
  if (defined) {
    p.work.enabled = 1;
    stored = p.work;
  } else {
    MemoryColour empty{};
    stored = empty;
  }
  if (item) *item = kButtonOk;
  return kOk;
}
