// Horizontal pass: one source row into one reduced row. Inner pixels take
// the phase row of their 16.16 centre; the first and the last pixel use the
// phase-0 row mirrored about the image edge's pixel, so the edges are not
// darkened by samples that do not exist.
#include <algorithm>

#include "filter/resample/resample_internal.h"

namespace {

template <typename T>
T Narrow(int64_t sum, int64_t maxValue) {
  // Weights are non-negative in practice; the limit only guards a bank whose
  // rounding fix made a weight negative.
  const int64_t v = (sum + 32768) >> 16;
  return T(std::clamp<int64_t>(v, 0, maxValue));
}

template <typename T>
void ReduceChannel(const T* in, int inWidth, T* out, int outWidth, const IPFilterBank* bank, int64_t d) {
  const int64_t maxValue = sizeof(T) == 1 ? 255 : 65535;
  const int n = bank->taps;
  const int centre = bank->centre;
  const int last = inWidth - 1;
  const int32_t* w0 = IPBankRow(bank, 0);

  int64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += int64_t(w0[i]) * in[i < centre ? 0 : std::min(i - centre, last)];
  out[0] = Narrow<T>(sum, maxValue);

  for (int j = 1; j < outWidth - 1; ++j) {
    const int64_t x = int64_t(j) * d;
    const int32_t* w = IPBankRow(bank, int((x >> 12) & 15));
    const int64_t start = (x >> 16) - centre;
    sum = 0;
    if (start >= 0 && start + n <= inWidth) {
      const T* src = in + start;
      for (int i = 0; i < n; ++i) sum += int64_t(w[i]) * src[i];
    } else {
      for (int i = 0; i < n; ++i) sum += int64_t(w[i]) * in[std::clamp<int64_t>(start + i, 0, last)];
    }
    out[j] = Narrow<T>(sum, maxValue);
  }

  sum = 0;
  for (int i = 0; i < n; ++i) sum += int64_t(w0[i]) * in[i < centre ? last : std::max(last - (i - centre), 0)];
  out[outWidth - 1] = Narrow<T>(sum, maxValue);
}

}  // namespace

void IPReduceRow(const RasSlice* src, RasSlice* dst, const IPFilterBank* bank, int64_t d) {
  for (int c = 0; c < src->channels; ++c) {
    if (src->bytesPerSample == 1)
      ReduceChannel(static_cast<const uint8_t*>(src->rows[c]), src->width, static_cast<uint8_t*>(dst->rows[c]),
                    dst->width, bank, d);
    else
      ReduceChannel(static_cast<const uint16_t*>(src->rows[c]), src->width, static_cast<uint16_t*>(dst->rows[c]),
                    dst->width, bank, d);
  }
}
