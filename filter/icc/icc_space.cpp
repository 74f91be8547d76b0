// The working space seen from the profile connection space: gamma, the
// space's matrices and a Bradford adaptation between its white and the
// daylight white of 5000 K, which stands for D50 in the tables we build.
#include <cmath>
#include <cstring>

#include "filter/icc/icc_flow.h"

// Each matrix and the PCS white are built only while the steps before them succeeded. White and
// gamma are copied and the scratch is released on every path, so a failing status can still leave
// the space partly filled.
int IccSpaceInit(const EditPars* editPars, IccSpace* space) {
  if (!editPars || !space) return kErrParam;
  const WorkingSpace& ws = editPars->refRGB;
  int status = WorkingSpaceValidate(&ws);
  if (status == kOk) status = CmRgbToXyzMatrix(ws.primaries, ws.xyzWhite, &space->rgbToXyz);
  if (status == kOk) status = CmXyzToRgbMatrix(ws.primaries, ws.xyzWhite, &space->xyzToRgb);
  if (status == kOk) status = CmCctToXyz(5000.0f, space->pcsWhite);
  for (int i = 0; i < 3; ++i) space->white[i] = ws.xyzWhite[i];
  space->gamma = ws.gamma;
  CmScratchRelease();
  return status;
}

// Raises each channel to gamma, converts with the space's own matrix, then adapts from the space's
// white to the PCS white.
void IccRgbToPcsXyz(const IccSpace* space, const float rgb[3], float xyz[3]) {
  float linear[3], own[3];
  for (int i = 0; i < 3; ++i) linear[i] = CmSignedPow(rgb[i], space->gamma);
  CmMatrixApply(&space->rgbToXyz, linear, own);
  CmAdaptWhite(own, space->white, space->pcsWhite, 1, xyz);
}

// Runs IccRgbToPcsXyz backwards: it adapts back to the space's white, applies the inverse matrix,
// then raises each channel to 1/gamma.
void IccPcsXyzToRgb(const IccSpace* space, const float xyz[3], float rgb[3]) {
  float own[3], linear[3];
  CmAdaptWhite(xyz, space->pcsWhite, space->white, 1, own);
  CmMatrixApply(&space->xyzToRgb, own, linear);
  for (int i = 0; i < 3; ++i) rgb[i] = CmSignedPow(linear[i], 1.0f / space->gamma);
}

void IccRgbToLab16(const IccSpace* space, const float rgb[3], uint16_t out[3]) {
  float xyz[3], lab[3];
  IccRgbToPcsXyz(space, rgb, xyz);
  CmXyzToLab(xyz, space->pcsWhite, lab);
  // L* of 0..100 maps onto 0..65280 (100 × 652.8), rounded half up and then clamped; for example,
  // L* 50 gives 32640.
  const double L = std::floor(lab[0] * 652.8 + 0.5);
  out[0] = uint16_t(L < 0 ? 0 : L > 65280 ? 65280 : L);
  for (int i = 1; i < 3; ++i) {
    // a* and b* are stored in 1/256 units with 0 placed at 32768; for example, a* = -10 gives
    // trunc(-2560 + 32768.5) = 30208. Results outside 0..65535 are clamped.
    const double v = std::trunc(lab[i] * 256.0 + 32768.5);
    out[i] = uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
  }
}

// memcpy copies the record byte for byte, so any pointers inside it are shared with the original.
// Returns null when the allocation fails.
EditPars* IccEditParsCopy(const EditPars* editPars) {
  auto* copy = static_cast<EditPars*>(GuardedAlloc(sizeof(EditPars)));
  if (copy) std::memcpy(copy, editPars, sizeof(EditPars));
  return copy;
}
