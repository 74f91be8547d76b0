// The unsharp mask of the row pipeline: a 5 x 5 box mean from running
// column sums, the integer gain formula and the exact division by the
// divisor through a precomputed reciprocal.
#pragma once

#include <cstdint>

#include "filter/colour/circuit/circuit.h"

struct UnsharpParams {
  int depth;        // 1: 8-bit rows, 2: 16-bit rows
  int32_t divisor;  // 25 - amount
  uint64_t weight;  // (amount * S + 12) / 25, S = 2^shift
  int shift;        // 15 for 8-bit rows, 22 for 16-bit rows
  uint64_t round;   // 2^(shift - 1)
  uint64_t magic;   // ceil(2^40 / divisor)
  int32_t low, high;
  // -1: every channel from its own window; 0..3: the correction of that
  // channel goes to all; -2: only channel 0 is sharpened, the rest copied.
  int keyChannel;
};

UnsharpParams UnsharpSetup(int amount, int depth, int32_t low, int32_t high, int keyChannel);

// rows: the five planar rows of the window (rows[2] is the centre), each
// holding `channels` planes of `width` samples. colSum: 2 * width ints.
void UnsharpRow(const UnsharpParams& u, const void* const rows[5], int32_t width, int channels,
                const ChannelRun& dst, int32_t* colSum);

// The formula for one sample, for tests: q the centre, s the window sum.
int32_t UnsharpSample(const UnsharpParams& u, int32_t q, int32_t s);
