// IPScaleImageDown2: checks the request, then either copies the image (no
// reduction needed) or streams it row by row through the horizontal pass and
// the vertical accumulator. Only two row slices, the filter bank and two
// accumulator rows are held, whatever the image height, and output row k is
// written only after source row k has been read, so source and destination
// may be the same buffer.
#include <algorithm>
#include <cstddef>

#include "filter/resample/resample_internal.h"

namespace {

constexpr int64_t kOne = 65536;  // 1.0 in 16.16

template <typename T>
T* SampleAt(const IPImage* im, int c, int64_t x, int64_t y) {
  return static_cast<T*>(im->planes[c]) + y * im->rowStep + x * im->colStep;
}

template <typename T>
void ReadRow(const IPImage* src, int y, RasSlice* slice) {
  for (int c = 0; c < slice->channels; ++c) {
    const T* in = SampleAt<T>(src, c, 0, y);
    T* out = static_cast<T*>(slice->rows[c]);
    for (int x = 0; x < slice->width; ++x) out[x] = in[std::ptrdiff_t(x) * src->colStep];
  }
}

// Output pixel i takes source pixel (i d + 1/2) >> 16; with d = 1.0 this is
// a plain copy, also in place.
template <typename T>
void CopySampled(const IPImage* src, const IPImage* dst, int w, int h, int64_t d) {
  for (int y = 0; y < h; ++y) {
    const int64_t sy = std::min<int64_t>((y * d + kOne / 2) >> 16, src->height - 1);
    for (int c = 0; c < dst->channels; ++c) {
      const T* in = SampleAt<T>(src, c, 0, sy);
      T* out = SampleAt<T>(dst, c, 0, y);
      for (int x = 0; x < w; ++x) {
        const int64_t sx = std::min<int64_t>((x * d + kOne / 2) >> 16, src->width - 1);
        out[std::ptrdiff_t(x) * dst->colStep] = in[sx * src->colStep];
      }
    }
  }
}

struct Reduction {
  RasSlice source{};
  RasSlice reduced{};
  IPFilterBank bank{};
  IPRowAccumulator acc{};
  ~Reduction() {
    IPAccFree(&acc);
    IPFreeFilterBank(&bank);
    RasFreeSl(&reduced);
    RasFreeSl(&source);
  }
};

template <typename T>
int ReduceFiltered(const IPImage* src, const IPImage* dst, int w, int h, int64_t d, int bankInputs,
                   int bankOutputs) {
  constexpr int maxValue = sizeof(T) == 1 ? 255 : 65535;
  // 16-bit rows carry half weights (full weight 32768), which keeps every
  // vertical sum within 32 bits. The sums here are 64-bit, but the halving
  // stays: it rounds, and previews must not change with the sum's width.
  constexpr int shift = sizeof(T) == 1 ? 0 : 1;
  constexpr int32_t fullWeight = kReduceFullWeight >> shift;

  Reduction r;
  int status = IPMakeFilterBank(&r.bank, bankInputs, bankOutputs);
  if (status == kOk) status = RasMakeSl(&r.source, src->width, src->channels, maxValue);
  if (status == kOk) status = RasMakeSl(&r.reduced, w, src->channels, maxValue);
  if (status == kOk) status = IPAccCreate(&r.acc, w, src->channels);
  if (status != kOk) return status;

  const int n = r.bank.taps;
  const int centre = r.bank.centre;
  const int32_t* edge = IPBankRow(&r.bank, 0);
  IPRowAccumulator& acc = r.acc;
  acc.position[acc.current] = 0;
  acc.position[acc.current ^ 1] = d;

  const int lastRow = src->height - 1;
  int written = 0;
  for (int y = 0; y <= lastRow && written < h; ++y) {
    ReadRow<T>(src, y, &r.source);
    IPReduceRow(&r.source, &r.reduced, &r.bank, d);

    if (y == 0)  // the top edge repeats row 0
      for (int i = 0; i < centre; ++i) IPAccAdd(&acc, 0, &r.reduced, edge[i] >> shift);
    for (int slot = 0; slot < 2; ++slot) {
      const int64_t p = acc.position[(acc.current + slot) & 1];
      const int64_t index = y + centre - (p >> 16);
      if (index < 0 || index >= n) continue;
      const int32_t weight = IPBankRow(&r.bank, int((p >> 12) & 15))[index] >> shift;
      IPAccAdd(&acc, slot, &r.reduced, weight);
    }
    if (y == lastRow)  // the bottom edge repeats the last row, up to full weight
      for (int i = 0; i < centre; ++i) {
        const int64_t room = std::max<int64_t>(fullWeight - acc.weight[acc.current], 0);
        IPAccAdd(&acc, 0, &r.reduced, int32_t(std::clamp<int64_t>(edge[i] >> shift, 0, room)));
      }

    const int64_t p = acc.position[acc.current];
    if ((int64_t(y) + 1) * kOne >= p + d || y == lastRow) {
      void* rowStart[kReduceMaxChannels] = {};
      for (int c = 0; c < dst->channels; ++c) rowStart[c] = SampleAt<T>(dst, c, 0, written);
      IPAccEmit(&acc, rowStart, dst->colStep, int(sizeof(T)), maxValue, d);
      ++written;
    }
  }
  // Only reachable with a bank that does not cover the image: the rows left
  // get what they received rather than stale memory.
  while (written < h) {
    void* rowStart[kReduceMaxChannels] = {};
    for (int c = 0; c < dst->channels; ++c) rowStart[c] = SampleAt<T>(dst, c, 0, written);
    IPAccEmit(&acc, rowStart, dst->colStep, int(sizeof(T)), maxValue, d);
    ++written;
  }
  return kOk;
}

bool PlanesGiven(const IPImage* im) {
  for (int c = 0; c < im->channels; ++c)
    if (!im->planes[c]) return false;
  return true;
}

int CheckRequest(const IPImage* src, const IPImage* dst, const int* outWidth, const int* outHeight) {
  if (!src || !dst || !outWidth || !outHeight) return kErrParam;
  if (dst->width < 2 || dst->height < 2 || (dst->depth != 1 && dst->depth != 2)) return kErrParam;
  if (src->channels != dst->channels || src->colorType != dst->colorType) return kErrParam;
  if (dst->channels != 1 && dst->channels != 3 && dst->channels != 4) return kErrParam;
  // The sample sizes must agree: 16-bit samples read as bytes would give a
  // scrambled picture, 8-bit ones read as words would run past the buffer.
  if ((dst->depth == 2) != (src->depth == 2)) return kErrParam;
  if (src->width < 1 || src->height < 1 || src->width > kReduceMaxSide || src->height > kReduceMaxSide)
    return kErrParam;
  if (!PlanesGiven(src) || !PlanesGiven(dst)) return kErrParam;
  return kOk;
}

}  // namespace

int IPScaleImageDown2(const IPImage* source, const IPImage* destination, int* outWidth, int* outHeight) {
  int status = CheckRequest(source, destination, outWidth, outHeight);
  if (status != kOk) return status;
  int w = 0, h = 0;
  status = IPReducedSize(source->width, source->height, destination->width, destination->height, &w, &h);
  if (status != kOk) return status;

  const int64_t W = source->width, H = source->height;
  const int64_t dx = ((W - 1) << 16) / (w - 1);
  const int64_t dy = ((H - 1) << 16) / (h - 1);
  const int64_t d = std::min(dx, dy);
  const bool wide = dx <= dy;  // the axis whose ratio sets the scale builds the bank
  const bool words = destination->depth == 2;

  if (d == kOne) {
    if (words)
      CopySampled<uint16_t>(source, destination, w, h, d);
    else
      CopySampled<uint8_t>(source, destination, w, h, d);
  } else {
    const int inputs = wide ? source->width : source->height;
    const int outputs = wide ? w : h;
    status = words ? ReduceFiltered<uint16_t>(source, destination, w, h, d, inputs, outputs)
                   : ReduceFiltered<uint8_t>(source, destination, w, h, d, inputs, outputs);
    if (status != kOk) return status;
  }
  *outWidth = w;
  *outHeight = h;
  return kOk;
}
