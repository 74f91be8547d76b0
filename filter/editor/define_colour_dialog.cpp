// The define-colour dialog (1009): the neutral, grayscale, sepia or tone
// colour as three balance sliders, applied to the editing dialog's preview
// at every change. Cancel puts back exactly what the dialog found.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "filter/editor/colour_dialogs.h"
#include "filter/editor/colour_files.h"
#include "filter/editor/edit_state.h"
#include "filter/editor/help_window.h"
#include "filter/editor/panel_common.h"
#include "filter/editor/prefs_dialog_parts.h"
#include "filter/resources/dialog_1009_items.h"
#include "filter/resources/string_ids.h"
#include "platform/sys/fill_text.h"

namespace {

// ItemHit adds the dialog's kind to this number to pick the help topic, so each kind opens its own
// topic.
constexpr int kHelpFirstDefinition = 2010;  // one topic per kind
// Sliders run from -100 to +100. Track maps a slider value v to a colour component of (v + 100) /
// 200, so -100 gives 0.0, 0 gives 0.5 and +100 gives 1.0.
constexpr int kSliderRange = 100;
// Each slider's colour for negative and positive values.
constexpr int kSliderSides[3][2] = {{kSliderCyan, kSliderRed}, {kSliderMagenta, kSliderGreen},
                                    {kSliderYellow, kSliderBlue}};
// Save indexes this table by kind and appends the name to the remembered folder to propose a file
// path.
constexpr const char* kProposedNames[4] = {"MyNeutral", "MyGrayscale", "MySepiaTone", "MyToneColor"};

// What Cancel restores: the parameters and the four colours.
struct Saved {
  // A full copy of the edit parameters, which also restores toneRGB and the hue saturations that
  // Apply overwrites for grayscale and sepia.
  EditPars editPars;
  float neutral[3], grayscale[3], sepia[3];
};

// The dialog's client data, read by every proc through SettingsRunOf. It lives on
// DefineColourDialog_Run's stack for the length of the modal run.
struct DefineRun {
  EditRun* edit;
  int kind;
  float colour[3];  // slider positions = the colour's RGB
  bool dragging;
};

// Returns the array the kind edits, so writing through it changes the parameters directly. Any
// kind other than the first three falls to the tone colour in editPars.
float* ColourOfKind(TintbayPars* pars, int kind) {
  switch (kind) {
    case kDefineNeutral: return pars->neutralColour;
    case kDefineGrayscale: return pars->grayscaleTone;
    case kDefineSepia: return pars->sepiaTone;
    default: return pars->editPars.toneRGB;
  }
}

// The colour reaches the edit at once, as its kind uses it.
void Apply(DefineRun* d) {
  EditRun* run = d->edit;
  TintbayPars* pars = run->pars;
  EditPars& ep = pars->editPars;
  // The colour is stored first, because the neutral case below reads it back from
  // pars->neutralColour.
  std::memcpy(ColourOfKind(pars, d->kind), d->colour, sizeof d->colour);
  switch (d->kind) {
    case kDefineNeutral:
      // When no balance target can be derived from the neutral colour, the target is zeroed rather
      // than left at its old value.
      if (SetNeutralFromColor(pars->neutralColour, &ep.refRGB, ep.balanceTarget) != kOk)
        ep.balanceTarget[0] = ep.balanceTarget[1] = ep.balanceTarget[2] = 0.0f;
      // Marks the balance tables stale so the next use rebuilds them from the new target.
      ep.balanceTablesValid = 0;
      // The recompute runs only in keen colour mode, with a valid preview and with preferences
      // present.
      if (pars->keenColorMode && pars->previewValid && run->host->prefs)
        EditStateRecompute(pars, *run->host->prefs, 0xFFFC);
      break;
    case kDefineGrayscale:
    case kDefineSepia:
      // Shown as the button applies it: desaturated, then toned.
      std::memcpy(ep.toneRGB, d->colour, sizeof ep.toneRGB);
      // Every hue entry is desaturated, matching the grayscale/sepia button's effect before
      // toning.
      for (HueEntry& e : ep.hue) e.saturation = 0.0f;
      break;
    default: break;
  }
  // Every kind ends with a rebuild and redraw, so the preview follows each slider step.
  EditRebuildAndRedraw(run);
}

void DrawSlider(UiWindow dialog, int item) {
  DefineRun* d = SettingsRunOf<DefineRun>(dialog);
  if (!d) return;
  // The item's offset from the first slider gives the colour channel, 0 to 2.
  const int c = item - kItemFirstSlider;
  const int v = DefineColourValueOf(d->colour[c]);
  // The sign picks the side colour: for example, the first slider at -20 draws in kSliderCyan, and
  // at +20 in kSliderRed.
  SliderDraw(dialog, item, v, kSliderRange, kSliderSides[c][v < 0 ? 0 : 1]);
}

void DrawReadout(UiWindow dialog, int item) {
  DefineRun* d = SettingsRunOf<DefineRun>(dialog);
  if (d) PanelDrawSigned(dialog, item, DefineColourValueOf(d->colour[item - kItemFirstReadout]));
}

void DrawSwatch(UiWindow dialog, int item) {
  DefineRun* d = SettingsRunOf<DefineRun>(dialog);
  UiRect r;
  if (!d || Ui_Item_Rect_Get(dialog, item, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  // Clamps to 0..1 and scales to 16-bit: 0.5 gives 32767.5, which lround makes 32768.
  auto c = [](float v) { return uint16_t(std::lround(std::clamp(double(v), 0.0, 1.0) * 65535.0)); };
  const UiColor fill{c(d->colour[0]), c(d->colour[1]), c(d->colour[2])};
  static const UiColor kFrame{0, 0, 0};
  Ui_Draw_FillRect(dialog, &r, &fill);
  Ui_Draw_FrameRect(dialog, &r, &kFrame);
  Ui_Draw_End(dialog);
}

// Only invalidates the items; their draw procs paint them on the next update.
void ShowColour(UiWindow dialog) {
  for (int c = 0; c < 3; ++c) {
    Ui_Item_Invalidate(dialog, kItemFirstSlider + c);
    Ui_Item_Invalidate(dialog, kItemFirstReadout + c);
  }
  Ui_Item_Invalidate(dialog, kItemSwatch);
}

// Stores the colour, invalidates the display, then applies it to the edit.
void SetColour(UiWindow dialog, DefineRun* d, const float colour[3]) {
  std::memcpy(d->colour, colour, sizeof d->colour);
  ShowColour(dialog);
  Apply(d);
}

// Returns 0 without a run or for the help button, 2 for any item that is not one of the three
// sliders (or whose rect cannot be read), and 1 after moving a slider.
uint8_t Track(UiWindow dialog, int item, int) {
  DefineRun* d = SettingsRunOf<DefineRun>(dialog);
  UiDlgInfo* info = nullptr;
  UiRect r;
  if (!d || Ui_Dlg_Info_Get(dialog, &info) != kOk) return 0;
  if (item == kButtonHelp) return 0;
  if (item < kItemFirstSlider || item > kItemFirstSlider + 2 || Ui_Item_Rect_Get(dialog, item, &r) != kOk) return 2;
  const int c = item - kItemFirstSlider;
  const int v = SliderValueAt(r, info->mouseH, kSliderRange);
  // A worked case: v = -50 gives 50 / 200 = 0.25.
  d->colour[c] = std::clamp(float(v + kSliderRange) / (2 * kSliderRange), 0.0f, 1.0f);
  // Drawn at once instead of invalidated, so the slider, readout and swatch follow the pointer
  // during the drag.
  DrawSlider(dialog, item);
  DrawReadout(dialog, kItemFirstReadout + c);
  DrawSwatch(dialog, kItemSwatch);
  // The colour is what this dialog is for: the preview shows every change
  // at once, live sliders or not.
  Apply(d);
  return 1;
}

// Fills the path into the resource format named by subjectId, then returns the status of the error
// report.
int ReportPath(UiState* state, int status, int subjectId, const char* path) {
  char format[kUiPathSize], subject[2 * kUiPathSize];
  FillText(subject, sizeof subject, Ui_ResToCString(state, subjectId, format, sizeof format), {path});
  return Ui_Report_Error(status, subject, nullptr);
}

void Load(UiWindow dialog, DefineRun* d, UiState* state) {
  // The path starts empty before the chooser fills it.
  char title[kUiPathSize], path[kUiPathSize] = {0};
  const int status =
      Ui_File_ChooseTextToOpen(state, Ui_ResToCString(state, kStrDefineLoadTitleFirst + d->kind, title, sizeof title), path);
  if (status != kOk) {
    if (status != kErrCancel) {
      char subject[kUiPathSize];
      Ui_Report_Error(status, Ui_ResToCString(state, kStrSubjectChoosingFile, subject, sizeof subject), nullptr);
    }
    return;
  }
  // The folder is remembered only after a successful choice, and Save proposes its names there.
  Ui_File_RememberFolder(path);
  float colour[3];
  // When the read fails, the dialog's colour is left unchanged.
  const int read = DefineColourRead(path, colour);
  if (read != kOk) {
    ReportPath(state, read, kStrReadingFile, path);
    return;
  }
  SetColour(dialog, d, colour);
}

void Save(DefineRun* d, UiState* state) {
  char format[kUiPathSize], title[kUiPathSize], path[kUiPathSize];
  FillText(title, sizeof title, Ui_ResToCString(state, kStrSaveAsTitle, format, sizeof format), {"color"});
  std::snprintf(path, sizeof path, "%s%s", Ui_File_RememberedFolder(), kProposedNames[d->kind]);
  const int status = Ui_File_ChooseToSave(state, title, kUiSaveText, path);
  if (status != kOk) {
    if (status != kErrCancel) {
      char subject[kUiPathSize];
      Ui_Report_Error(status, Ui_ResToCString(state, kStrSubjectSaveLocation, subject, sizeof subject), nullptr);
    }
    return;
  }
  Ui_File_RememberFolder(path);
  // Writes the current slider colour, not the saved parameters.
  const int written = DefineColourWrite(path, d->colour);
  if (written != kOk) ReportPath(state, written, kStrWritingFile, path);
}

void PickColour(UiWindow dialog, DefineRun* d) {
  // The host's picker may be null; Init disables the picker button in that case.
  int (*pick)(float[3]) = d->edit->host->pickColour;
  float colour[3];
  // The picker works on a copy, so a declined pick leaves d->colour untouched.
  std::memcpy(colour, d->colour, sizeof colour);
  // A declined or missing picker leaves the colour as it is.
  if (pick && pick(colour) == kOk) SetColour(dialog, d, colour);
}

uint8_t ItemHit(UiWindow dialog, int item) {
  DefineRun* d = SettingsRunOf<DefineRun>(dialog);
  UiDlgInfo* info = nullptr;
  if (!d || Ui_Dlg_Info_Get(dialog, &info) != kOk) return 0;
  switch (item) {
    case kButtonOk:
    // OK and Cancel both just close the dialog. DefineColourDialog_Run decides from the closing
    // item whether to restore.
    case kButtonCancel: SettingsCloseWith(dialog, item); break;
    case kButtonHelp: Help_Show(info->state, d->edit->host->helpFile, kHelpFirstDefinition + d->kind, nullptr); break;
    case kItemDefaults: {
      // Defaults gives sepia a warm tone and every other kind mid grey.
      static const float kGrey[3] = {0.5f, 0.5f, 0.5f}, kSepia[3] = {0.625f, 0.5f, 0.4f};
      SetColour(dialog, d, d->kind == kDefineSepia ? kSepia : kGrey);
      break;
    }
    case kItemPicker: PickColour(dialog, d); break;
    case kItemLoad: Load(dialog, d, info->state); break;
    case kItemSave: Save(d, info->state); break;
    default: break;
  }
  return 1;
}

int Init(UiWindow dialog) {
  DefineRun* d = SettingsRunOf<DefineRun>(dialog);
  UiDlgInfo* info = nullptr;
  if (!d || Ui_Dlg_Info_Get(dialog, &info) != kOk) return kErrSystem;
  char title[kUiPathSize];
  Ui_Dlg_Title_Set(dialog, Ui_ResToCString(info->state, kStrDefineTitleFirst + d->kind, title, sizeof title));
  Ui_Item_SetDefault(dialog, kButtonOk);
  Ui_Dlg_SetItemHitProc(dialog, ItemHit);
  Ui_Dlg_SetTrackProc(dialog, Track);
  Ui_Dlg_SetDrawProc(dialog, kButtonHelp, SettingsHelpIconDraw);
  for (int c = 0; c < 3; ++c) {
    Ui_Dlg_SetDrawProc(dialog, kItemFirstSlider + c, DrawSlider);
    Ui_Dlg_SetDrawProc(dialog, kItemFirstReadout + c, DrawReadout);
  }
  Ui_Dlg_SetDrawProc(dialog, kItemSwatch, DrawSwatch);
  // Without a host picker, the picker button cannot be pressed.
  if (!d->edit->host->pickColour) Ui_Item_Disable(dialog, kItemPicker);
  return kOk;
}

}  // namespace

// Snapshots the parameters, runs the dialog modally, and keeps the live changes only on OK. Any
// other ending restores the snapshot and redraws.
int DefineColourDialog_Run(EditRun* run, int kind, int* item) {
  // Set first, so every early return reports Cancel.
  if (item) *item = kButtonCancel;
  if (!run || !run->pars || !run->host || kind < kDefineNeutral || kind > kDefineTone) return kErrParam;
  TintbayPars* pars = run->pars;
  auto saved = std::make_unique<Saved>();
  saved->editPars = pars->editPars;
  std::memcpy(saved->neutral, pars->neutralColour, sizeof saved->neutral);
  std::memcpy(saved->grayscale, pars->grayscaleTone, sizeof saved->grayscale);
  std::memcpy(saved->sepia, pars->sepiaTone, sizeof saved->sepia);

  DefineRun d{run, kind, {}, false};
  std::memcpy(d.colour, ColourOfKind(pars, kind), sizeof d.colour);
  // The negated test also catches NaN: any component that is NaN or outside 0..1 starts at 0.5.
  for (float& c : d.colour)
    if (!(c >= 0.0f && c <= 1.0f)) c = 0.5f;
  int ended = 0;
  // d is the client data. ended receives the item that closed the dialog.
  const int status = Ui_Dlg_RunModal(run->state, kDefineColourDialogId, run->dialog, Init, &d, &ended);
  if (status == kOk && ended == kButtonOk) {
    if (item) *item = kButtonOk;
    return kOk;
  }
  pars->editPars = saved->editPars;
  std::memcpy(pars->neutralColour, saved->neutral, sizeof saved->neutral);
  std::memcpy(pars->grayscaleTone, saved->grayscale, sizeof saved->grayscale);
  std::memcpy(pars->sepiaTone, saved->sepia, sizeof saved->sepia);
  // The restored parameters are rebuilt so the preview drops the previewed colour.
  EditRebuildAndRedraw(run);
  // A failed run is reported and the report's result returned; otherwise the dialog was cancelled.
  if (status != kOk) return Ui_Report_Error(status, nullptr, nullptr);
  return kErrCancel;
}
