// Building blocks of the image reduction: row slices, the filter bank with
// its 16 sub-pixel phases, the horizontal pass and the vertical accumulator.
// Everything lives in guarded heap blocks; every Make/Create has a Free that
// accepts a record that was never filled or only partly filled.
#pragma once

#include <cstdint>

#include "filter/resample/resample.h"

constexpr int kReducePhases = 16;
constexpr int32_t kReduceFullWeight = 65536;

// One row per channel, width samples each: 8-bit when maxValue < 256,
// otherwise 16-bit.
struct RasSlice {
  int width;
  int channels;
  int bytesPerSample;
  void* rows[kReduceMaxChannels];
};

// 0, kErrParam for a bad width / channel count, kErrMemory when a buffer cannot be had
// (the buffers already allocated are freed again).
int RasMakeSl(RasSlice* slice, int width, int channels, int maxValue);
void RasFreeSl(RasSlice* slice);

// Tent filter weights for a reduction from n source to m output samples:
// taps integer distances around the centre tap, one row per phase p/16, each
// row summing to exactly 65536.
struct IPFilterBank {
  int taps;
  int centre;        // index of the tap at distance 0
  int32_t* weights;  // kReducePhases rows of taps weights
};

inline const int32_t* IPBankRow(const IPFilterBank* bank, int phase) {
  return bank->weights + phase * bank->taps;
}

// 0, kErrParam unless 2 <= outputs <= inputs (and inputs within kReduceMaxSide), kErrMemory.
int IPMakeFilterBank(IPFilterBank* bank, int inputs, int outputs);
void IPFreeFilterBank(IPFilterBank* bank);

// Reduces src (source width) into dst (output width) with step d (16.16).
// Both slices have the same channel count and sample size.
void IPReduceRow(const RasSlice* src, RasSlice* dst, const IPFilterBank* bank, int64_t d);

// Vertical sums of two output rows: the one being completed and the next.
struct IPRowAccumulator {
  int width;
  int channels;
  int current;            // which of the two slots is the current row
  // 64-bit so that no weight a bank can hold makes a sum wrap around.
  int64_t* sums[2];       // channels * width sums per slot, channel-major
  int64_t weight[2];      // weight accumulated in each slot
  int64_t position[2];    // 16.16 source position of each slot's row
};

int IPAccCreate(IPRowAccumulator* acc, int width, int channels);
void IPAccFree(IPRowAccumulator* acc);
// Adds row * weight to slot (0 current, 1 next) and counts the weight.
// A weight of 0 leaves the slot untouched.
void IPAccAdd(IPRowAccumulator* acc, int slot, const RasSlice* row, int32_t weight);
// Writes the current row, rounded to nearest and limited to maxValue, to
// the destination row starting at rowStart[c] (samples colStep apart, of
// bytesPerSample bytes); then the next slot becomes current and the emptied
// slot becomes the next row, one step further down.
void IPAccEmit(IPRowAccumulator* acc, void* const* rowStart, int colStep, int bytesPerSample, int maxValue,
               int64_t step);
