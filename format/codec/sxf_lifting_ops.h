// The arithmetic of reversible 5/3 lifting and the scalar inverse loops
// (internal to the codec's transform). The scalar loops are the reference
// every vector kernel is tested against, and they are compiled once more
// inside the AVX2 kernels, so they live here as inline code.
// Sums wrap through unsigned arithmetic: decoded coefficients come from the
// file and may be hostile, and a wrong sample is better than undefined code.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define SXF_KERNEL_BODY inline __attribute__((always_inline))
#else
#define SXF_KERNEL_BODY inline
#endif

namespace sxf {

inline int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// (a + b + 1) >> 1 and (a + b + 2) >> 2. Sums of real coefficients stay far
// inside 32 bits; hostile ones wrap instead of overflowing, and the 32-bit
// form lets the compiler vectorise the column loops.
inline int32_t Half(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) + 1u) >> 1;
}
inline int32_t Quarter(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) + 2u) >> 2;
}
inline int32_t HalfUp(int32_t d) { return static_cast<int32_t>(static_cast<uint32_t>(d) + 1u) >> 1; }

// Vertical inverse step of one channel for the even row s and the detail row
// d below it; dp is the detail row above (null on the first pair), x the last
// reconstructed even row. The rows and the state never overlap, and at the
// finest level the samples are contiguous, so that the loops vectorise there;
// kStride 0 means any stride, given at run time.
template <int kStride>
SXF_KERNEL_BODY void InverseColumns(int32_t* __restrict s, int32_t* __restrict d, int32_t* __restrict dp,
                                    int32_t* __restrict x, int32_t n, ptrdiff_t stride, bool last) {
  const ptrdiff_t st = kStride != 0 ? kStride : stride;
  if (dp == nullptr) {
    for (int32_t i = 0; i < n; ++i) {
      const ptrdiff_t o = i * st;
      const int32_t even = Sub(s[o], HalfUp(d[o]));
      s[o] = even;
      x[i] = even;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      const ptrdiff_t o = i * st;
      const int32_t even = Sub(s[o], Quarter(dp[o], d[o]));
      dp[o] = Add(dp[o], Half(x[i], even));
      s[o] = even;
      x[i] = even;
    }
  }
  if (last) {
    for (int32_t i = 0; i < n; ++i) d[i * st] = Add(d[i * st], x[i]);
  }
}

// LiftInverse on contiguous samples: the even samples of a chunk are
// restored into a small buffer first, so that both loops read and write whole
// pairs and vectorise, where the strided form cannot.
SXF_KERNEL_BODY void LiftInverseUnit(int32_t* __restrict x, int32_t n) {
  constexpr int32_t kChunk = 256;
  int32_t e[kChunk + 1];
  const int32_t half = n / 2;
  for (int32_t k0 = 0; k0 < half; k0 += kChunk) {
    const int32_t k1 = half - k0 < kChunk ? half : k0 + kChunk;
    // The chunk's first even sample: restored by the chunk before, whose
    // last odd sample has changed since, or the edge.
    e[0] = k0 == 0 ? Sub(x[0], HalfUp(x[1])) : e[kChunk];
    const int32_t first = k0 + 1;
    for (int32_t k = first; k < k1; ++k) e[k - k0] = Sub(x[2 * k], Quarter(x[2 * k - 1], x[2 * k + 1]));
    // The next chunk's first even sample, while its odd neighbours are unchanged.
    if (k1 < half) e[k1 - k0] = Sub(x[2 * k1], Quarter(x[2 * k1 - 1], x[2 * k1 + 1]));
    const int32_t pairs = k1 < half ? k1 : half - 1;
    for (int32_t k = k0; k < pairs; ++k) {
      x[2 * k] = e[k - k0];
      x[2 * k + 1] = Add(x[2 * k + 1], Half(e[k - k0], e[k - k0 + 1]));
    }
    if (k1 == half) {
      x[n - 2] = e[half - 1 - k0];
      x[n - 1] = Add(x[n - 1], e[half - 1 - k0]);
    }
  }
}

// Internal linkage, not inline: each file's callers pass constant strides,
// and the compiler makes a copy of these loops for each constant.
namespace {

// Strided: one pass, the restored even sample and the original odd one
// carried in registers, so that every sample is read once. Continues after
// pair k0, whose restored even sample and original odd one are given.
void LiftInverseStridedFrom(int32_t* x, ptrdiff_t st, int32_t n, int32_t k0, int32_t even, int32_t odd) {
  const int32_t half = n / 2;
  for (int32_t k = k0 + 1; k < half; ++k) {
    const int32_t nextOdd = x[(2 * k + 1) * st];
    const int32_t nextEven = Sub(x[2 * k * st], Quarter(odd, nextOdd));
    x[(2 * k - 2) * st] = even;
    x[(2 * k - 1) * st] = Add(odd, Half(even, nextEven));
    even = nextEven;
    odd = nextOdd;
  }
  x[(n - 2) * st] = even;
  x[(n - 1) * st] = Add(odd, even);
}

void LiftInverseStrided(int32_t* x, ptrdiff_t st, int32_t n) {
  LiftInverseStridedFrom(x, st, n, 0, Sub(x[0], HalfUp(x[st])), x[st]);
}

}  // namespace

}  // namespace sxf
