// The profile a correction becomes: an RGB input profile of the working
// space whose A2B0 table holds, at each of 41^3 grid points, the corrected
// colour in version-2 16-bit Lab.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "filter/icc/icc_flow.h"
#include "filter/icc/icc_internal.h"

namespace {

// 41 points per axis make 41^3 = 68921 CLUT entries of three 16-bit values each.
constexpr int kGrid = 41;
constexpr int kTableEntries = 4096;

// A linear ramp per channel: entry i holds round(i * 65535 / 4095), so entry 0 is 0 and entry 4095
// is 65535. The curves then pass table values through unchanged.
void IdentityTables(uint16_t* tables, int channels) {
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < kTableEntries; ++i)
      tables[c * kTableEntries + i] = uint16_t(std::lround(i * 65535.0 / (kTableEntries - 1)));
}

}  // namespace

int IccBuildCreated(EditPars* editPars, const char* description, IccProfile* profile) {
  if (!editPars || !description || !profile) return kErrParam;
  IccSpace space;
  int status = IccSpaceInit(editPars, &space);
  if (status != kOk) return status;

  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char copyright[96];
  std::snprintf(copyright, sizeof copyright, "Copyright (c) 2001-%d Vallohue. All rights reserved.",
                local.tm_year + 1900);
  // Input class, RGB data, Lab connection space, relative colorimetric.
  const IccHeaderParams header{0, 0, 1, 1, IccSig("    "), 0};
  if ((status = IccProfileCreate(profile, &header, description, copyright)) != kOk) return status;
  // D50, the connection space's white, as the media white point.
  const float d50[3] = {0.9642f, 1.0f, 0.8249f};
  if ((status = IccAddXyzTag(profile, IccSig("wtpt"), d50)) != kOk) return status;

  IccLut lut{};
  // Precision 2 is the 16-bit table form, read as lut16 when tables are corrected.
  lut.precision = 2;
  lut.inputs = lut.outputs = 3;
  lut.gridPoints = kGrid;
  // 65536 is 1.0 in s15Fixed16, so the diagonal makes the matrix the identity.
  lut.matrix[0] = lut.matrix[4] = lut.matrix[8] = 65536;
  lut.inEntries = lut.outEntries = kTableEntries;
  lut.inTables = IccAllocArray<uint16_t>(3 * kTableEntries);
  lut.outTables = IccAllocArray<uint16_t>(3 * kTableEntries);
  lut.clut = IccAllocArray<uint16_t>(uint64_t(kGrid) * kGrid * kGrid * 3);
  // The profile created above is not freed here; the caller frees it whatever the status, as Build
  // does.
  if (!lut.inTables || !lut.outTables || !lut.clut) {
    GuardedFree(lut.inTables);
    GuardedFree(lut.outTables);
    GuardedFree(lut.clut);
    return kErrMemory;
  }
  IdentityTables(lut.inTables, 3);
  IdentityTables(lut.outTables, 3);
  uint16_t* entry = lut.clut;
  // b varies fastest, then g, then r. Grid index 20 maps to 20/40 = 0.5.
  for (int r = 0; r < kGrid; ++r)
    for (int g = 0; g < kGrid; ++g)
      for (int b = 0; b < kGrid; ++b, entry += 3) {
        const float rgb[3] = {r / float(kGrid - 1), g / float(kGrid - 1), b / float(kGrid - 1)};
        float corrected[3];
        ApplyCorrectionValidated(editPars, kToolMaskAll, rgb, corrected);
        IccRgbToLab16(&space, corrected, entry);
      }
  // Scratch is released once, after all 68921 corrections.
  CmScratchRelease();
  return IccAddLutTag(profile, IccSig("A2B0"), &lut);
}
