// The cached 256-entry curves of the correction tools: bias and gain, the
// shadow and highlight curves, and the polynomial colour-balance and tone
// curves fitted to luminance bins.
#include <cmath>

#include "filter/colour/colour_internal.h"
#include "filter/colour/tool_internal.h"

// Maps 0 to 0 and 1 to 1, and maps x = 0.5 to b. For example, b = 0.25 lifts the denominator to
// 2(1 - x) + 1, pulling values down. Near b = 0 and b = 1 it becomes a step, so 1/b is never taken
// close to zero.
float ToolBias(float x, float b) {
  if (b < 1e-6f) return x >= 1.0f ? 1.0f : 0.0f;
  if (b > 0.999999f) return x <= 0.0f ? 0.0f : 1.0f;
  return x / ((1.0f / b - 2.0f) * (1.0f - x) + 1.0f);
}

// The lower half is bias scaled into 0..0.5, and the upper half is its mirror. As a result, x =
// 0.5 always gives 0.5, and c = 0.5 (bias 0.5) gives the identity.
float ToolGain(float x, float c) {
  if (x < 0.5f) return 0.5f * ToolBias(2.0f * x, 1.0f - c);
  return 1.0f - 0.5f * ToolBias(2.0f - 2.0f * x, 1.0f - c);
}

// Below 0.5 the curve is 0.6667(1.5x)^e. From 0.5 to 0.6667 it blends linearly back to x, and
// above that it is the identity. s = 0.5 gives e = 1, which is about the identity. s = 0 gives e =
// 2, which darkens: at x = 0.4 and s = 0.25 (e = 1.5), y ≈ 0.31. s = 1 gives e = 0.5, which
// lightens.
void BuildShadowCurve(float s, float curve[kCurveSize]) {
  const float e = s < 0.5f ? 2.0f * (1.0f - s) : 1.5f - s;
  for (int k = 0; k < kCurveSize; ++k) {
    float x = float(k) / 255.0f;
    float y;
    if (x < 0.5f) {
      y = 0.6667f * std::pow(1.5f * x, e);
    } else if (x <= 0.6667f) {
      float m = 0.6667f * std::pow(1.5f * x, e);
      y = m + (x - m) * (x - 0.5f) / 0.1667f;
    } else {
      y = x;
    }
    curve[k] = y;
  }
}

// This is the shadow curve mirrored through z = 1 - x, acting on the bright end. e = 1 at h = 0.5,
// 0.5 at h = 0 and 2 at h = 1.
void BuildHighlightCurve(float h, float curve[kCurveSize]) {
  const float e = h < 0.5f ? h + 0.5f : 2.0f * h;
  for (int k = 0; k < kCurveSize; ++k) {
    float z = 1.0f - float(k) / 255.0f;
    float y;
    if (z < 0.5f) {
      y = 1.0f - 0.6667f * std::pow(1.5f * z, e);
    } else if (z > 0.6667f) {
      y = 1.0f - z;
    } else {
      float m = 0.6667f * std::pow(1.5f * z, e);
      y = 1.0f - (m + (z - m) * (z - 0.5f) / 0.1667f);
    }
    curve[k] = y;
  }
}

namespace {

// Bin i's point is added to the fit several times. Bins 0..9 are added 1..10 times, and each bin
// from 10 on is added 20 - i times, so middle bins count most. If the solve fails, the curve is
// left untouched and false is returned. Otherwise every sample is held in 0.01x..0.01x + 0.99.
// increasing is true only when each sample is strictly above the previous one.
bool FitChannel(const float mean[kLumaBins][3], const float target[kLumaBins][3], int channel, int degree,
                float curve[kCurveSize], bool* increasing) {
  CmPoly poly;
  CmPolyInit(&poly, degree);
  for (int i = 0; i < kLumaBins; ++i) {
    const int weight = i < 10 ? i + 1 : 20 - i;
    for (int w = 0; w < weight; ++w) CmPolyAdd(&poly, mean[i][channel], target[i][channel]);
  }
  if (CmPolySolve(&poly) != 0) return false;
  *increasing = true;
  for (int k = 0; k < kCurveSize; ++k) {
    const float x = float(k) / 255.0f;
    float y;
    CmPolyEval(&poly, x, &y);
    y = ClampF(y, 0.01f * x, 0.01f * x + 0.99f);
    curve[k] = y;
    if (k > 0 && !(curve[k] > curve[k - 1])) *increasing = false;
  }
  return true;
}

}  // namespace

// The end bins are made present before the scans, so the lo and hi loops always stop inside the
// array. An empty interior bin is filled linearly from its nearest present neighbours: with bins 2
// and 5 present, bin 3 gets t = 1/3. For each channel, degrees 5 down to 2 are tried. The first
// strictly increasing fit is kept; degree 2 is accepted as it is. If no fit solves, the channel
// falls back to the identity.
void FitBinCurves(float mean[kLumaBins][3], float target[kLumaBins][3], bool present[kLumaBins],
                  float curves[3][kCurveSize]) {
  if (!present[0]) {
    for (int c = 0; c < 3; ++c) mean[0][c] = target[0][c] = 0.0f;
    present[0] = true;
  }
  if (!present[kLumaBins - 1]) {
    for (int c = 0; c < 3; ++c) mean[kLumaBins - 1][c] = target[kLumaBins - 1][c] = 1.0f;
    present[kLumaBins - 1] = true;
  }
  for (int i = 1; i < kLumaBins - 1; ++i) {
    if (present[i]) continue;
    int lo = i - 1;
    while (!present[lo]) --lo;
    int hi = i + 1;
    while (!present[hi]) ++hi;
    const float t = float(i - lo) / float(hi - lo);
    for (int c = 0; c < 3; ++c) {
      mean[i][c] = mean[lo][c] + t * (mean[hi][c] - mean[lo][c]);
      target[i][c] = target[lo][c] + t * (target[hi][c] - target[lo][c]);
    }
  }
  // Interpolated bins are not marked present: the next empty bin must look
  // past them to the real samples, as the first pass did.
  for (int c = 0; c < 3; ++c) {
    bool done = false;
    for (int degree = 5; degree >= 2 && !done; --degree) {
      bool increasing = false;
      if (!FitChannel(mean, target, c, degree, curves[c], &increasing)) continue;
      done = increasing || degree == 2;
    }
    if (!done)
      for (int k = 0; k < kCurveSize; ++k) curves[c][k] = float(k) / 255.0f;
  }
}

// A first model value below 0.001, or NaN, means no tint, so the target is grey at luma. Otherwise
// the target is the model's colour at lightness 100 x luma, converted with white adaptation.
void BalanceTargetColour(const EditPars* p, float luma, float target[3]) {
  if (!(p->balanceTarget[0] >= 0.001f)) {
    target[0] = target[1] = target[2] = luma;
    return;
  }
  float lch[3];
  ColorModelAt(p->balanceTarget, 100.0f * luma, lch);
  LchToWorkingRgb(lch, p, true, target);
}

// The tables are cached and rebuilt only when invalid or forced. The derived matrices are
// refreshed first, because BalanceTargetColour converts through xyzToRgb. Each bin with samples
// contributes its mean colour and a target at that mean's luma. With no samples at all, the tables
// are the identity.
int RefreshBalanceCurves(EditPars* p, bool force) {
  if (!p) return kErrParam;
  if (p->balanceTablesValid && !force) return kOk;
  int status = EditParsUpdateDerived(p);
  if (status != 0) return status;
  float mean[kLumaBins][3] = {}, target[kLumaBins][3] = {};
  bool present[kLumaBins] = {};
  bool any = false;
  for (int i = 0; i < kLumaBins; ++i) {
    const LumaBin& bin = p->balBin[i];
    if (bin.count <= 0) continue;
    for (int c = 0; c < 3; ++c) mean[i][c] = bin.sum[c] / float(bin.count);
    BalanceTargetColour(p, Luma(mean[i]), target[i]);
    present[i] = any = true;
  }
  if (!any) {
    for (auto& curve : p->balanceTable)
      for (int k = 0; k < kCurveSize; ++k) curve[k] = float(k) / 255.0f;
  } else {
    FitBinCurves(mean, target, present, p->balanceTable);
  }
  p->balanceTablesValid = 1;
  CmScratchRelease();
  return kOk;
}

// toneKey holds the toneRGB the curves were last built for, so an unchanged setting costs nothing;
// the negated tests treat NaN as changed. Grey (0.5, 0.5, 0.5) gives identity curves. Otherwise
// the complement of toneRGB is fitted to its own luma on every channel, so that colour maps to
// grey. Example: toneRGB (0.4, 0.5, 0.6) puts c = (0.6, 0.5, 0.4) in one bin.
void RefreshToneCurves(EditPars* p) {
  bool same = true;
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(p->toneRGB[c] - p->toneKey[c]) < 1e-8f)) same = false;
  if (same) return;
  bool neutral = true;
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(p->toneRGB[c] - 0.5f) < 1e-8f)) neutral = false;
  if (neutral) {
    for (auto& curve : p->toneCurve)
      for (int k = 0; k < kCurveSize; ++k) curve[k] = float(k) / 255.0f;
  } else {
    float mean[kLumaBins][3] = {}, target[kLumaBins][3] = {};
    bool present[kLumaBins] = {};
    const float c[3] = {1.0f - p->toneRGB[0], 1.0f - p->toneRGB[1], 1.0f - p->toneRGB[2]};
    const float y = Luma(c);
    const int bin = LumaBinIndex(y);
    for (int i = 0; i < 3; ++i) {
      mean[bin][i] = c[i];
      target[bin][i] = y;
    }
    present[bin] = true;
    FitBinCurves(mean, target, present, p->toneCurve);
    CmScratchRelease();
  }
  for (int c = 0; c < 3; ++c) p->toneKey[c] = p->toneRGB[c];
}

// Each curve is rebuilt only when its setting differs from the key it was last built for.
void RefreshShadowHighlight(EditPars* p) {
  if (p->shadowKey != p->shadow) {
    BuildShadowCurve(p->shadow, p->shadowCurve);
    p->shadowKey = p->shadow;
  }
  if (p->highlightKey != p->highlight) {
    BuildHighlightCurve(p->highlight, p->highlightCurve);
    p->highlightKey = p->highlight;
  }
}

// The record is validated, and the balance tables are refreshed if stale. Each channel is then
// inverted through its table, stopping at the first failing status.
int InvertBalance(EditPars* p, const float in[3], float out[3]) {
  if (!p || !in || !out) return kErrParam;
  if (EditParsValidate(p) != 0) return kErrParam;
  int status = RefreshBalanceCurves(p, false);
  for (int c = 0; c < 3 && status == 0; ++c) status = CmTableInvert(in[c], p->balanceTable[c], kCurveSize, &out[c]);
  CmScratchRelease();
  return status;
}
