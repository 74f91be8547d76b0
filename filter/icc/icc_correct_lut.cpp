// Folding a correction into the A2B0 table of an RGB input profile: each CLUT
// entry is taken through the output tables to the connection space, into the
// working space, through the correction and all the way back, and stored
// where the output tables turn it into the corrected value.
#include <cmath>
#include <memory>

#include "filter/icc/icc_flow.h"
#include "filter/icc/icc_internal.h"

namespace {

struct Encoding {
  bool lab;
  bool wide;     // lut16
  double scale;  // 65535 or 255
};

// A PCS value of the lut's scale to XYZ relative to the PCS white.
void DecodePcs(const IccSpace* space, const Encoding& e, const float pcs[3], float xyz[3]) {
  if (!e.lab) {
    for (int i = 0; i < 3; ++i) xyz[i] = pcs[i] / 32768.0f;
    return;
  }
  float lab[3];
  if (e.wide) {
    lab[0] = pcs[0] / 65280.0f * 100.0f;
    lab[1] = pcs[1] / 256.0f - 128.0f;
    lab[2] = pcs[2] / 256.0f - 128.0f;
  } else {
    lab[0] = pcs[0] / 255.0f * 100.0f;
    lab[1] = pcs[1] - 128.0f;
    lab[2] = pcs[2] - 128.0f;
  }
  CmLabToXyz(lab, space->pcsWhite, xyz);
}

void EncodePcs(const IccSpace* space, const Encoding& e, const float xyz[3], float pcs[3]) {
  if (!e.lab) {
    for (int i = 0; i < 3; ++i) pcs[i] = xyz[i] * 32768.0f;
    return;
  }
  float lab[3];
  CmXyzToLab(xyz, space->pcsWhite, lab);
  const float abMax = e.wide ? 127.99609f : 127.0f;
  lab[0] = std::fmin(std::fmax(lab[0], 0.0f), 100.0f);
  for (int i = 1; i < 3; ++i) lab[i] = std::fmin(std::fmax(lab[i], -128.0f), abMax);
  if (e.wide) {
    pcs[0] = lab[0] * 652.8f;
    pcs[1] = (lab[1] + 128.0f) * 256.0f;
    pcs[2] = (lab[2] + 128.0f) * 256.0f;
  } else {
    pcs[0] = lab[0] * 2.55f;
    pcs[1] = lab[1] + 128.0f;
    pcs[2] = lab[2] + 128.0f;
  }
}

// Where the table reaches y: bisection, or the linear search for tables that
// have a flat stretch on the way.
int Invert(float y, const float* table, int n, float* x) {
  if (CmTableInvertFast(y, table, n, x) == kOk) return kOk;
  return CmTableInvert(y, table, n, x) == kOk ? kOk : kErrFormat;
}

}  // namespace

int IccCorrectLut(EditPars* editPars, uint32_t pcs, IccLut* lut) {
  if (!editPars || !lut || !lut->clut || !lut->outTables) return kErrParam;
  const Encoding e{pcs == IccSig("Lab "), lut->precision == 2, lut->precision == 2 ? 65535.0 : 255.0};
  if (lut->inputs != 3 || lut->outputs != 3 || (pcs != IccSig("Lab ") && pcs != IccSig("XYZ ")) ||
      (!e.lab && !e.wide))
    return kErrFormat;
  IccSpace space;
  int status = IccSpaceInit(editPars, &space);
  if (status != kOk) return status;
  const int n = lut->outEntries;
  std::unique_ptr<float, GuardedDeleter> tables(IccAllocArray<float>(3 * uint64_t(n)));
  if (!tables) return kErrMemory;
  for (int i = 0; i < 3 * n; ++i) tables.get()[i] = float(lut->outTables[i] / e.scale);

  const uint64_t entries = IccLutClutEntries(3, 3, lut->gridPoints, UINT32_MAX) / 3;
  for (uint64_t k = 0; k < entries && status == kOk; ++k) {
    uint16_t* entry = lut->clut + 3 * k;
    float value[3], xyz[3], rgb[3], corrected[3];
    for (int c = 0; c < 3; ++c) {
      CmTableEval(float(entry[c] / e.scale), tables.get() + c * n, n, &value[c]);
      value[c] *= float(e.scale);
    }
    DecodePcs(&space, e, value, xyz);
    IccPcsXyzToRgb(&space, xyz, rgb);
    ApplyCorrectionValidated(editPars, kToolMaskAll, rgb, corrected);
    IccRgbToPcsXyz(&space, corrected, xyz);
    EncodePcs(&space, e, xyz, value);
    for (int c = 0; c < 3 && status == kOk; ++c) {
      float x = 0.0f;
      status = Invert(float(value[c] / e.scale), tables.get() + c * n, n, &x);
      const double v = std::floor(x * e.scale + 0.5);
      entry[c] = uint16_t(v < 0 ? 0 : v > e.scale ? e.scale : v);
    }
  }
  CmScratchRelease();
  return status;
}
