// Vertical accumulator: reduced rows are summed, weighted, into the output
// row being completed and the one after it; a finished row is divided by the
// weight it actually received, so rows near the edges keep their level.
#include <cstddef>
#include <cstring>

#include "filter/base/guarded_alloc.h"
#include "filter/resample/resample_internal.h"

namespace {

// Adds each of the width samples times weight into the matching 64-bit sum, so one call folds one
// channel of one reduced row into a slot. For example, sample 200 at weight 16384 adds 3,276,800.
template <typename T>
void AddRow(int64_t* sums, const T* row, int width, int32_t weight) {
  for (int x = 0; x < width; ++x) sums[x] += int64_t(row[x]) * weight;
}

// Turns a sum back into a sample by dividing by the weight the row actually received, rounding by
// adding half the weight, then clamping to [0, maxValue]. It writes at colStep strides so
// interleaved output works. A row that got no weight is written as zeros instead of being divided
// by zero. For example, sum 10000 with weight 3 gives (10000 + 1) / 3 = 3333.
template <typename T>
void StoreRow(const int64_t* sums, int64_t weight, int width, T* out, int colStep, int64_t maxValue) {
  if (weight <= 0) {
    for (int x = 0; x < width; ++x) out[std::ptrdiff_t(x) * colStep] = 0;
    return;
  }
  const int64_t half = weight / 2;
  for (int x = 0; x < width; ++x) {
    const int64_t v = (sums[x] + half) / weight;
    out[std::ptrdiff_t(x) * colStep] = T(v < 0 ? 0 : v > maxValue ? maxValue : v);
  }
}

}  // namespace

int IPAccCreate(IPRowAccumulator* acc, int width, int channels) {
  if (!acc) return kErrParam;
  // The record is cleared before any check, so every early return leaves the sum pointers null and
  // the weights zero.
  std::memset(acc, 0, sizeof *acc);
  if (width < 1 || width > kReduceMaxSide || channels < 1 || channels > kReduceMaxChannels) return kErrParam;
  acc->width = width;
  acc->channels = channels;
  const size_t bytes = size_t(width) * size_t(channels) * sizeof(int64_t);
  for (int64_t*& slot : acc->sums) {
    slot = static_cast<int64_t*>(GuardedAlloc(bytes));
    if (!slot) {
      IPAccFree(acc);
      return kErrMemory;
    }
    std::memset(slot, 0, bytes);
  }
  return kOk;
}

void IPAccFree(IPRowAccumulator* acc) {
  if (!acc) return;
  for (int64_t*& slot : acc->sums) slot = static_cast<int64_t*>(GuardedFree(slot));
}

// Slot 0 is the row being completed and slot 1 the one after it; adding current and masking with 1
// maps either onto the two buffers. Channel sums lie width apart in one buffer. Zero weights are
// skipped, so they never count towards the divisor.
void IPAccAdd(IPRowAccumulator* acc, int slot, const RasSlice* row, int32_t weight) {
  if (weight == 0) return;
  const int index = (acc->current + slot) & 1;
  int64_t* sums = acc->sums[index];
  for (int c = 0; c < acc->channels; ++c, sums += acc->width) {
    if (row->bytesPerSample == 1)
      AddRow(sums, static_cast<const uint8_t*>(row->rows[c]), acc->width, weight);
    else
      AddRow(sums, static_cast<const uint16_t*>(row->rows[c]), acc->width, weight);
  }
  acc->weight[index] += weight;
}

// Writes the current slot through StoreRow, then clears it and hands it on as the new next row.
// Its position is the old next row's position plus step. With positions 0 and d, one emit makes
// slot 1 current at d and gives slot 0 position 2d.
void IPAccEmit(IPRowAccumulator* acc, void* const* rowStart, int colStep, int bytesPerSample, int maxValue,
               int64_t step) {
  const int cur = acc->current;
  int64_t* sums = acc->sums[cur];
  for (int c = 0; c < acc->channels; ++c, sums += acc->width) {
    if (bytesPerSample == 1)
      StoreRow(sums, acc->weight[cur], acc->width, static_cast<uint8_t*>(rowStart[c]), colStep, maxValue);
    else
      StoreRow(sums, acc->weight[cur], acc->width, static_cast<uint16_t*>(rowStart[c]), colStep, maxValue);
  }
  std::memset(acc->sums[cur], 0, size_t(acc->width) * size_t(acc->channels) * sizeof(int64_t));
  acc->weight[cur] = 0;
  // The cleared slot becomes the next row; the old next row is now current.
  const int next = cur ^ 1;
  acc->position[cur] = acc->position[next] + step;
  acc->current = next;
}
