// The correction chain: one working-space colour through the tools selected
// by a mask, in the fixed order linear, colour balance, black/grey/white
// point, brightness, contrast, shadow, highlight, saturation, hue-selective
// edit and toning.
#include <climits>
#include <cmath>

#include "filter/colour/colour_internal.h"
#include "filter/colour/tool_internal.h"

namespace {

// Balance is in use once any luma bin holds a sample from AddNeutralColor.
bool BalanceInUse(const EditPars* p) {
  for (const LumaBin& bin : p->balBin)
    if (bin.count > 0) return true;
  return false;
}

float Curve(const float* table, float x) {
  float y;
  CmTableEval(x, table, kCurveSize, &y);
  return y;
}

// Piecewise linear: b maps to 0, g to 0.5, w to 1. With b 0.1, g 0.4, w 0.9: x 0.25 gives 0.25,
// and x 0.65 gives 0.75. A zero-width segment steps to 0, 0.5 or 1.
float Points(float x, float b, float g, float w) {
  float y;
  if (x < g) {
    const float d = g - b;
    y = d != 0.0f ? 0.5f * (x - b) / d : 0.0f;
  } else {
    const float d = w - g;
    y = d != 0.0f ? 0.5f + 0.5f * (x - g) / d : (x > g ? 1.0f : 0.5f);
  }
  return Clamp01(y);
}

// s = 0.5 is neutral. Below it the saturation is scaled by 2s (0.25 halves it); above it the
// scaled saturation is capped at 2 × min(third component, 1 - third component).
void Saturate(float s, float rgb[3]) {
  float hsx[3];
  if (s < 0.5f) {
    CmRgbToHsx(rgb, 2, hsx);
    hsx[1] *= 2.0f * s;
    CmHsxToRgb(hsx, 2, rgb);
  } else if (s > 0.5f) {
    CmRgbToHsx(rgb, 1, hsx);
    const float limit = 2.0f * std::fmin(hsx[2], 1.0f - hsx[2]);
    hsx[1] = ClampF(hsx[1] * 2.0f * s, 0.0f, limit);
    CmHsxToRgb(hsx, 1, rgb);
  }
}

}  // namespace

bool HueEditNeutral(const EditPars* p) {
  for (const HueEntry& e : p->hue)
    if (e.hueShift != 0.0f || e.brightness != 0.5f || e.saturation != 0.5f) return false;
  return true;
}

void HueSelectiveEdit(const EditPars* p, float hsy[3]) {
  if (HueEditNeutral(p)) return;
  float weight[kHueEntries] = {};
  // Hues are compared in rounded tenths of a degree, so 3600 is one turn.
  const long hue10 = long(std::floor(10.0f * hsy[0] + 0.5f));
  bool found = false;
  for (int i = 0; i < kHueEntries && !found; ++i) {
    const int j = (i + 1) % kHueEntries;
    const long bi = long(std::floor(10.0f * p->hue[i].baseHue + 0.5f));
    long bj = long(std::floor(10.0f * p->hue[j].baseHue + 0.5f));
    long h = hue10;
    // A handle pair that wraps past 360 degrees is unrolled. With bi 3300, bj 300 and a hue of
    // 100, bj becomes 3900 and h becomes 3700, so t = 400/600: j gets 0.667 and i gets 0.333.
    if (bj < bi) {
      if (h < bj) h += 3600;
      bj += 3600;
    }
    if (bi <= h && h <= bj) {
      // Equal handles give t = 0, so all the weight goes to i. The loop stops at the first
      // interval that holds the hue.
      const float t = bj > bi ? float(h - bi) / float(bj - bi) : 0.0f;
      weight[j] += t;
      weight[i] += 1.0f - t;
      found = true;
    }
  }
  // Handles out of cyclic order cover no interval: leave the colour alone
  // rather than pulling it towards zero weights.
  if (!found) return;
  float d = 0.0f, t = 0.0f, s = 0.0f;
  for (int i = 0; i < kHueEntries; ++i) {
    d += weight[i] * SignedDegrees(p->hue[i].hueShift);
    t += weight[i] * p->hue[i].brightness;
    s += weight[i] * p->hue[i].saturation;
  }
  const float S = hsy[1];
  hsy[0] = WrapDegrees(hsy[0] + d);
  // The brightness change is scaled by the original saturation S, so greys (S = 0) keep their
  // value.
  hsy[2] = ToolBias(hsy[2], 0.5f + S * (t - 0.5f));
  if (s < 0.5f)
    hsy[1] = S * 2.0f * s;
  else if (s > 0.5f)
    hsy[1] = ToolBias(S, s);
}

// Groups whose parameters are at their neutral values are cleared, so later steps skip them. Only
// the low 16 bits are kept. The hue group is dropped only when both toning and the hue edit are
// neutral.
uint32_t TrimToolMask(const EditPars* p, uint32_t mask) {
  if (!p) return 0;
  mask &= 0xFFFF;
  if (p->linear == 0) mask &= ~uint32_t(kGroupLinear);
  if (!BalanceInUse(p)) mask &= ~uint32_t(kGroupBalance);
  if (p->blackPoint == 0.0f) mask &= ~uint32_t(kGroupBlack);
  if (p->grayPoint == 0.5f) mask &= ~uint32_t(kGroupGray);
  if (p->whitePoint == 1.0f) mask &= ~uint32_t(kGroupWhite);
  if (p->brightness == 0.5f) mask &= ~uint32_t(kGroupBrightness);
  if (p->shadow == 0.5f) mask &= ~uint32_t(kGroupShadow);
  if (p->highlight == 0.5f) mask &= ~uint32_t(kGroupHighlight);
  if (p->contrast == 0.5f) mask &= ~uint32_t(kGroupContrast);
  if (p->saturation == 0.5f) mask &= ~uint32_t(kGroupSaturation);
  if (p->toneRGB[0] == 0.5f && p->toneRGB[1] == 0.5f && p->toneRGB[2] == 0.5f && HueEditNeutral(p))
    mask &= ~uint32_t(kGroupHueAll);
  return mask;
}

void ApplyCorrectionValidated(EditPars* p, uint32_t mask, const float in[3], float out[3]) {
  EditParsUpdateDerived(p);
  // Inputs are clamped to [0, 1] before any tool runs.
  float c[3] = {Clamp01(in[0]), Clamp01(in[1]), Clamp01(in[2])};
  auto finish = [&] {
    for (int i = 0; i < 3; ++i) out[i] = c[i];
  };
  if ((mask & kGroupLinear) && p->linear) {
    for (float& v : c) v = Curve(p->gammaTable, v);
    // AddNeutralColor passes exactly kGroupLinear, so the result is returned right after the
    // linear stage.
    if (mask == kGroupLinear) return finish();
  }
  if (mask & kGroupBalance) {
    RefreshBalanceCurves(p, false);
    for (int i = 0; i < 3; ++i) c[i] = Curve(p->balanceTable[i], c[i]);
    if (mask == 0x0002 || mask == 0x0003) return finish();
  }
  if (mask & (kGroupBlack | kGroupGray | kGroupWhite)) {
    const float b = (mask & kGroupBlack) ? p->blackPoint : 0.0f;
    const float w = (mask & kGroupWhite) ? p->whitePoint : 1.0f;
    // The grey point is a fraction of the span from b to w: b 0.1, w 0.9 and grayPoint 0.5 give g
    // 0.5.
    const float g = b + ((mask & kGroupGray) ? p->grayPoint : 0.5f) * (w - b);
    for (float& v : c) v = Points(v, b, g, w);
  }
  if (mask & kGroupBrightness)
    for (float& v : c) v = ToolBias(v, p->brightness);
  if ((mask & kGroupContrast) && p->contrast != 0.5f)
    for (float& v : c) v = ToolGain(v, p->contrast);
  // The shadow and highlight curves are refreshed only when one of them is used.
  if (mask & (kGroupShadow | kGroupHighlight)) RefreshShadowHighlight(p);
  if (mask & kGroupShadow)
    for (float& v : c) v = Curve(p->shadowCurve, v);
  if (mask & kGroupHighlight)
    for (float& v : c) v = Curve(p->highlightCurve, v);
  if (mask & kGroupSaturation) Saturate(p->saturation, c);
  if (mask & kGroupHueAll) {
    float hsy[3];
    // The hue is turned into degrees for HueSelectiveEdit, then back into a fraction before
    // converting to RGB.
    CmRgbToHsx(c, 2, hsy);
    hsy[0] *= 360.0f;
    HueSelectiveEdit(p, hsy);
    hsy[0] /= 360.0f;
    CmHsxToRgb(hsy, 2, c);
    RefreshToneCurves(p);
    for (int i = 0; i < 3; ++i) c[i] = Curve(p->toneCurve[i], c[i]);
  }
  finish();
}

int ApplyCorrection(EditPars* p, uint32_t mask, const float in[3], float out[3]) {
  if (!p || !in || !out) return kErrParam;
  // The scratch is released on both the failure path and the success path.
  if (EditParsValidate(p) != 0 || EditParsUpdateDerived(p) != 0) {
    CmScratchRelease();
    return kErrParam;
  }
  ApplyCorrectionValidated(p, mask, in, out);
  CmScratchRelease();
  return kOk;
}

int AddNeutralColor(EditPars* p, const float rgb[3]) {
  if (!p || !rgb) return kErrParam;
  float c[3];
  int status = ApplyCorrection(p, kGroupLinear, rgb, c);
  if (status != 0) return status;
  // The sample is taken after the linear stage only and filed by its luma. The count stops at
  // INT32_MAX, and clearing balanceTablesValid marks the balance tables as no longer matching the
  // bins.
  LumaBin& bin = p->balBin[LumaBinIndex(Luma(c))];
  for (int i = 0; i < 3; ++i) bin.sum[i] += c[i];
  if (bin.count < INT32_MAX) ++bin.count;
  p->balanceTablesValid = 0;
  return kOk;
}
