// KeenColor: proposes edit parameters by analysing an image. Each step looks
// at the image as corrected by the tools before it, so the steps run in tool
// order: linear detection, colour balance, black/grey/white points,
// brightness, contrast, saturation and the six hue handles. The caller (the
// start step or the editing dialog) hands in the analysis image and the
// preferences that steer it; a failing step returns its status and the
// caller reports it.
#pragma once

#include <cstdint>

#include "filter/colour/colour.h"

// Defaults of the constants each step is given.
constexpr float kKeenLinearExponentLimit = 1.3f;
constexpr float kKeenBalanceDarkFraction = 0.004f;
constexpr float kKeenBalanceLightFraction = 0.004f;
constexpr float kKeenBalanceChromaLimit = 0.35f;
constexpr float kKeenPointsDarkFraction = 0.002f;
constexpr float kKeenPointsLightFraction = 0.002f;
constexpr float kKeenBrightnessLow = 0.4f;
constexpr float kKeenBrightnessHigh = 0.6f;
constexpr float kKeenSaturationTopFraction = 0.002f;
constexpr float kKeenSaturationMin = 0.3f;
constexpr float kKeenSaturationMax = 0.7f;
constexpr uint32_t kKeenColorDefaultSet = 0xFE3F;  // all but shadow, highlight, contrast
constexpr float kKeenDefaultPreferredSaturation = 0.8f;
constexpr int32_t kKeenDefaultLevel = 7;

// What the caller fills before a run. The image is the reduced preview in
// three planes (steps in bytes); 16-bit samples use the full 0..65535 range.
struct KeenColorInput {
  ToolImage image;
  uint32_t keenColorSet;      // groups the run may change (preference)
  float preferredSaturation;  // "strength", 0..1
  int32_t level;              // analysis quality and grid-size index, 0..7
  float neutralColour[3];     // neutral-colour preference, RGB 0..1
  uint8_t runHueStep;         // 1: place the hue handles now; 0: leave the step pending
};

enum KeenColorStep : int32_t {
  kKeenStepNone = 0,
  kKeenStepLinear = 1,
  kKeenStepBalance = 2,
  kKeenStepPoints = 3,
  kKeenStepBrightness = 4,
  kKeenStepContrast = 5,
  kKeenStepSaturation = 6,
  kKeenStepHues = 7,
};

// What a run did, for the caller's bookkeeping (and its tests).
struct KeenColorOutcome {
  uint32_t mask;        // requested mask narrowed to keenColorSet
  int32_t stepCount;    // entries used in steps
  int32_t steps[8];     // the steps that ran, in order
  int32_t failedStep;   // the step whose status was returned, kKeenStepNone when none failed
  uint8_t huePending;   // hue bits were selected but the hue step was left for later
};

// Runs the steps of toolMask & keenColorSet in tool order on editPars.
// outcome may be null. 0, kErrParam for an invalid input, record or image, kErrMemory when
// memory runs out, or the status of a transform build. On failure the
// record keeps what the steps before the failing one set.
int KeenColorRun(const KeenColorInput* input, EditPars* editPars, uint32_t toolMask, KeenColorOutcome* outcome);

// Whether a run should place the hue handles at once: when the hue panel is
// the current tool, or when some hue entry already carries an edit (then the
// handles are in use and must follow the other tools). Otherwise the hue
// step is deferred until the hue panel is opened.
bool KeenColorHueStepDue(const EditPars* editPars, bool hueToolCurrent);

// The single steps, for the per-tool buttons. quality and gridIndex 0..7.
int AutoLinear(EditPars* editPars, const ToolImage* image, int quality, float exponentLimit);
// Resets the colour balance and adds up to two neutral samples; the caller
// then refits balanceTarget to the neutral-colour preference (the run does).
int AutoBalance(EditPars* editPars, const ToolImage* image, int quality, float darkFraction, float lightFraction,
                float chromaLimit, int gridIndex);
// toolBits: which of 0x0004, 0x0008, 0x0010 are set.
int AutoPoints(EditPars* editPars, const ToolImage* image, int quality, float darkFraction, float lightFraction,
               uint32_t toolBits, int gridIndex);
int AutoBrightness(EditPars* editPars, const ToolImage* image, int quality, float bandLow, float bandHigh,
                   int gridIndex);
int AutoContrast(EditPars* editPars, const ToolImage* image, int quality, int gridIndex);
// Sets saturation without the 0.3..0.7 limit the run applies afterwards.
int AutoSaturation(EditPars* editPars, const ToolImage* image, int quality, float topFraction,
                   float preferredSaturation, int gridIndex);
int AutoHues(EditPars* editPars, const ToolImage* image, int quality, int gridIndex);

// 256-bin luma histogram of the sampled pixels of the image as corrected by
// the tools of mask (trimmed first; no transform when nothing is left).
int ToolHistogram(EditPars* editPars, const ToolImage* image, int quality, uint32_t mask, int gridIndex,
                  uint32_t histogram[256]);
