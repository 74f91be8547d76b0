// The edit parameter record: group resets, the checks every engine operation
// makes, and the flat form of 629 (older 609) reals kept by the preferences
// file and the scripting descriptor.
#include <climits>
#include <cmath>
#include <cstdio>

#include "filter/colour/colour_internal.h"

namespace {

// Entry k is k/255, which maps every level to itself.
void IdentityCurve(float* curve) {
  for (int k = 0; k < kCurveSize; ++k) curve[k] = float(k) / 255.0f;
}

void ZeroBins(LumaBin* bins) {
  for (int i = 0; i < kLumaBins; ++i) bins[i] = LumaBin{{0.0f, 0.0f, 0.0f}, 0};
}

// Default base hues are 0, 60, ..., 300 degrees; brightness and saturation 0.5 are neutral.
void ResetHueEntry(HueEntry& entry, int i) {
  entry.baseHue = 60.0f * float(i);
  entry.hueShift = 0.0f;
  entry.brightness = 0.5f;
  entry.saturation = 0.5f;
  ZeroBins(entry.hueBin);
}

// Integers travel as reals and come back truncated toward zero. Values no
// int can hold (NaN included) become INT_MIN, which every range check fails.
int32_t FlatToInt(float v) {
  // The test is negated so NaN fails too. Truncation is toward zero: 3.9 gives 3, -3.9 gives -3,
  // and 3e9 gives INT32_MIN.
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
  return int32_t(v);
}
// Only values above 0.5 set a flag; NaN gives 0.
uint8_t FlatToFlag(float v) { return v > 0.5f ? 1 : 0; }

bool BinBad(const LumaBin& bin) {
  // Each test is negated so a NaN sum also marks the bin bad.
  return !(bin.sum[0] >= 0.0f) || !(bin.sum[1] >= 0.0f) || !(bin.sum[2] >= 0.0f) || bin.count < 0;
}

// These are the same ranges EditParsCheck applies to balanceTarget.
bool ModelInRange(const float m[3]) {
  return InRange(m[0], 0.0f, 100.0f) && InRange(m[1], 0.0f, 360.0f) && InRange(m[2], -1.0f, 1.0f);
}

bool SpaceHasMatrices(const WorkingSpace& ws) {
  CmMat3 fwd, inv;
  // Both matrices are built only to test that they exist; the scratch is released afterwards.
  const bool ok = CmRgbToXyzMatrix(ws.primaries, ws.xyzWhite, &fwd) == 0 &&
                  CmXyzToRgbMatrix(ws.primaries, ws.xyzWhite, &inv) == 0;
  CmScratchRelease();
  return ok;
}

// Any block a stage can run with: the full ranges custom settings are read in.
bool SharpenNoiseValid(const SharpenNoise& block) {
  // A copy is validated, so the caller's block is never changed through the pointer.
  SharpenNoise copy = block;
  return SharpenNoiseValidate(&copy, kCustomSharpenNoise);
}

}  // namespace

// Derived keys and curves are reset together with the group whose setting they follow.
int ResetPars(EditPars* p, uint32_t mask) {
  if (!p) return kErrParam;
  if (mask & kGroupLinear) p->linear = 0;
  if (mask & kGroupBalance) {
    for (float& t : p->balanceTarget) t = 0.0f;
    ZeroBins(p->balBin);
    for (auto& table : p->balanceTable) IdentityCurve(table);
    // Identity tables match the zeroed target and bins, so they are marked valid without a
    // rebuild.
    p->balanceTablesValid = 1;
  }
  if (mask & kGroupBlack) p->blackPoint = 0.0f;
  if (mask & kGroupGray) p->grayPoint = 0.5f;
  if (mask & kGroupWhite) p->whitePoint = 1.0f;
  if (mask & kGroupBrightness) p->brightness = 0.5f;
  if (mask & kGroupShadow) {
    p->shadow = 0.5f;
    p->shadowKey = 0.5f;
    IdentityCurve(p->shadowCurve);
  }
  if (mask & kGroupHighlight) {
    p->highlight = 0.5f;
    p->highlightKey = 0.5f;
    IdentityCurve(p->highlightCurve);
  }
  if (mask & kGroupContrast) p->contrast = 0.5f;
  if (mask & kGroupSaturation) p->saturation = 0.5f;
  for (int i = 0; i < kHueEntries; ++i)
    if (mask & (kGroupHueFirst << i)) ResetHueEntry(p->hue[i], i);
  // hueIds (6..11) and the tone settings are reset only when all six hue bits are set; resetting
  // one entry keeps its hueId.
  if ((mask & kGroupHueAll) == kGroupHueAll) {
    for (int i = 0; i < kHueEntries; ++i) p->hue[i].hueId = 6 + i;
    for (int c = 0; c < 3; ++c) {
      p->toneRGB[c] = 0.5f;
      p->toneKey[c] = 0.5f;
      IdentityCurve(p->toneCurve[c]);
    }
  }
  return kOk;
}

int EditParsInit(EditPars* p, const WorkingSpace* ws) {
  if (!p) return kErrParam;
  // Zeroing first leaves no stale derived data or sharpen/noise values. The space must be set and
  // the groups reset before the derived members are built.
  std::memset(p, 0, sizeof *p);
  if (ws) {
    // On an invalid space the record stays zeroed and kErrParam is returned.
    if (WorkingSpaceValidate(ws) != 0) return kErrParam;
    p->refRGB = *ws;
  } else {
    WorkingSpaceDefault(&p->refRGB);
  }
  ResetPars(p, kGroupAll);
  SharpenNoiseDefaults(&p->sharpenNoise);
  return EditParsUpdateDerived(p);
}

int EditParsValidate(const EditPars* p) { return EditParsCheck(p, nullptr, 0); }

int EditParsCheck(const EditPars* p, char* what, size_t size) {
  if (!p) return kErrParam;
  auto bad = [what, size](const char* name, float value, float lo, float hi) {
    // Text is written only to a non-null, non-empty buffer; snprintf truncates to size.
    if (what && size) std::snprintf(what, size, "%s = %g (%g .. %g)", name, double(value), double(lo), double(hi));
    return kErrParam;
  };
  auto badText = [what, size](const char* text) {
    if (what && size) std::snprintf(what, size, "%s", text);
    return kErrParam;
  };
  // Checks run in this order: space, balance bins, each hue entry, then the scalars. Only the
  // first failure is reported.
  if (WorkingSpaceValidate(&p->refRGB) != 0) return badText("working space (gamma, white point, primaries)");
  for (const LumaBin& bin : p->balBin)
    if (BinBad(bin)) return badText("colour balance samples");
  char name[64];
  for (int i = 0; i < kHueEntries; ++i) {
    const HueEntry& entry = p->hue[i];
    const struct {
      const char* field;
      float value, lo, hi;
    } ranged[] = {{"baseHue", entry.baseHue, 0.0f, 360.0f},
                  {"brightness", entry.brightness, 0.0f, 1.0f},
                  {"saturation", entry.saturation, 0.0f, 1.0f}};
    for (const auto& r : ranged)
      if (!InRange(r.value, r.lo, r.hi)) {
        std::snprintf(name, sizeof name, "hue[%d].%s", i, r.field);
        return bad(name, r.value, r.lo, r.hi);
      }
    if (!std::isfinite(entry.hueShift)) {
      std::snprintf(name, sizeof name, "hue[%d].hueShift", i);
      // hueShift has no range, only the requirement to be finite, so it is reported with ±infinity
      // as its bounds.
      return bad(name, entry.hueShift, -HUGE_VALF, HUGE_VALF);
    }
    for (const LumaBin& bin : entry.hueBin)
      if (BinBad(bin)) return badText("hue samples");
  }
  const struct {
    const char* name;
    float value, lo, hi;
  } ranged[] = {{"balanceTarget[0]", p->balanceTarget[0], 0.0f, 100.0f},
                {"balanceTarget[1]", p->balanceTarget[1], 0.0f, 360.0f},
                {"balanceTarget[2]", p->balanceTarget[2], -1.0f, 1.0f},
                {"blackPoint", p->blackPoint, -1.0f, 1.0f},
                {"whitePoint", p->whitePoint, 0.0f, 2.0f},
                {"grayPoint", p->grayPoint, 0.0f, 1.0f},
                {"brightness", p->brightness, 0.0f, 1.0f},
                {"shadow", p->shadow, 0.0f, 1.0f},
                {"highlight", p->highlight, 0.0f, 1.0f},
                {"contrast", p->contrast, 0.0f, 1.0f},
                {"saturation", p->saturation, 0.0f, 1.0f},
                {"toneRGB[0]", p->toneRGB[0], 0.0f, 1.0f},
                {"toneRGB[1]", p->toneRGB[1], 0.0f, 1.0f},
                {"toneRGB[2]", p->toneRGB[2], 0.0f, 1.0f}};
  for (const auto& r : ranged)
    if (!InRange(r.value, r.lo, r.hi)) return bad(r.name, r.value, r.lo, r.hi);
  return kOk;
}

int EditParsStoreFlat(const EditPars* p, float* flat, int count) {
  if (!p || !flat || count != kFlatCount) return kErrParam;
  // Layout: the flag, 20 bins of 4 reals, 8 scalars, and 6 entries of 5 + 80 reals, followed by 10
  // for the space. That totals 609, where the older form ends. Then come balanceTarget (3),
  // toneRGB (3) and the 14 sharpen/noise reals, for 629.
  float* f = flat;
  *f++ = p->linear ? 1.0f : 0.0f;
  auto putBins = [&f](const LumaBin* bins) {
    for (int b = 0; b < kLumaBins; ++b) {
      for (float s : bins[b].sum) *f++ = s;
      *f++ = float(bins[b].count);
    }
  };
  putBins(p->balBin);
  for (float v : {p->blackPoint, p->grayPoint, p->whitePoint, p->brightness, p->shadow, p->highlight,
                  p->contrast, p->saturation})
    *f++ = v;
  for (const HueEntry& e : p->hue) {
    *f++ = e.baseHue;
    *f++ = e.hueShift;
    *f++ = e.brightness;
    *f++ = e.saturation;
    *f++ = float(e.hueId);
    putBins(e.hueBin);
  }
  *f++ = p->refRGB.gamma;
  for (float v : p->refRGB.xyzWhite) *f++ = v;
  for (float v : p->refRGB.primaries) *f++ = v;
  for (float v : p->balanceTarget) *f++ = v;
  for (float v : p->toneRGB) *f++ = v;
  const SharpenNoise& sn = p->sharpenNoise;
  *f++ = sn.sharpenOn ? 1.0f : 0.0f;
  *f++ = float(sn.sharpenAmount);
  *f++ = float(sn.sharpenKeyChannel);
  *f++ = sn.noiseOn ? 1.0f : 0.0f;
  *f++ = sn.noiseYuv ? 1.0f : 0.0f;
  for (int32_t v : sn.noiseRadius) *f++ = float(v);
  *f++ = float(sn.noiseSpare1);
  for (int32_t v : sn.noiseLevel) *f++ = float(v);
  *f++ = float(sn.noiseSpare2);
  *f++ = float(sn.noiseShape);
  // Counting the written values catches a layout that no longer adds up to 629.
  return f - flat == kFlatCount ? kOk : kErrParam;
}

int EditParsLoadFlat(EditPars* p, const float* flat, int count) {
  if (!p || !flat) return kErrParam;
  // A wrong count is refused before the record is touched.
  if (count != kFlatCount && count != kFlatCountOld) return kErrFormat;
  // Resetting first gives a 609-value record defaults for the fields it lacks. balanceTablesValid
  // is cleared because the bins and target are about to change.
  ResetPars(p, kGroupAll);
  SharpenNoiseDefaults(&p->sharpenNoise);
  p->balanceTablesValid = 0;

  const float* f = flat;
  p->linear = FlatToFlag(*f++);
  auto getBins = [&f](LumaBin* bins) {
    for (int b = 0; b < kLumaBins; ++b) {
      for (float& s : bins[b].sum) s = *f++;
      bins[b].count = FlatToInt(*f++);
    }
  };
  getBins(p->balBin);
  for (float* v : {&p->blackPoint, &p->grayPoint, &p->whitePoint, &p->brightness, &p->shadow,
                   &p->highlight, &p->contrast, &p->saturation})
    *v = *f++;
  for (HueEntry& e : p->hue) {
    e.baseHue = *f++;
    e.hueShift = *f++;
    e.brightness = *f++;
    e.saturation = *f++;
    e.hueId = FlatToInt(*f++);
    getBins(e.hueBin);
  }
  WorkingSpace& ws = p->refRGB;
  ws.gamma = *f++;
  for (float& v : ws.xyzWhite) v = *f++;
  // Primaries are rounded to four decimals on load, the precision they are kept at.
  for (float& v : ws.primaries) v = RoundPrimary(*f++);
  if (count == kFlatCount) {
    for (float& v : p->balanceTarget) v = *f++;
    for (float& v : p->toneRGB) v = *f++;
    SharpenNoise& sn = p->sharpenNoise;
    sn.sharpenOn = FlatToFlag(*f++);
    sn.sharpenAmount = FlatToInt(*f++);
    sn.sharpenKeyChannel = FlatToInt(*f++);
    sn.noiseOn = FlatToFlag(*f++);
    sn.noiseYuv = FlatToFlag(*f++);
    for (int32_t& v : sn.noiseRadius) v = FlatToInt(*f++);
    sn.noiseSpare1 = FlatToInt(*f++);
    for (int32_t& v : sn.noiseLevel) v = FlatToInt(*f++);
    sn.noiseSpare2 = FlatToInt(*f++);
    sn.noiseShape = FlatToInt(*f++);
  }

  // Cheap range tests run first: gamma 0.5..5, white 0.1..2, and non-negative primaries.
  bool wsOk = InRange(ws.gamma, 0.5f, 5.0f);
  for (float v : ws.xyzWhite) wsOk = wsOk && InRange(v, 0.1f, 2.0f);
  for (float v : ws.primaries) wsOk = wsOk && v >= 0.0f;
  // Also refused: chromaticities outside the diagram and primaries that give
  // no RGB/XYZ matrix, which every later transform of the record would fail.
  if (wsOk) wsOk = WorkingSpaceValidate(&ws) == 0 && SpaceHasMatrices(ws);
  if (!wsOk) {
    ColourLogf("refRGB 无效：%f, %f %f %f, %f %f %f %f %f %f", ws.gamma, ws.xyzWhite[0], ws.xyzWhite[1],
               ws.xyzWhite[2], ws.primaries[0], ws.primaries[1], ws.primaries[2], ws.primaries[3],
               ws.primaries[4], ws.primaries[5]);
    // The whole record is reset, not only the space, and the function returns at once; later
    // checks are skipped.
    ResetPars(p, kGroupAll);
    // A space the engine refuses would make the record unusable: fall back
    // to the default reference space.
    WorkingSpaceDefault(&p->refRGB);
    return kErrUnsupported;
  }

  int result = kOk;
  // The first bad bin resets the whole balance group (bins, target and tables) once.
  for (int b = 0; b < kLumaBins; ++b) {
    const LumaBin& bin = p->balBin[b];
    if (BinBad(bin)) {
      ColourLogf("editPars balBin[%d] pref invalid: %d %f %f %f", b, bin.count, bin.sum[0], bin.sum[1],
                 bin.sum[2]);
      ResetPars(p, kGroupBalance);
      result = kErrUnsupported;
      break;
    }
  }
  // Also guarded: a neutral definition outside the model's ranges would make
  // every later transform of this record fail.
  if (!ModelInRange(p->balanceTarget)) {
    ColourLogf("editPars balanceTarget pref invalid: %f %f %f", p->balanceTarget[0], p->balanceTarget[1],
               p->balanceTarget[2]);
    ResetPars(p, kGroupBalance);
    result = kErrUnsupported;
  }

  struct Scalar {
    float* value;
    float lo, hi;
    uint32_t group;
    const char* name;
  };
  const Scalar scalars[] = {
      {&p->blackPoint, -1, 1, kGroupBlack, "blackPoint"},
      {&p->grayPoint, 0, 1, kGroupGray, "grayPoint"},
      {&p->whitePoint, 0, 2, kGroupWhite, "whitePoint"},
      {&p->brightness, 0, 1, kGroupBrightness, "brightness"},
      {&p->shadow, 0, 1, kGroupShadow, "shadow"},
      {&p->highlight, 0, 1, kGroupHighlight, "highlight"},
      {&p->contrast, 0, 1, kGroupContrast, "contrast"},
      {&p->saturation, 0, 1, kGroupSaturation, "saturation"},
  };
  // Each out-of-range scalar (NaN included) resets only its own group; valid scalars keep their
  // loaded values.
  for (const Scalar& s : scalars) {
    if (!InRange(*s.value, s.lo, s.hi)) {
      ColourLogf("editPars %s pref invalid: %f", s.name, double(*s.value));
      ResetPars(p, s.group);
      result = kErrUnsupported;
    }
  }

  bool hueBad = false;
  for (int i = 0; i < kHueEntries && !hueBad; ++i) {
    const HueEntry& e = p->hue[i];
    // The flag is set before the tests so that any failing branch leaves it true; the loop stops
    // at the first bad entry.
    hueBad = true;
    if (!InRange(e.baseHue, 0, 360)) {
      ColourLogf("editPars hue[%d].baseHue pref invalid: %f", i, e.baseHue);
    } else if (!InRange(e.brightness, 0, 1)) {
      ColourLogf("editPars hue[%d].brightness pref invalid: %f", i, e.brightness);
    } else if (!InRange(e.saturation, 0, 1)) {
      ColourLogf("editPars hue[%d].saturation pref invalid: %f", i, e.saturation);
    } else if (!std::isfinite(e.hueShift)) {
      ColourLogf("editPars hue[%d].hueShift pref invalid: %f", i, e.hueShift);
    } else {
      hueBad = false;
      for (int b = 0; b < kLumaBins; ++b) {
        const LumaBin& bin = e.hueBin[b];
        if (BinBad(bin)) {
          ColourLogf("editPars hue[%d].hueBin[%d] pref invalid: %d %f %f %f", i, b, bin.count, bin.sum[0],
                     bin.sum[1], bin.sum[2]);
          hueBad = true;
          break;
        }
      }
    }
  }
  // toneRGB is checked only when the entries passed. Any failure resets all six entries, their
  // hueIds and the tone settings together.
  if (!hueBad && !(InRange(p->toneRGB[0], 0, 1) && InRange(p->toneRGB[1], 0, 1) &&
                   InRange(p->toneRGB[2], 0, 1))) {
    ColourLogf("editPars toneRGB pref invalid: %f %f %f", p->toneRGB[0], p->toneRGB[1], p->toneRGB[2]);
    hueBad = true;
  }
  if (hueBad) {
    ResetPars(p, kGroupHueAll);
    result = kErrUnsupported;
  }

  // The sharpen/noise block is not covered by ResetPars, so it is reset to its own defaults.
  if (!SharpenNoiseValid(p->sharpenNoise)) {
    const SharpenNoise& b = p->sharpenNoise;
    ColourLogf("editPars sharpen/noise pref invalid: %d %d %d %d %d %d %d %d", b.sharpenAmount,
               b.sharpenKeyChannel, b.noiseRadius[0], b.noiseRadius[1], b.noiseRadius[2], b.noiseLevel[0],
               b.noiseLevel[1], b.noiseLevel[2]);
    SharpenNoiseDefaults(&p->sharpenNoise);
    result = kErrUnsupported;
  }
  // kOk means nothing was reset; kErrUnsupported means the record was loaded with some groups at
  // their defaults.
  return result;
}
