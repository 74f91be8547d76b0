// The RGB working space: its default, its checks, the comparison of two
// spaces, and the members of the edit record derived from it.
#include <cmath>

#include "filter/colour/colour_internal.h"

// The default space is gamma 2.2 with a 6500 K white. Primaries are stored as x, y pairs for red,
// green and blue.
void WorkingSpaceDefault(WorkingSpace* ws) {
  ws->gamma = 2.2f;
  CmCctToXyz(6500.0f, ws->xyzWhite);
  const float primaries[6] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f};
  for (int i = 0; i < 6; ++i) ws->primaries[i] = primaries[i];
}

// Gamma must lie in 0.5..5 and each white component in 0.1..2. Each primary's x and y must be
// non-negative with a sum of at most 1, plus a hair of tolerance.
int WorkingSpaceValidate(const WorkingSpace* ws) {
  if (!ws) return kErrParam;
  if (!InRange(ws->gamma, 0.5f, 5.0f)) return kErrParam;
  for (float v : ws->xyzWhite)
    if (!InRange(v, 0.1f, 2.0f)) return kErrParam;
  for (int p = 0; p < 3; ++p) {
    float x = ws->primaries[2 * p], y = ws->primaries[2 * p + 1];
    if (!(x >= 0.0f && y >= 0.0f && x + y <= 1.000001f)) return kErrParam;
  }
  return kOk;
}

// Two spaces match when every field is within 1e-5. The first mismatch is logged and ends the
// check.
bool RefRgbMatch(const WorkingSpace* a, const WorkingSpace* b) {
  if (!a || !b) return false;
  constexpr float kTol = 1e-5f;
  // Written so that a NaN never matches.
  if (!(std::fabs(a->gamma - b->gamma) <= kTol)) {
    ColourLogf("RefRgbMatch: gamma1: %f  gamma2: %f", a->gamma, b->gamma);
    return false;
  }
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(a->xyzWhite[i] - b->xyzWhite[i]) <= kTol)) {
      ColourLogf("RefRgbMatch: xyzWhite1[%d]: %f  xyzWhite2[%d]: %f", i, a->xyzWhite[i], i, b->xyzWhite[i]);
      return false;
    }
  for (int i = 0; i < 6; ++i)
    if (!(std::fabs(a->primaries[i] - b->primaries[i]) <= kTol)) {
      ColourLogf("RefRgbMatch: primaries1[%d]: %f  primaries2[%d]: %f", i, a->primaries[i], i,
                 b->primaries[i]);
      return false;
    }
  return true;
}

// Rounds to four decimals, with halves away from zero. For example, 0.33337 gives t = 3333.7, then
// trunc(3334.2) = 3334, so 0.3334. A value of -0.00005 becomes -0.0001.
float RoundPrimary(float x) {
  float t = x * 10000.0f;
  return std::trunc(t + (t >= 0.0f ? 0.5f : -0.5f)) / 10000.0f;
}

// derivedFor holds the space that the matrices and gamma table were built from, so a byte-equal
// refRGB skips the rebuild. An invalid space or a failed matrix leaves everything as it was. Entry
// k of the table is (k/255)^(1/gamma): with gamma 2.2, entry 128 is about 0.73.
int EditParsUpdateDerived(EditPars* p) {
  if (!p) return kErrParam;
  if (std::memcmp(&p->derivedFor, &p->refRGB, sizeof p->refRGB) == 0) return kOk;
  if (WorkingSpaceValidate(&p->refRGB) != 0) return kErrParam;
  CmMat3 fwd, inv;
  int status = CmRgbToXyzMatrix(p->refRGB.primaries, p->refRGB.xyzWhite, &fwd);
  if (status == 0) status = CmXyzToRgbMatrix(p->refRGB.primaries, p->refRGB.xyzWhite, &inv);
  if (status != 0) return status;
  std::memcpy(p->rgbToXyz, fwd.m, sizeof p->rgbToXyz);
  std::memcpy(p->xyzToRgb, inv.m, sizeof p->xyzToRgb);
  const float invGamma = 1.0f / p->refRGB.gamma;
  for (int k = 0; k < kCurveSize; ++k) p->gammaTable[k] = std::pow(float(k) / 255.0f, invGamma);
  p->derivedFor = p->refRGB;
  return kOk;
}

// A null ws means the default space. Zeroing derivedFor forces the rebuild even when the new space
// equals the cached one, because a valid gamma is never zero.
int SetWorkingSpace(EditPars* p, const WorkingSpace* ws) {
  if (!p) return kErrParam;
  WorkingSpace chosen;
  if (ws)
    chosen = *ws;
  else
    WorkingSpaceDefault(&chosen);
  if (WorkingSpaceValidate(&chosen) != 0) return kErrParam;
  p->refRGB = chosen;
  std::memset(&p->derivedFor, 0, sizeof p->derivedFor);
  int status = EditParsUpdateDerived(p);
  CmScratchRelease();
  return status;
}
