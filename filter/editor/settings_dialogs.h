// The settings dialogs the editing dialog opens from its buttons: the
// preferences (dialog 1005) with the KeenColor preferences (1006) inside it,
// loading and saving custom settings files, and the sharpen/noise settings
// with their zoomed 1:1 view (1008). Each runs on its own over plain
// records, so it can be driven and tested without the editing dialog.
// Results are toolkit codes: kOk, kErrCancel when the user cancelled (never
// reported), anything else already reported to the user.
#pragma once

#include <cstdint>

#include "filter/colour/circuit/circuit.h"
#include "filter/colour/colour.h"
#include "filter/resample/resample.h"
#include "filter/ui/ui.h"

struct PrefsRecord;

// ---- preferences ---------------------------------------------------------------------------
// Edits a working copy of prefs; OK copies it back, hands the file-name
// settings to the toolkit and writes the preferences file at prefsPath (when
// given). Cancel changes nothing, in memory or on disk. helpFile serves the
// "?" item (topic 2006).
int PrefsDialog_Run(UiState* state, PrefsRecord* prefs, const char* prefsPath, const char* helpFile);

// The KeenColor preferences on their own three values; OK stores them,
// Cancel leaves them. kErrParam when preferredSaturation is outside 0..1.
struct KeenColorPrefs {
  int32_t keenColorSet;
  int32_t memoryColourSet;
  float preferredSaturation;
};
int KeenColorPrefsDialog_Run(UiState* state, KeenColorPrefs* values, const char* helpFile);

// ---- custom settings ---------------------------------------------------------------------------
// A loaded set and where it came from: name is the file name shown, path
// the whole path (both kPrefsTextSize bytes).
struct CustomSettingsSlot {
  EditPars* pars;
  char* name;
  char* path;
};

// "加载自设设定...": the open chooser (string 1106, text files) at the slot's
// path or the folder chosen last; the file is read whole or not at all. A
// damaged file is reported and leaves the slot as it was; a cancelled
// chooser changes nothing.
int CustomSettings_LoadFromChooser(UiState* state, CustomSettingsSlot* slot);

// Asks, with a beep, whether to use a set made in another RGB working space
// (string 1072, OK labelled 1073). kOk when the spaces match or the user
// insists, kErrCancel otherwise.
int CustomSettings_ConfirmWorkingSpace(UiState* state, const WorkingSpace* stored,
                                       const WorkingSpace* current);

// Alt-click on the editing dialog's "自设": choose a file into the slot, then
// confirm its working space against `current`. On kOk the caller applies the
// slot's set as it applies the previous one.
int CustomSettings_ChooseForEditing(UiState* state, CustomSettingsSlot* slot, const WorkingSpace* current);

// "保存自设...": the save chooser (string 1107, text kind) proposing
// folder + the image's name without extension + "Pars"; the file is what
// CustomSettingsSave writes. folder may be empty (the folder chosen last).
int CustomSettings_SaveFromChooser(UiState* state, const EditPars* editPars, const char* imageTitle,
                                   const char* folder);

// ---- sharpen / noise ----------------------------------------------------------------------------
// Where the dialog's pixels come from. The view reads full-resolution
// pixels of the filter rectangle; the navigator shows `overview` (the whole
// rectangle at any reduction) through `previewCC`.
struct SharpenNoiseSource {
  int32_t width, height;  // the filter rectangle
  int32_t depth;          // bytes per sample of the image, 1 or 2
  // Three planes of area's width x height samples of `depth` bytes, rows
  // packed; area lies inside the filter rectangle. A status.
  int (*read)(void* context, const UiRect* area, void* planes[3]);
  void* context;
  const IPImage* overview;  // RGB, 8 or 16 bits
  CCHandle* previewCC;      // AfterCC with the preview on, else BeforeCC; its input depth is restored
  int32_t gridLevel;        // precision of the view's all-tools transform
  const char* helpFile;     // topic 2009
  bool liveSliders;         // the view follows a dragged slider (else it follows at release)
  // The view's magnification, 1 to 16: read when the dialog opens and
  // written back when it closes, so the next opening shows the same. May be null.
  int32_t* zoom;
};

// Edits editPars' sharpen/noise block; OK keeps the values, Cancel or a
// failure puts back the block the dialog started with.
int SharpenNoiseDialog_Run(UiState* state, EditPars* editPars, const SharpenNoiseSource* source);
