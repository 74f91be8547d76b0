// The grid both benchmark programs use: a smooth, clearly non-linear colour
// correction (saturation, a tone curve and a little channel mixing) sampled
// on 33 evenly spaced nodes per channel, and circuits built from it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "filter/colour/circuit/circuit.h"

constexpr int kBenchGrid = 33;

inline void BenchCorrection(const double in[3], double out[3]) {
  const double y = 0.299 * in[0] + 0.587 * in[1] + 0.114 * in[2];
  const double mix[3][3] = {{0.92, 0.06, 0.02}, {0.03, 0.94, 0.03}, {0.01, 0.07, 0.92}};
  for (int k = 0; k < 3; ++k) {
    double v = mix[k][0] * in[0] + mix[k][1] * in[1] + mix[k][2] * in[2];
    v = y + 1.35 * (v - y);
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    out[k] = std::pow(v, 0.8) * (1.0 - 0.08 * std::sin(3.0 * v));
    out[k] = out[k] < 0 ? 0 : out[k] > 1 ? 1 : out[k];
  }
}

// Node values, 16-bit, channel 0 varying fastest: node (i, j, k) at
// 3 * (i + 33 * (j + 33 * k)).
inline std::vector<uint16_t> BenchGridValues() {
  std::vector<uint16_t> v(size_t(kBenchGrid) * kBenchGrid * kBenchGrid * 3);
  for (int k = 0; k < kBenchGrid; ++k)
    for (int j = 0; j < kBenchGrid; ++j)
      for (int i = 0; i < kBenchGrid; ++i) {
        const double in[3] = {i / 32.0, j / 32.0, k / 32.0};
        double out[3];
        BenchCorrection(in, out);
        for (int c = 0; c < 3; ++c)
          v[(size_t(i) + kBenchGrid * (size_t(j) + kBenchGrid * size_t(k))) * 3 + c] =
              uint16_t(std::floor(out[c] * 65535.0 + 0.5));
      }
  return v;
}

// The grid as a circuit of the given table precision (8-bit tables hold the
// values rounded to 8 bits) and pixel depths.
inline ColorCircuit* BenchGridCircuit(int precision, int inDepth, int outDepth) {
  const std::vector<uint16_t> values = BenchGridValues();
  ColorCircuit* cc = nullptr;
  if (CCInit(&cc, 3, 3, kCCSpaceRgb, kCCSpaceRgb, 1, 2, precision) != 0) return nullptr;
  const double full = precision == 2 ? 65535.0 : 255.0;
  uint16_t s[kBenchGrid];
  for (int i = 0; i < kBenchGrid; ++i) s[i] = uint16_t(std::floor(i * full / 32.0 + 0.5));
  for (int c = 0; c < 3; ++c) CCSetChanSamples(cc, c, kBenchGrid, s);
  for (long e = 0; e < long(values.size() / 3); ++e) {
    uint16_t v[3];
    for (int c = 0; c < 3; ++c)
      v[c] = precision == 2 ? values[size_t(e) * 3 + c] : uint16_t((values[size_t(e) * 3 + c] * 255u + 32767u) / 65535u);
    CCSetDataTableValue(cc, e, v);
  }
  CCSetPhysicalDataPath(cc, kCCSideIn, inDepth);
  CCSetPhysicalDataPath(cc, kCCSideOut, outDepth);
  if (CCValidate(cc) != 0) {
    CCFree(cc);
    return nullptr;
  }
  return cc;
}

// Curves of the same correction's grey response, for the curve kernels.
inline ColorCircuit* BenchCurveCircuit(int precision, int inDepth, int outDepth) {
  ColorCircuit* cc = nullptr;
  if (CCInit(&cc, 3, 3, kCCSpaceRgb, kCCSpaceRgb, 0, 2, precision) != 0) return nullptr;
  for (int c = 0; c < 3; ++c) CCSetChanSamples(cc, c, 0, nullptr);
  const int n = precision == 2 ? 65536 : 256;
  for (int e = 0; e < n; ++e) {
    const double g = e / double(n - 1), in[3] = {g, g * 0.9, g * 0.8};
    double out[3];
    BenchCorrection(in, out);
    uint16_t v[3];
    for (int c = 0; c < 3; ++c) v[c] = uint16_t(std::floor(out[c] * (n - 1) + 0.5));
    CCSetDataTableValue(cc, e, v);
  }
  CCSetPhysicalDataPath(cc, kCCSideIn, inDepth);
  CCSetPhysicalDataPath(cc, kCCSideOut, outDepth);
  return cc;
}
