// The LCh colour model in use: fitting it to samples, deriving the neutral
// definition from a colour, deriving a model from a hue handle, moving a hue
// handle towards a memory colour, and rendering a model as a strip.
#include <cmath>

#include "filter/colour/colour_internal.h"
#include "filter/colour/tool_internal.h"

namespace {

// The model chroma is the coefficient times 0.04·L·(1 - L/100). This factor is 0 at L* 0 and 100
// and reaches 1 at L* 50 (0.04·50·0.5).
float ModelChromaFactor(float lightness) { return 0.04f * lightness * (1.0f - 0.01f * lightness); }

// Working-space RGB -> LCh relative to 5000 K, optionally Bradford-adapted.
int SpaceRgbToLch(const WorkingSpace* ws, const float rgb[3], bool adapt, float lch[3]) {
  CmMat3 m;
  // Only the matrix status is checked; the remaining steps return nothing that is examined.
  int status = CmRgbToXyzMatrix(ws->primaries, ws->xyzWhite, &m);
  if (status != 0) return status;
  float lin[3], xyz[3], white[3], lab[3];
  for (int c = 0; c < 3; ++c) lin[c] = CmSignedPow(rgb[c], ws->gamma);
  CmMatrixApply(&m, lin, xyz);
  ColourWhite5000(white);
  // Method 1 is Bradford, taking the colour from the space's white to the 5000 K white.
  if (adapt) CmAdaptWhite(xyz, ws->xyzWhite, white, 1, xyz);
  CmXyzToLab(xyz, white, lab);
  CmLabToLch(lab, lch);
  return kOk;
}

// Bisection on 0..1 for the parameter whose measure matches the target; the
// measure grows with the parameter.
template <typename Measure>
float SolveIncreasing(Measure measure, float target) {
  float lo = 0.0f, hi = 1.0f;
  // Halving stops below 0.001, after 10 steps. If the measure never reaches the target the result
  // approaches 1; if it is always at or above the target it approaches 0.
  while (hi - lo > 0.001f) {
    const float mid = 0.5f * (lo + hi);
    if (measure(mid) < target)
      lo = mid;
    else
      hi = mid;
  }
  return 0.5f * (lo + hi);
}

// The edit of one handle applied to a colour lying on it (hue-model-2 values,
// hue in degrees): a colour on a handle takes that handle's edit alone.
void EditOnHandle(const float hsy[3], float shift, float brightness, float saturation, float rgb[3]) {
  const float s = hsy[1];
  float out[3];
  // The hue shift is wrapped and converted back to 0..1 for CmHsxToRgb.
  out[0] = WrapDegrees(hsy[0] + shift) / 360.0f;
  // The brightness bias is scaled by the colour's own saturation s: a grey (s 0) is left
  // unchanged, and a fully saturated colour takes the full bias.
  out[2] = ToolBias(hsy[2], 0.5f + s * (brightness - 0.5f));
  // Below 0.5, saturation scales chroma linearly down to 0 at setting 0; above 0.5 it uses the
  // bias curve; exactly 0.5 leaves s unchanged.
  if (saturation < 0.5f)
    out[1] = s * 2.0f * saturation;
  else if (saturation > 0.5f)
    out[1] = ToolBias(s, saturation);
  else
    out[1] = s;
  CmHsxToRgb(out, 2, rgb);
}

float Chroma1(const float rgb[3]) {
  float hcl[3];
  CmRgbToHsx(rgb, 1, hcl);
  return hcl[1];
}

void BinMean(const LumaBin& bin, float m[3]) {
  // Callers pass only bins with a positive count.
  for (int c = 0; c < 3; ++c) m[c] = bin.sum[c] / float(bin.count);
}

}  // namespace

int FitColorModel(const LchSample* samples, int count, float model[3]) {
  if (!samples || !model || count < 0) return kErrParam;
  int bestA = 0;
  double bestErr = INFINITY;
  // This is an exhaustive search over integer chroma coefficients 0..100 for the least squared
  // error; on a tie the smaller value is kept. With count 0 every error is 0, so the result is 0.
  for (int a = 0; a <= 100; ++a) {
    double err = 0.0;
    for (int i = 0; i < count; ++i) {
      const double d = a * double(ModelChromaFactor(samples[i].lightness)) - samples[i].chroma;
      err += d * d;
    }
    if (err < bestErr) {
      bestErr = err;
      bestA = a;
    }
  }
  model[0] = float(bestA);
  int hueSamples = 0, first = -1;
  // Only samples with chroma of at least 5 carry hue. With exactly one such sample its hue becomes
  // the model hue with slope 0; with none, hue and slope stay 0.
  for (int i = 0; i < count; ++i)
    if (samples[i].chroma >= 5.0f) {
      if (first < 0) first = i;
      ++hueSamples;
    }
  model[1] = 0.0f;
  model[2] = 0.0f;
  if (hueSamples == 1) model[1] = WrapDegrees(samples[first].hue);
  if (hueSamples < 2) return kOk;
  double best = INFINITY;
  // This is a grid search over slope m/10 in -1..1 and integer base hue, using wrapped signed hue
  // errors. For example, with h0 30, m 5 and a sample at L* 70, the model hue is 30 + 20·0.5 = 40.
  for (int m = -10; m <= 10; ++m)
    for (int h0 = 0; h0 < 360; ++h0) {
      double err = 0.0;
      for (int i = 0; i < count; ++i) {
        if (samples[i].chroma < 5.0f) continue;
        const float modelHue = float(h0) + (samples[i].lightness - 50.0f) * 0.1f * float(m);
        const double d = SignedDegrees(samples[i].hue - modelHue);
        err += d * d;
      }
      if (err < best) {
        best = err;
        model[1] = float(h0);
        model[2] = 0.1f * float(m);
      }
    }
  return kOk;
}

int SetNeutralFromColor(const float rgb[3], const WorkingSpace* ws, float target[3]) {
  if (!rgb || !ws || !target || WorkingSpaceValidate(ws) != 0) return kErrParam;
  float lch[3];
  // A single sample fits the chroma coefficient to it and, when its chroma is at least 5, takes
  // its hue.
  int status = SpaceRgbToLch(ws, rgb, true, lch);
  if (status == 0) {
    const LchSample sample{lch[0], lch[1], lch[2]};
    status = FitColorModel(&sample, 1, target);
  }
  CmScratchRelease();
  return status;
}

int ColorModelFromHandle(EditPars* p, int handle, float model[3]) {
  if (!p || !model || handle < 0 || handle >= kHueEntries) return kErrParam;
  // The record is validated and its matrices rebuilt here because ApplyCorrectionValidated and
  // WorkingRgbToLch rely on both.
  if (EditParsValidate(p) != 0 || EditParsUpdateDerived(p) != 0) return kErrParam;
  const HueEntry& entry = p->hue[handle];
  double cu = 0.0, uu = 0.0;
  CmPoly line;
  CmPolyInit(&line, 1);
  int bins = 0;
  float firstHue = 0.0f;
  // Only bins 1..18 are read; the darkest and brightest bins are ignored.
  for (int b = 1; b <= 18; ++b) {
    if (entry.hueBin[b].count <= 0) continue;
    float m[3], edited[3], lch[3];
    BinMean(entry.hueBin[b], m);
    // Each bin mean goes through the hue edit alone before being measured, so the model describes
    // the edited colours.
    ApplyCorrectionValidated(p, kGroupHueAll, m, edited);
    WorkingRgbToLch(edited, p, false, lch);
    // The chroma coefficient is a least-squares fit through the origin: Σ C·u / Σ u².
    const double u = ModelChromaFactor(lch[0]);
    cu += double(lch[1]) * u;
    uu += u * u;
    if (bins == 0) firstHue = lch[2];
    // Hues are unwrapped around the first bin's hue so a line crossing 0/360 stays straight; for
    // example, 350 then 5 becomes 365. Lightness enters as L* - 50, so coef[0] is the hue at L* 50
    // and coef[1] is the slope.
    CmPolyAdd(&line, lch[0] - 50.0, firstHue + SignedDegrees(lch[2] - firstHue));
    ++bins;
  }
  int status = kOk;
  if (bins == 0) {
    status = kErrParam;
  } else {
    // Memory-colour chroma is kept within 0..180.
    model[0] = uu > 0.0 ? ClampF(float(cu / uu), 0.0f, 180.0f) : 0.0f;
    model[1] = WrapDegrees(firstHue);
    model[2] = 0.0f;
    // A line needs at least two bins; if solving fails, the first bin's hue with slope 0 is kept.
    if (bins > 1 && CmPolySolve(&line) == 0) {
      model[1] = WrapDegrees(float(line.coef[0]));
      model[2] = ClampF(float(line.coef[1]), -1.0f, 1.0f);
    }
  }
  CmScratchRelease();
  return status;
}

int ApplyMemoryColor(EditPars* p, int handle, const float model[3]) {
  if (!p || !model || handle < 0 || handle >= kHueEntries) return kErrParam;
  if (EditParsValidate(p) != 0 || EditParsUpdateDerived(p) != 0) return kErrParam;
  HueEntry& entry = p->hue[handle];

  // 1. The handle's samples: a hue line over luma and the chroma and
  // lightness shapes p (x - 1) x and (q (x - 1) + 1) x.
  float luma[kLumaBins] = {};
  bool used[kLumaBins] = {};
  CmPoly line;
  CmPolyInit(&line, 1);
  double sCY2 = 0, sLY2 = 0, sY3 = 0, sY4 = 0;
  int bins = 0;
  float firstHue = 0.0f;
  for (int b = 1; b <= 18; ++b) {
    // Unused bins get their centre luma (2b + 1)/40, the middle of b/20..(b + 1)/20; used bins get
    // their measured luma.
    luma[b] = float(2 * b + 1) / 40.0f;
    if (entry.hueBin[b].count <= 0) continue;
    float m[3], hcl[3];
    BinMean(entry.hueBin[b], m);
    const double y = Luma(m);
    luma[b] = float(y);
    used[b] = true;
    CmRgbToHsx(m, 1, hcl);
    if (bins == 0) firstHue = hcl[0];
    // Hue here is in 0..1, so it is unwrapped by ±0.5 against the first bin.
    float d = hcl[0] - firstHue;
    if (d > 0.5f) d -= 1.0f;
    if (d <= -0.5f) d += 1.0f;
    CmPolyAdd(&line, y, firstHue + d);
    sCY2 += hcl[1] * y * y;
    sLY2 += hcl[2] * y * y;
    sY3 += y * y * y;
    sY4 += y * y * y * y;
    ++bins;
  }
  if (bins == 0) return kErrParam;
  // This is the fallback when the line cannot be solved, for example with a single bin: a constant
  // hue.
  double c0 = firstHue, c1 = 0.0;
  if (CmPolySolve(&line) == 0) {
    c0 = line.coef[0];
    c1 = line.coef[1];
  }
  // The shapes take p = Σ C y² / (Σ y⁴ - Σ y³) and q = (Σ L y² - Σ y³) / (Σ y⁴ - Σ y³). When the
  // denominator is near zero, chroma falls to 0 and lightness follows luma (q 1).
  const double denom = sY4 - sY3;
  const double pc = std::fabs(denom) > 1e-12 ? sCY2 / denom : 0.0;
  const double qc = std::fabs(denom) > 1e-12 ? (sLY2 - sY3) / denom : 1.0;

  // 2. and 3. Modelled samples, their targets, and the entry values that
  // carry one onto the other, averaged by sample count.
  double wSum = 0, baseSum = 0, shiftSum = 0, brightSum = 0, satSum = 0;
  bool haveFirstBase = false;
  float firstBase = 0.0f;
  for (int b = 1; b <= 18; ++b) {
    if (!used[b]) continue;
    const float x = luma[b];
    float hcl[3];
    hcl[0] = float(c1 * x + c0);
    // Subtracting the floor wraps the hue line into 0..1.
    hcl[0] -= std::floor(hcl[0]);
    hcl[2] = Clamp01(float((qc * (x - 1.0) + 1.0) * x));
    // Chroma is capped at 2·min(L, 1 - L): 0 at black and white, and up to 1 at L 0.5.
    hcl[1] = ClampF(float(pc * (x - 1.0) * x), 0.0f, 2.0f * std::fmin(hcl[2], 1.0f - hcl[2]));
    float sample[3];
    CmHsxToRgb(hcl, 1, sample);

    float lch[3], target[3];
    WorkingRgbToLch(sample, p, false, lch);
    float targetLch[3];
    // The target is the model colour at the modelled sample's own L*, taken back to working RGB.
    ColorModelAt(model, lch[0], targetLch);
    LchToWorkingRgb(targetLch, p, false, target);

    float hsy[3], tHsy[3];
    CmRgbToHsx(sample, 2, hsy);
    CmRgbToHsx(target, 2, tHsy);
    hsy[0] *= 360.0f;
    const float base = hsy[0];
    // The shift is the shortest signed way from the sample's hue to the target's, in degrees.
    const float shift = SignedDegrees(tHsy[0] * 360.0f - base);
    const float targetChroma = Chroma1(target);
    // Brightness is solved first, with saturation neutral. Saturation is then solved at that
    // brightness, so this order must be kept.
    const float bright = SolveIncreasing(
        [&](float t) {
          float rgb[3];
          EditOnHandle(hsy, shift, t, 0.5f, rgb);
          return Luma(rgb);
        },
        tHsy[2]);
    const float sat = SolveIncreasing(
        [&](float s) {
          float rgb[3];
          EditOnHandle(hsy, shift, bright, s, rgb);
          return Chroma1(rgb);
        },
        targetChroma);
    if (!haveFirstBase) {
      firstBase = base;
      haveFirstBase = true;
    }
    // Entries are averaged weighted by sample count, with base hues unwrapped around the first.
    // wSum is positive because every used bin has a positive count.
    const double w = entry.hueBin[b].count;
    wSum += w;
    baseSum += w * (firstBase + SignedDegrees(base - firstBase));
    shiftSum += w * shift;
    brightSum += w * bright;
    satSum += w * sat;
  }

  // 4. Half of the way, to keep the edit gentle.
  entry.baseHue = WrapDegrees(float(baseSum / wSum));
  entry.hueShift = WrapDegrees(float(shiftSum / wSum) * 0.5f);
  entry.brightness = 0.5f + (float(brightSum / wSum) - 0.5f) * 0.5f;
  entry.saturation = 0.5f + (float(satSum / wSum) - 0.5f) * 0.5f;
  // The moved entry may change place, so the handles are re-sorted by hueId.
  MaintainHueHandles(p, entry.hueId);
  CmScratchRelease();
  return kOk;
}

int RenderModelStrip(const float model[3], const WorkingSpace* ws, ToolImage* im) {
  if (!model || !ws || !im || im->width < 1 || im->height < 1 || (im->depth != 8 && im->depth != 16))
    return kErrParam;
  for (const ToolImagePlane& plane : im->plane)
    if (!plane.base) return kErrParam;
  // The strip runs along the longer side, vertically when square. Lightness goes from 100 at the
  // first row or column to 0 at the last; for example, with 5 steps: 100, 75, 50, 25, 0.
  const bool vertical = im->height >= im->width;
  const int32_t steps = vertical ? im->height : im->width;
  const int32_t across = vertical ? im->width : im->height;
  for (int32_t i = 0; i < steps; ++i) {
    const float lightness = steps > 1 ? 100.0f - 100.0f * float(i) / float(steps - 1) : 100.0f;
    float rgb[3];
    int status = ColorModelToRgb(model, lightness, ws, rgb);
    if (status != 0) return status;
    for (int32_t j = 0; j < across; ++j) {
      const int32_t x = vertical ? j : i, y = vertical ? i : j;
      for (int c = 0; c < 3; ++c) {
        // Byte offsets come from each plane's own steps. 16-bit samples are written with memcpy,
        // so the address need not be aligned.
        auto* at = static_cast<unsigned char*>(im->plane[c].base) + ptrdiff_t(y) * im->plane[c].rowStep +
                   ptrdiff_t(x) * im->plane[c].colStep;
        if (im->depth == 8) {
          *at = uint8_t(Clamp01(rgb[c]) * 255.0f + 0.5f);
        } else {
          const uint16_t v = uint16_t(Clamp01(rgb[c]) * 65535.0f + 0.5f);
          std::memcpy(at, &v, sizeof v);
        }
      }
    }
  }
  return kOk;
}
