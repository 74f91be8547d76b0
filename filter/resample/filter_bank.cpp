// The tent filter bank. The arithmetic is single precision on purpose: the
// integer weights, and so every reduced pixel, depend on its rounding.
#include <cmath>
#include <cstring>

#include "filter/base/guarded_alloc.h"
#include "filter/resample/resample_internal.h"

namespace {

float Tent(float x) {
  const float a = std::fabs(x);
  return a < 1.0f ? 1.0f - a : 0.0f;
}

}  // namespace

int IPMakeFilterBank(IPFilterBank* bank, int inputs, int outputs) {
  if (!bank) return kErrParam;
  std::memset(bank, 0, sizeof *bank);
  if (outputs < 2 || inputs < outputs || inputs > kReduceMaxSide) return kErrParam;

  const float s = float(inputs - 1) / float(outputs - 1);
  int kLow = -1;
  while (Tent(float(kLow) / s) != 0.0f) --kLow;
  // The right reach covers the largest phase offset, 15/16.
  int kHigh = 1;
  while (Tent((float(kHigh - 1) + 0.0625f) / s) != 0.0f) ++kHigh;
  const int taps = kHigh - kLow - 1;

  auto* weights = static_cast<int32_t*>(GuardedAlloc(size_t(kReducePhases) * size_t(taps) * sizeof(int32_t)));
  if (!weights) return kErrMemory;

  for (int p = 0; p < kReducePhases; ++p) {
    int32_t* row = weights + p * taps;
    const float offset = float(p) / 16.0f;
    float sum = 0.0f;
    for (int i = 0; i < taps; ++i) sum += Tent((float(kLow + 1 + i) - offset) / s);
    int32_t total = 0;
    for (int i = 0; i < taps; ++i) {
      const float raw = Tent((float(kLow + 1 + i) - offset) / s);
      row[i] = int32_t(std::floor(65536.0f * raw / sum + 0.5f));
      total += row[i];
    }
    // Rounding leaves a few units over or under; the middle tap takes them
    // so that a flat area stays exactly flat.
    row[taps / 2] += kReduceFullWeight - total;
  }

  bank->taps = taps;
  bank->centre = -kLow - 1;
  bank->weights = weights;
  return kOk;
}

void IPFreeFilterBank(IPFilterBank* bank) {
  if (!bank) return;
  bank->weights = static_cast<int32_t*>(GuardedFree(bank->weights));
  bank->taps = 0;
  bank->centre = 0;
}
