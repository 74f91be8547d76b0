// The three hue-based RGB models the correction tools work in: hue with
// saturation and lightness (0), chroma and lightness (1), and relative
// saturation and luma (2). Model 2 keeps the luma of a colour through any
// change of its saturation.
#include <cmath>

#include "filter/colour/colour_internal.h"

namespace {

// The fully saturated colour of hue h (max 1, min 0).
void SaturatedColour(float h, float c[3]) {
  float six = h * 6.0f;
  int k = int(six);
  if (k < 0) k = 0;
  if (k > 5) k = 5;
  float f = six - float(k);
  switch (k) {
    case 0: c[0] = 1; c[1] = f; c[2] = 0; break;
    case 1: c[0] = 1 - f; c[1] = 1; c[2] = 0; break;
    case 2: c[0] = 0; c[1] = 1; c[2] = f; break;
    case 3: c[0] = 0; c[1] = 1 - f; c[2] = 1; break;
    case 4: c[0] = f; c[1] = 0; c[2] = 1; break;
    default: c[0] = 1; c[1] = 0; c[2] = 1 - f; break;
  }
}

// The colour of hue h and luma y with the largest reachable spread.
void BoundaryColour(float h, float y, float b[3]) {
  float c[3];
  SaturatedColour(h, c);
  float yc = Luma(c);
  if (y >= yc) {
    float w = (y - yc) / (1.0f - yc);
    for (int i = 0; i < 3; ++i) b[i] = c[i] + (1.0f - c[i]) * w;
  } else {
    float s = y / yc;
    for (int i = 0; i < 3; ++i) b[i] = c[i] * s;
  }
}

float WrapUnit(float h) {
  if (!std::isfinite(h)) return 0.0f;
  float w = h - std::floor(h);
  return w >= 1.0f ? 0.0f : w;
}

}  // namespace

int CmRgbToHsx(const float in[3], int model, float out[3]) {
  if (!in || !out || model < 0 || model > 2) return kErrParam;
  float r = Clamp01(in[0]), g = Clamp01(in[1]), b = Clamp01(in[2]);
  float mx, mn;
  int top;  // ties go to red, then green
  if (r >= g && r >= b) {
    top = 0;
    mx = r;
  } else if (g >= b) {
    top = 1;
    mx = g;
  } else {
    top = 2;
    mx = b;
  }
  mn = std::fmin(r, std::fmin(g, b));
  float d = mx - mn;
  float h = 0.0f;
  if (d >= 1e-10f) {
    if (top == 0) {
      h = (g - b) / (6.0f * d);
      if (h < 0.0f) h += 1.0f;
    } else if (top == 1) {
      h = (b - r) / (6.0f * d) + 1.0f / 3.0f;
    } else {
      h = (r - g) / (6.0f * d) + 2.0f / 3.0f;
    }
    if (h >= 1.0f) h -= 1.0f;
  }
  out[0] = h;
  if (model == 0) {
    float sum = mx + mn;
    out[1] = d < 1e-10f ? 0.0f : (sum < 1.0f ? d / sum : d / (2.0f - sum));
    out[2] = 0.5f * sum;
  } else if (model == 1) {
    out[1] = d;
    out[2] = 0.5f * (mx + mn);
  } else {
    float y = 0.299f * r + 0.587f * g + 0.114f * b;
    float bc[3];
    BoundaryColour(h, y, bc);
    float dmax = std::fmax(bc[0], std::fmax(bc[1], bc[2])) - std::fmin(bc[0], std::fmin(bc[1], bc[2]));
    out[1] = dmax < 1e-10f ? 0.0f : std::fmin(d / dmax, 1.0f);
    out[2] = y;
  }
  return kOk;
}

int CmHsxToRgb(const float in[3], int model, float out[3]) {
  if (!in || !out || model < 0 || model > 2) return kErrParam;
  float h = WrapUnit(in[0]);
  float s = Clamp01(in[1]);
  float l = Clamp01(in[2]);
  if (model == 2) {
    float bc[3];
    BoundaryColour(h, l, bc);
    for (int i = 0; i < 3; ++i) out[i] = Clamp01(l + s * (bc[i] - l));
    return kOk;
  }
  float d;
  if (model == 0)
    d = s * (l < 0.5f ? 2.0f * l : 2.0f - 2.0f * l);
  else
    d = std::fmin(s, 2.0f * std::fmin(l, 1.0f - l));
  float mn = l - 0.5f * d;
  float c[3];
  SaturatedColour(h, c);
  for (int i = 0; i < 3; ++i) out[i] = Clamp01(mn + d * c[i]);
  return kOk;
}
