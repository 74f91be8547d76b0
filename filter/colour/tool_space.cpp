// The LCh colour model of the neutral definition and the memory colours, and
// the conversions between LCh (relative to the 5000 K daylight white) and
// the record's working space that the tools share.
#include <cmath>

#include "filter/colour/colour_internal.h"

// The 5000 K white is computed on the first call only and copied out on every call.
void ColourWhite5000(float xyz[3]) {
  static float white[3];
  static bool ready = false;
  if (!ready) {
    CmCctToXyz(5000.0f, white);
    ready = true;
  }
  for (int i = 0; i < 3; ++i) xyz[i] = white[i];
}

// Chroma is model[0] times a parabola in lightness: 0 at L = 0 and L = 100, and model[0] at L = 50
// (0.04 × 50 × 0.5 = 1). Hue starts at model[1] and turns model[2] degrees per lightness unit away
// from 50, wrapped.
void ColorModelAt(const float model[3], float lightness, float lch[3]) {
  lch[0] = lightness;
  lch[1] = model[0] * 0.04f * lightness * (1.0f - 0.01f * lightness);
  lch[2] = WrapDegrees(model[1] + (lightness - 50.0f) * model[2]);
}

namespace {

// The conversion runs LCh to Lab to XYZ against the 5000 K white, optionally adapts to the space's
// white, then applies the matrix to linear RGB. Each channel is clamped to 0..1 before gamma
// encoding.
void LchToRgbWith(const float lch[3], const WorkingSpace& ws, const float* xyzToRgb, bool adapt,
                  float rgb[3]) {
  float lab[3], xyz[3], white[3], lin[3];
  ColourWhite5000(white);
  CmLchToLab(lch, lab);
  CmLabToXyz(lab, white, xyz);
  if (adapt) CmAdaptWhite(xyz, white, ws.xyzWhite, 1, xyz);
  CmMat3 m;
  std::memcpy(m.m, xyzToRgb, sizeof m.m);
  CmMatrixApply(&m, xyz, lin);
  const float inv = 1.0f / ws.gamma;
  for (int c = 0; c < 3; ++c) rgb[c] = std::pow(Clamp01(lin[c]), inv);
}

}  // namespace

void LchToWorkingRgb(const float lch[3], const EditPars* p, bool adapt, float rgb[3]) {
  LchToRgbWith(lch, p->refRGB, p->xyzToRgb, adapt, rgb);
}

// This is the reverse path: decode the gamma, apply rgbToXyz, optionally adapt from the space's
// white to 5000 K, then go to Lab and LCh. The record's matrices must already be derived.
void WorkingRgbToLch(const float rgb[3], const EditPars* p, bool adapt, float lch[3]) {
  float lin[3], xyz[3], white[3], lab[3];
  for (int c = 0; c < 3; ++c) lin[c] = CmSignedPow(rgb[c], p->refRGB.gamma);
  CmMat3 m;
  std::memcpy(m.m, p->rgbToXyz, sizeof m.m);
  CmMatrixApply(&m, lin, xyz);
  ColourWhite5000(white);
  if (adapt) CmAdaptWhite(xyz, p->refRGB.xyzWhite, white, 1, xyz);
  CmXyzToLab(xyz, white, lab);
  CmLabToLch(lab, lch);
}

// The inverse matrix is built from ws itself, so no edit record is needed. ws is validated first.
int ColorModelToRgb(const float model[3], float lightness, const WorkingSpace* ws, float rgb[3]) {
  if (!model || !ws || !rgb) return kErrParam;
  if (WorkingSpaceValidate(ws) != 0) return kErrParam;
  CmMat3 inv;
  int status = CmXyzToRgbMatrix(ws->primaries, ws->xyzWhite, &inv);
  if (status == 0) {
    float lch[3];
    ColorModelAt(model, lightness, lch);
    LchToRgbWith(lch, *ws, inv.m, true, rgb);
  }
  CmScratchRelease();
  return status;
}
