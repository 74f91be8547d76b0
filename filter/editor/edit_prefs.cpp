// The copies between the preferences and the edit state, in both
// directions. Each field is copied here and nowhere else; the callers pick
// the parts that belong to their moment (the start, the end of the
// preferences dialog, OK, the end of the filtering pass).
#include <cstring>

#include "filter/editor/edit_state.h"

// Copies into the edit state each preference group whose bit is set in parts. Groups whose bit is
// clear are left as they were, so callers can combine the kPrefsCopy masks freely.
void EditStateFromPrefs(TintbayPars* pars, const PrefsRecord& prefs, uint32_t parts) {
  if (parts & kPrefsCopyToggles) {
    pars->liveSliders = prefs.liveSliders;
    pars->showSampleArea = prefs.showSampleArea;
  }
  if (parts & kPrefsCopyDialogOptions) {
    pars->showCurve = prefs.showCurve;
    pars->showNeutralMenu = prefs.showNeutralMenu;
    pars->altCyclesOkAction = prefs.altCyclesOkAction;
    pars->preferredSaturation = prefs.preferredSaturation;
  }
  // A stored action outside 0..3 falls back to 0. For example, a stored 5 or -1 gives 0 and a
  // stored 2 stays 2, so the OK handler's modulo-4 cycle starts inside the range.
  if (parts & kPrefsCopyOkAction) pars->okAction = prefs.okAction >= 0 && prefs.okAction <= 3 ? prefs.okAction : 0;
  if (parts & kPrefsCopyWindow) {
    // The stored grid level fills both gridLevel and gridLevelDialog, but the copy back out writes
    // only gridLevel.
    pars->gridLevel = pars->gridLevelDialog = prefs.gridLevel;
    pars->largeWindow = prefs.largeWindow;
  }
  if (parts & kPrefsCopyStart) {
    pars->startWith = prefs.startWith;
    pars->showPixelValues = prefs.showPixelValues;
  }
  if (parts & kPrefsCopyReadout) {
    pars->readoutMode = prefs.readoutMode;
    pars->keenColorMode = prefs.keenColorMode;
  }
  if (parts & kPrefsCopySampleSize) {
    pars->sampleSize = prefs.sampleSize;
    // The step follows the size: a stored size of 0 or 1 gives a step of 1, and a size of 2 or
    // more gives -1.
    pars->sampleSizeStep = prefs.sampleSize < 2 ? 1 : -1;
  }
  if (parts & kPrefsCopyColours) {
    std::memcpy(pars->memoryColours, prefs.memoryColours, sizeof pars->memoryColours);
    std::memcpy(pars->grayscaleTone, prefs.grayscaleTone, sizeof pars->grayscaleTone);
    std::memcpy(pars->sepiaTone, prefs.sepiaTone, sizeof pars->sepiaTone);
    std::memcpy(pars->neutralColour, prefs.neutralColour, sizeof pars->neutralColour);
    // The enabled flags are derived from the memory colours just copied. EditStateToPrefs has no
    // counterpart for them, so they reach the preferences only inside memoryColours itself.
    for (int i = 0; i < kMemoryColourCount; ++i) pars->memoryColourEnabled[i] = prefs.memoryColours[i].enabled;
  }
  if (parts & kPrefsCopySharpenNoise) pars->editPars.sharpenNoise = prefs.sharpenNoise;
  if (parts & kPrefsCopySavedWindow) {
    // The four stored values are passed in index order. EditStateToPrefs fills indices 0 to 3 as
    // top, left, bottom and right, so both directions must keep that same order.
    const int32_t* w = prefs.savedWindow;
    Ui_Rect_Set(&pars->savedWindow, w[0], w[1], w[2], w[3]);
  }
}

// Mirrors EditStateFromPrefs bit for bit. kPrefsCopyPrevious exists only in this direction: it
// stores the whole edit parameter set as previousPars.
void EditStateToPrefs(const TintbayPars& pars, PrefsRecord* prefs, uint32_t parts) {
  if (parts & kPrefsCopyToggles) {
    prefs->liveSliders = pars.liveSliders;
    prefs->showSampleArea = pars.showSampleArea;
  }
  if (parts & kPrefsCopyDialogOptions) {
    prefs->showCurve = pars.showCurve;
    prefs->showNeutralMenu = pars.showNeutralMenu;
    prefs->altCyclesOkAction = pars.altCyclesOkAction;
    prefs->preferredSaturation = pars.preferredSaturation;
  }
  if (parts & kPrefsCopyOkAction) prefs->okAction = pars.okAction;
  if (parts & kPrefsCopyWindow) {
    prefs->gridLevel = pars.gridLevel;
    prefs->largeWindow = pars.largeWindow;
  }
  if (parts & kPrefsCopyStart) {
    prefs->startWith = pars.startWith;
    prefs->showPixelValues = pars.showPixelValues;
  }
  if (parts & kPrefsCopyReadout) {
    prefs->readoutMode = pars.readoutMode;
    prefs->keenColorMode = pars.keenColorMode;
  }
  if (parts & kPrefsCopySampleSize) prefs->sampleSize = pars.sampleSize;
  if (parts & kPrefsCopyColours) {
    std::memcpy(prefs->memoryColours, pars.memoryColours, sizeof prefs->memoryColours);
    std::memcpy(prefs->grayscaleTone, pars.grayscaleTone, sizeof prefs->grayscaleTone);
    std::memcpy(prefs->sepiaTone, pars.sepiaTone, sizeof prefs->sepiaTone);
    std::memcpy(prefs->neutralColour, pars.neutralColour, sizeof prefs->neutralColour);
  }
  if (parts & kPrefsCopySharpenNoise) prefs->sharpenNoise = pars.editPars.sharpenNoise;
  if (parts & kPrefsCopyPrevious) prefs->previousPars = pars.editPars;
  if (parts & kPrefsCopySavedWindow) {
    const UiRect& w = pars.savedWindow;
    prefs->savedWindow[0] = w.top;
    prefs->savedWindow[1] = w.left;
    prefs->savedWindow[2] = w.bottom;
    prefs->savedWindow[3] = w.right;
  }
}
