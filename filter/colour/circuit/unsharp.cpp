// Unsharp mask over a five-row window. Each pixel costs one new column sum
// and a running window sum; the division by (25 - amount) is done with a
// reciprocal that is exact for every numerator the formula can produce.
// The loops are plain integer C++ built twice: for the baseline processor
// and, chosen at run time, for AVX2 (whose 32-bit vector multiply the
// baseline lacks); both builds compute the same integers.
#include "filter/colour/circuit/unsharp.h"

#include "filter/colour/circuit/circuit_internal.h"
#include "platform/sys/cpu_level.h"

// Every helper is inlined into the entry point it serves, so each entry
// point's target decides the instructions of all of its loops.
#define UNSHARP_INLINE [[gnu::always_inline]] inline

namespace {

constexpr int kMagicShift = 40;

// trunc(n / d) for |n| < 2^22 and 1 <= d <= 25, without a divide.
UNSHARP_INLINE int32_t DivTrunc(int32_t n, uint64_t magic) {
  const uint32_t a = n < 0 ? uint32_t(-n) : uint32_t(n);
  const int32_t q = int32_t((uint64_t(a) * magic) >> kMagicShift);
  return n < 0 ? -q : q;
}

UNSHARP_INLINE int32_t Sharpen(const UnsharpParams& u, int32_t q, int32_t s) {
  const int32_t mean = int32_t((uint64_t(uint32_t(s)) * u.weight + u.round) >> u.shift);
  return DivTrunc(25 * q - mean + u.divisor / 2, u.magic);
}

UNSHARP_INLINE int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

template <typename T>
UNSHARP_INLINE void ColumnSums(const T* const plane[5], int32_t width, int32_t* colSum) {
  for (int32_t x = 0; x < width; ++x)
    colSum[x] = int32_t(plane[0][x]) + plane[1][x] + plane[2][x] + plane[3][x] + plane[4][x];
}

// Sharpened minus centre for x = 2 .. width - 3 into corr[x].
template <typename T>
UNSHARP_INLINE void Corrections(const UnsharpParams& u, const T* const plane[5], int32_t width,
                                int32_t* colSum, int32_t* corr) {
  ColumnSums(plane, width, colSum);
  const T* c = plane[2];
  int32_t s = colSum[0] + colSum[1] + colSum[2] + colSum[3] + colSum[4];
  for (int32_t x = 2; x <= width - 3; ++x) {
    if (x > 2) s += colSum[x + 2] - colSum[x - 3];
    corr[x] = Sharpen(u, c[x], s) - c[x];
  }
}

// Sharpened and clamped centre row of one channel. The clamp's low end is
// never negative, so a negative numerator (whose quotient truncates to zero
// or below) always ends at low: the division can work on max(n, 0) and needs
// no sign handling. 8-bit rows stay in 32-bit arithmetic throughout.
template <typename T>
UNSHARP_INLINE void SharpenPlane(const UnsharpParams& u, const T* const plane[5], int32_t width,
                                 int32_t* colSum, T* d, ptrdiff_t step) {
  ColumnSums(plane, width, colSum);
  const T* c = plane[2];
  d[0] = c[0];
  d[step] = c[1];
  const int32_t lo = u.low, hi = u.high, half = u.divisor / 2;
  if constexpr (sizeof(T) == 1) {
    // n <= 25 x 255 + 12 < 2^13: ceil(2^18 / d) divides exactly in 32 bits.
    // Plain loops over contiguous arrays, so the compiler can use vectors;
    // the strided store into the destination comes last.
    const uint32_t magic = ((1u << 18) + uint32_t(u.divisor) - 1) / uint32_t(u.divisor);
    const uint32_t weight = uint32_t(u.weight), round = uint32_t(u.round);
    uint8_t* tmp = reinterpret_cast<uint8_t*>(colSum + width);
    for (int32_t x = 2; x <= width - 3; ++x) {
      const int32_t box = colSum[x - 2] + colSum[x - 1] + colSum[x] + colSum[x + 1] + colSum[x + 2];
      int32_t n = 25 * int32_t(c[x]) - int32_t((uint32_t(box) * weight + round) >> 15) + half;
      n = n < 0 ? 0 : n;
      const int32_t v = int32_t((uint32_t(n) * magic) >> 18);
      tmp[x] = uint8_t(v < lo ? lo : v > hi ? hi : v);
    }
    if (step == 1) {
      for (int32_t x = 2; x <= width - 3; ++x) d[x] = tmp[x];
    } else {
      for (int32_t x = 2; x <= width - 3; ++x) d[x * step] = tmp[x];
    }
  } else {
    // n <= 25 x 65535 + 12 < 2^21, so n x (d - 1) < 2^26 and ceil(2^26 / d)
    // divides exactly. Every product is of two 32-bit factors into 64 bits
    // (the box sum is below 2^21 and the weight below 2^22), which vector
    // units multiply directly; the same shape as the 8-bit loop otherwise.
    const uint32_t magic = ((1u << 26) + uint32_t(u.divisor) - 1) / uint32_t(u.divisor);
    const uint32_t weight = uint32_t(u.weight), round = uint32_t(u.round), shift = uint32_t(u.shift);
    uint16_t* tmp = reinterpret_cast<uint16_t*>(colSum + width);
    for (int32_t x = 2; x <= width - 3; ++x) {
      const uint32_t box = uint32_t(colSum[x - 2] + colSum[x - 1] + colSum[x] + colSum[x + 1] + colSum[x + 2]);
      const int32_t mean = int32_t((uint64_t(box) * weight + round) >> shift);
      int32_t n = 25 * int32_t(c[x]) - mean + half;
      n = n < 0 ? 0 : n;
      const int32_t v = int32_t((uint64_t(uint32_t(n)) * magic) >> 26);
      tmp[x] = uint16_t(v < lo ? lo : v > hi ? hi : v);
    }
    if (step == 1) {
      for (int32_t x = 2; x <= width - 3; ++x) d[x] = tmp[x];
    } else {
      for (int32_t x = 2; x <= width - 3; ++x) d[x * step] = tmp[x];
    }
  }
  d[(width - 2) * step] = c[width - 2];
  d[(width - 1) * step] = c[width - 1];
}

template <typename T>
UNSHARP_INLINE void CopyPlane(const T* c, int32_t width, T* d, ptrdiff_t step) {
  for (int32_t x = 0; x < width; ++x) d[x * step] = c[x];
}

template <typename T>
UNSHARP_INLINE void Row(const UnsharpParams& u, const void* const rows[5], int32_t width, int channels,
                        const ChannelRun& dst, int32_t* colSum) {
  auto planeOf = [&](int j, int k) { return static_cast<const T*>(rows[j]) + size_t(k) * size_t(width); };
  if (width < 5) {
    for (int k = 0; k < channels; ++k)
      CopyPlane(planeOf(2, k), width, static_cast<T*>(dst.chan[k]), dst.step);
    return;
  }
  if (u.keyChannel >= 0) {
    const T* key[5];
    for (int j = 0; j < 5; ++j) key[j] = planeOf(j, u.keyChannel);
    int32_t* corr = colSum + width;
    Corrections(u, key, width, colSum, corr);
    for (int k = 0; k < channels; ++k) {
      const T* c = planeOf(2, k);
      T* d = static_cast<T*>(dst.chan[k]);
      const ptrdiff_t step = dst.step;
      d[0] = c[0];
      d[step] = c[1];
      for (int32_t x = 2; x <= width - 3; ++x) d[x * step] = T(Clamp(c[x] + corr[x], u.low, u.high));
      d[(width - 2) * step] = c[width - 2];
      d[(width - 1) * step] = c[width - 1];
    }
    return;
  }
  for (int k = 0; k < channels; ++k) {
    T* d = static_cast<T*>(dst.chan[k]);
    if (u.keyChannel == -2 && k > 0) {
      CopyPlane(planeOf(2, k), width, d, dst.step);
      continue;
    }
    const T* plane[5];
    for (int j = 0; j < 5; ++j) plane[j] = planeOf(j, k);
    SharpenPlane(u, plane, width, colSum, d, dst.step);
  }
}

}  // namespace

UnsharpParams UnsharpSetup(int amount, int depth, int32_t low, int32_t high, int keyChannel) {
  UnsharpParams u{};
  u.depth = depth;
  u.divisor = 25 - amount;
  // 16-bit rows need a finer weight than 1/1024: with it the mean term of a
  // uniform area misses amount x q by up to 0.5 x 25 x 65535 / 1024 and the
  // area would drift by dozens of levels. 2^22 keeps that error below half a
  // level, so uniform areas stay exactly unchanged at both depths.
  u.shift = depth == 2 ? 22 : 15;
  const uint64_t scale = uint64_t(1) << u.shift;
  u.weight = (uint64_t(amount) * scale + 12u) / 25u;
  u.round = scale >> 1;
  const uint64_t one = uint64_t(1) << kMagicShift;
  u.magic = (one + uint64_t(u.divisor) - 1) / uint64_t(u.divisor);
  u.low = low;
  u.high = high;
  u.keyChannel = keyChannel;
  return u;
}

int32_t UnsharpSample(const UnsharpParams& u, int32_t q, int32_t s) { return Sharpen(u, q, s); }

namespace {

void RowBaseline(const UnsharpParams& u, const void* const rows[5], int32_t width, int channels,
                 const ChannelRun& dst, int32_t* colSum) {
  if (u.depth == 2)
    Row<uint16_t>(u, rows, width, channels, dst, colSum);
  else
    Row<uint8_t>(u, rows, width, channels, dst, colSum);
}

__attribute__((target("avx2,bmi2"))) void RowAvx2(const UnsharpParams& u, const void* const rows[5],
                                                  int32_t width, int channels, const ChannelRun& dst,
                                                  int32_t* colSum) {
  if (u.depth == 2)
    Row<uint16_t>(u, rows, width, channels, dst, colSum);
  else
    Row<uint8_t>(u, rows, width, channels, dst, colSum);
}

}  // namespace

void UnsharpRow(const UnsharpParams& u, const void* const rows[5], int32_t width, int channels,
                const ChannelRun& dst, int32_t* colSum) {
  if (CpuLevel() >= kCpuAvx2)
    RowAvx2(u, rows, width, channels, dst, colSum);
  else
    RowBaseline(u, rows, width, channels, dst, colSum);
}
