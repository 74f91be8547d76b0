// A plain, table-free evaluation of a circuit straight from its samples and
// node values, and a maker of random circuits, so the kernels can be checked
// value for value against the arithmetic they must reproduce.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "filter/colour/circuit/circuit.h"

// Lets unique_ptr release circuits through CCFree.
struct CircuitDeleter {
  void operator()(ColorCircuit* cc) const { CCFree(cc); }
};
using CircuitPtr = std::unique_ptr<ColorCircuit, CircuitDeleter>;

// What a circuit is made of, independent of its tables.
struct RefCircuit {
  int nIn = 3, nOut = 3, hasGrid = 1, precision = 1, inDepth = 1, outDepth = 1;
  std::vector<uint32_t> samples[4];  // grid circuits with nIn > 1
  // Grid data is node-major with nOut values per node. Curve data is channel-major, with Entries()
  // values per channel.
  std::vector<uint32_t> data;        // in the circuit's layout
  int outLow[4] = {0, 0, 0, 0}, outHigh[4] = {255, 255, 255, 255};

  int Full() const { return precision == 2 ? 65535 : 255; }
  bool Interpolates() const { return hasGrid && nIn > 1; }
  // Curves and one-input grids hold a full table per channel (256 or 65536 entries). Multi-input
  // grids hold the product of the sample counts, e.g. 5 * 7 * 9 = 315.
  long Entries() const {
    if (!Interpolates()) return precision == 2 ? 65536 : 256;
    long e = 1;
    for (int c = 0; c < nIn; ++c) e *= long(samples[c].size());
    return e;
  }
};

// Rounded 8-to-16-bit widening: 128 gives 32896, which is 128 * 257, and 255 gives 65535.
inline uint32_t RefTo16(uint32_t v) { return (v * 65535u + 127u) / 255u; }
inline uint32_t RefTo8(uint32_t v) { return std::min(255u, (v * 255u + 32767u) / 65535u); }
// Maps 0..full linearly onto outLow..outHigh with rounding, falling when the range is reversed.
// For 8-bit, lo 25, hi 219, i 255 gives 55972 / 255, which is 219.
inline uint32_t RefOutMap(const RefCircuit& r, int k, uint32_t i) {
  const int64_t lo = r.outLow[k], hi = r.outHigh[k];
  int64_t v = r.outDepth == 1 ? (lo * 255 + int64_t(i) * (hi - lo) + 127) / 255
                              : (lo * 65535 + int64_t(i) * (hi - lo) + 32767) / 65535;
  const int64_t full = r.outDepth == 1 ? 255 : 65535;
  return uint32_t(std::clamp<int64_t>(v, 0, full));
}

// One pixel: in[c] in the input depth, out[k] in the output depth.
inline void RefEvaluate(const RefCircuit& r, const uint32_t* in, uint32_t* out) {
  if (!r.Interpolates()) {
    const long len = r.Entries();
    for (int k = 0; k < r.nOut; ++k) {
      // A one-input grid reads channel 0 for every output; curves read their own channel.
      uint32_t v = in[r.hasGrid ? 0 : k];
      uint32_t idx = r.inDepth == r.precision ? v : r.inDepth == 2 ? RefTo8(v) : RefTo16(v);
      uint32_t c = r.hasGrid ? r.data[size_t(idx) * r.nOut + k] : r.data[size_t(k) * len + idx];
      uint32_t o = r.outDepth == r.precision ? c : r.outDepth == 2 ? RefTo16(c) : RefTo8(c);
      out[k] = RefOutMap(r, k, o);
    }
    return;
  }
  int64_t stride[4];
  stride[0] = r.nOut;
  // Channel 0 varies fastest after the nOut values: sizes 5, 7, 9 with nOut 3 give strides 3, 15,
  // 105.
  for (int c = 1; c < r.nIn; ++c) stride[c] = stride[c - 1] * int64_t(r.samples[c - 1].size());
  int64_t base = 0;
  uint32_t f[4];
  for (int c = 0; c < r.nIn; ++c) {
    // Inputs and samples are both brought to 16 bits, so the cell search works in one scale.
    const uint32_t h = r.inDepth == 1 ? RefTo16(in[c]) : in[c];
    const auto& s = r.samples[c];
    const int n = int(s.size());
    auto S = [&](int j) { return r.precision == 1 ? RefTo16(s[j]) : s[j]; };
    int j = 0;
    while (j < n - 2 && S(j + 1) <= h) ++j;
    const uint32_t span = S(j + 1) - S(j);
    // The fraction is in units of 1/32768 and fits in 32 bits. With samples 0 and 65535, h = 32896
    // gives 16448.
    f[c] = ((h - S(j)) * 32768u + span / 2) / span;
    base += j * stride[c];
  }
  int ord[4] = {0, 1, 2, 3};
  // A stable sort keeps the lower channel first on a tie. From base, each step then adds the
  // stride of the next channel in falling-fraction order.
  std::stable_sort(ord, ord + r.nIn, [&](int a, int b) { return f[a] > f[b]; });
  int64_t corner[5];
  uint32_t w[5];
  corner[0] = base;
  for (int j = 0; j < r.nIn; ++j) corner[j + 1] = corner[j] + stride[ord[j]];
  // The weights are differences of sorted fractions and sum to 32768. Fractions 20000, 5000, 12000
  // give 12768, 8000, 7000, 5000.
  w[0] = 32768u - f[ord[0]];
  for (int j = 1; j < r.nIn; ++j) w[j] = f[ord[j - 1]] - f[ord[j]];
  w[r.nIn] = f[ord[r.nIn - 1]];
  int shift;
  uint64_t rnd;
  // The shift brings the sum of 15-bit weights times node values down to the output depth.
  if (r.precision == 1)
    shift = r.outDepth == 1 ? 15 : 7, rnd = r.outDepth == 1 ? 16384 : 127;
  else
    shift = r.outDepth == 1 ? 23 : 15, rnd = r.outDepth == 1 ? 0 : 16384;
  for (int k = 0; k < r.nOut; ++k) {
    uint64_t sum = rnd;
    for (int j = 0; j <= r.nIn; ++j) sum += uint64_t(w[j]) * r.data[size_t(corner[j] + k)];
    const uint32_t v = uint32_t(sum >> shift);
    // Full-range 16-bit outputs skip the range map.
    const bool direct = r.outDepth == 2 && r.outLow[k] == 0 && r.outHigh[k] == 65535;
    out[k] = direct ? v : RefOutMap(r, k, v);
  }
}

// Random strictly rising samples from 0 to full.
inline std::vector<uint32_t> RandomSamples(std::mt19937& rng, int n, int full) {
  // Endpoints come first, then distinct interior values. n must not exceed full + 1, or the loop
  // never ends.
  std::vector<uint32_t> s{0, uint32_t(full)};
  std::uniform_int_distribution<int> pos(1, full - 1);
  while (int(s.size()) < n) {
    uint32_t v = uint32_t(pos(rng));
    if (std::find(s.begin(), s.end(), v) == s.end()) s.push_back(v);
  }
  std::sort(s.begin(), s.end());
  return s;
}

// Builds the circuit described by r through the public construction calls.
inline int BuildCircuit(const RefCircuit& r, int inSpace, int outSpace, ColorCircuit** out) {
  // The order is shape, samples, node values, depths, then ranges. owner frees the circuit on any
  // failure, and it is released only once every call succeeds.
  ColorCircuit* cc = nullptr;
  int status = CCInit(&cc, r.nIn, r.nOut, inSpace, outSpace, r.hasGrid, 2, r.precision);
  if (status) return status;
  CircuitPtr owner(cc);
  for (int c = 0; c < r.nIn; ++c) {
    std::vector<uint16_t> s(r.samples[c].begin(), r.samples[c].end());
    if ((status = CCSetChanSamples(cc, c, int(s.size()), s.empty() ? nullptr : s.data()))) return status;
  }
  const long entries = r.Entries();
  std::vector<uint16_t> v(size_t(r.nOut));
  for (long e = 0; e < entries; ++e) {
    for (int k = 0; k < r.nOut; ++k)
      v[size_t(k)] = uint16_t(r.hasGrid ? r.data[size_t(e) * r.nOut + k] : r.data[size_t(k) * entries + e]);
    if ((status = CCSetDataTableValue(cc, e, v.data()))) return status;
  }
  if ((status = CCSetPhysicalDataPath(cc, kCCSideIn, r.inDepth)) ||
      (status = CCSetPhysicalDataPath(cc, kCCSideOut, r.outDepth)))
    return status;
  for (int k = 0; k < r.nOut; ++k)
    if ((status = CCSetChanRange(cc, kCCSideOut, k, r.outLow[k], r.outHigh[k]))) return status;
  *out = owner.release();
  return 0;
}

inline int SpaceFor(int channels) { return channels == 1 ? 5 : channels == 4 ? 4 : 1; }

// A random circuit of the given shape; narrow output ranges on some channels.
inline RefCircuit RandomCircuit(std::mt19937& rng, int nIn, int nOut, int hasGrid, int precision, int inDepth,
                                int outDepth, bool narrowRanges) {
  RefCircuit r;
  r.nIn = nIn, r.nOut = nOut, r.hasGrid = hasGrid, r.precision = precision;
  r.inDepth = inDepth, r.outDepth = outDepth;
  // Four-input grids stay at 2 to 6 samples per channel, at most 1296 nodes.
  std::uniform_int_distribution<int> size(2, nIn == 4 ? 6 : 12);
  if (r.Interpolates())
    for (int c = 0; c < nIn; ++c) r.samples[c] = RandomSamples(rng, size(rng), r.Full());
  std::uniform_int_distribution<uint32_t> value(0, uint32_t(r.Full()));
  r.data.resize(size_t(r.Entries()) * size_t(nOut));
  for (auto& d : r.data) d = value(rng);
  const int outFull = outDepth == 2 ? 65535 : 255;
  for (int k = 0; k < nOut; ++k) {
    r.outLow[k] = 0, r.outHigh[k] = outFull;
    // For 8-bit output, channel 1 maps onto 25..219.
    if (narrowRanges && k == 1) r.outLow[k] = outFull / 10, r.outHigh[k] = outFull - outFull / 7;
    if (narrowRanges && k == 2) r.outLow[k] = outFull - 3, r.outHigh[k] = 5;  // reversed
  }
  return r;
}
