// The KeenColor driver: narrows the requested groups to the ones the user
// lets automatic correction change and runs the steps in tool order, each on
// the image as corrected by the steps before it.
#include <algorithm>

#include "filter/keencolor/keencolor_internal.h"

namespace {

// Level must be 0 to 7, the same range KcCheck demands of each step's quality and grid index. The
// preferred saturation and each neutral colour component must lie in 0 to 1. A null input fails
// here.
bool InputValid(const KeenColorInput* in) {
  if (!in || !KcImageValid(&in->image) || in->level < 0 || in->level > 7) return false;
  if (!InRange(in->preferredSaturation, 0.0f, 1.0f)) return false;
  for (float c : in->neutralColour)
    if (!InRange(c, 0.0f, 1.0f)) return false;
  return true;
}

void Record(KeenColorOutcome* out, KeenColorStep step) {
  // Once the steps array is full, further steps go unrecorded, while their status still reaches
  // the caller.
  if (out->stepCount < int32_t(sizeof out->steps / sizeof out->steps[0])) out->steps[out->stepCount++] = step;
}

}  // namespace

bool KeenColorHueStepDue(const EditPars* editPars, bool hueToolCurrent) {
  if (hueToolCurrent) return true;
  return editPars && !HueEditNeutral(editPars);
}

int KeenColorRun(const KeenColorInput* input, EditPars* editPars, uint32_t toolMask, KeenColorOutcome* outcome) {
  KeenColorOutcome local{};
  // With no outcome given, results go to a local record, so every later write has a target.
  KeenColorOutcome* out = outcome ? outcome : &local;
  *out = KeenColorOutcome{};
  // The outcome is cleared before these checks, so a rejected call still leaves it zeroed.
  if (!InputValid(input) || !editPars) return kErrParam;
  if (EditParsValidate(editPars) != 0 || EditParsUpdateDerived(editPars) != 0) {
    CmScratchRelease();
    return kErrParam;
  }
  // Only groups that are both requested and allowed by keenColorSet survive, limited to kGroupAll.
  const uint32_t mask = toolMask & input->keenColorSet & kGroupAll;
  out->mask = mask;
  const ToolImage* image = &input->image;
  const int level = input->level;

  // Records each step once and marks it as the failed step on a non-zero status; the status is
  // passed through unchanged.
  auto step = [&](KeenColorStep which, int status) {
    Record(out, which);
    if (status) out->failedStep = which;
    return status;
  };
  int status = kOk;
  // The linear check runs only on 16-bit images.
  if ((mask & kGroupLinear) && image->depth == 16)
    status = step(kKeenStepLinear, AutoLinear(editPars, image, level, kKeenLinearExponentLimit));
  if (status == 0 && (mask & kGroupBalance)) {
    status = AutoBalance(editPars, image, level, kKeenBalanceDarkFraction, kKeenBalanceLightFraction,
                         kKeenBalanceChromaLimit, level);
    if (status == 0) status = SetNeutralFromColor(input->neutralColour, &editPars->refRGB, editPars->balanceTarget);
    if (status == 0) status = RefreshBalanceCurves(editPars, true);
    // The three balance calls are recorded as one step, and the first non-zero status among them
    // is the one kept.
    step(kKeenStepBalance, status);
  }
  // AutoPoints gets only the black, grey and white bits, so it sets just the requested points.
  const uint32_t points = mask & (kGroupBlack | kGroupGray | kGroupWhite);
  if (status == 0 && points)
    status = step(kKeenStepPoints, AutoPoints(editPars, image, level, kKeenPointsDarkFraction,
                                              kKeenPointsLightFraction, points, level));
  if (status == 0 && (mask & kGroupBrightness))
    status = step(kKeenStepBrightness,
                  AutoBrightness(editPars, image, level, kKeenBrightnessLow, kKeenBrightnessHigh, level));
  if (status == 0 && (mask & kGroupContrast))
    status = step(kKeenStepContrast, AutoContrast(editPars, image, level, level));
  if (status == 0 && (mask & kGroupSaturation)) {
    status = step(kKeenStepSaturation, AutoSaturation(editPars, image, level, kKeenSaturationTopFraction,
                                                      input->preferredSaturation, level));
    // AutoSaturation's proposal is limited to the driver's own saturation range.
    if (status == 0) editPars->saturation = std::clamp(editPars->saturation, kKeenSaturationMin, kKeenSaturationMax);
  }
  if (status == 0 && (mask & kGroupHueAll)) {
    // Tone targets go back to 0.5 before hues are set, also when the hue step is left pending.
    for (float& t : editPars->toneRGB) t = 0.5f;
    if (input->runHueStep)
      status = step(kKeenStepHues, AutoHues(editPars, image, level, level));
    else
      out->huePending = 1;
  }
  // Released on every path past validation, including when a step fails.
  CmScratchRelease();
  return status;
}
