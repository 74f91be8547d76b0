// Helpers shared by the colour engine's source files: log formatting and
// small numeric utilities, on top of the layer extensions see.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include "filter/colour/colour_plugin.h"

void ColourLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline float ClampF(float x, float lo, float hi) {
  if (!(x > lo)) return lo;
  return x > hi ? hi : x;
}
// Wraps degrees into [0, 360); a non-finite angle becomes 0.
inline float WrapDegrees(float h) {
  if (!std::isfinite(h)) return 0.0f;
  float w = std::fmod(h, 360.0f);
  if (w < 0.0f) w += 360.0f;
  if (w >= 360.0f) w = 0.0f;
  return w;
}
// Brings degrees into (-180, 180].
inline float SignedDegrees(float h) {
  float w = WrapDegrees(h);
  return w > 180.0f ? w - 360.0f : w;
}
inline float Luma(const float rgb[3]) { return 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2]; }
inline int LumaBinIndex(float y) {
  float t = 20.0f * y;
  if (!(t > 0.0f)) return 0;
  if (t >= 19.0f) return 19;
  return int(t);
}

// Working-space helpers of the tools (tool_space.cpp).
void ColourWhite5000(float xyz[3]);
// LCh relative to the 5000 K white -> working-space RGB, optionally adapted
// to the space's white first (Bradford), clipped and gamma-encoded.
void LchToWorkingRgb(const float lch[3], const EditPars* editPars, bool adapt, float rgb[3]);
// Working-space RGB -> LCh relative to the 5000 K white (no adaptation).
void WorkingRgbToLch(const float rgb[3], const EditPars* editPars, bool adapt, float lch[3]);
