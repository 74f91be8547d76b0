// Reversible 5/3 lifting (rows and columns) and the per-level row pipelines
// that make a stripe-by-stripe transform equal to the whole-image transform.
// Sums wrap through unsigned arithmetic: decoded coefficients come from the
// file and may be hostile, and a wrong sample is better than undefined code.
#include "format/codec/sxf_transform.h"

#include <atomic>
#include <bit>
#include <cstring>

// The hot inverse loops are compiled twice where the compiler allows it: for
// the baseline instruction set and for AVX2, chosen once at run time, so that
// the library still runs on every x86-64 processor.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <immintrin.h>
#define SXF_WIDE_KERNELS 1
#define SXF_WIDE_TARGET __attribute__((target("avx2")))
#define SXF_KERNEL_BODY inline __attribute__((always_inline))
#else
#define SXF_WIDE_KERNELS 0
#define SXF_KERNEL_BODY inline
#endif

namespace sxf {
namespace {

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

int32_t LevelWidth(int32_t codedWidth, int level) { return codedWidth >> (level - 1); }

int32_t* LevelState(Pipeline& p, int level, int32_t channel, int32_t codedWidth) {
  return p.state[level] + static_cast<ptrdiff_t>(channel) * LevelWidth(codedWidth, level);
}

// Forward vertical step for the pair (even row a, odd row b) with the next
// even row c (null at the bottom edge). `prev` holds the previous high-pass row.
void ForwardColumnStep(int32_t* a, int32_t* b, const int32_t* c, int32_t* prev, ptrdiff_t stride, int32_t n,
                       bool first) {
  for (int32_t i = 0; i < n; ++i) {
    ptrdiff_t o = i * stride;
    int32_t d = c ? Sub(b[o], Half(a[o], c[o])) : Sub(b[o], a[o]);
    b[o] = d;
    a[o] = Add(a[o], first ? HalfUp(d) : Quarter(prev[i], d));
    prev[i] = d;
  }
}

void ForwardReceive(Pipeline& p, const Planes& planes, int level, int32_t j) {
  const int32_t stride = 1 << (level - 1);
  const int32_t n = LevelWidth(planes.codedWidth, level);
  const int32_t rows = p.codedHeight >> (level - 1);
  p.next[level] = j + 1;
  for (int32_t c = 0; c < planes.channels; ++c) LiftForward(planes.Row(c, j * stride), stride, n);

  int32_t emit = -1;
  if ((j & 1) == 0 && j >= 2) {
    int32_t k = j / 2 - 1;
    for (int32_t c = 0; c < planes.channels; ++c) {
      ForwardColumnStep(planes.Row(c, (j - 2) * stride), planes.Row(c, (j - 1) * stride),
                        planes.Row(c, j * stride), LevelState(p, level, c, planes.codedWidth), stride, n,
                        k == 0);
    }
    emit = j - 2;
  } else if ((j & 1) == 1 && j == rows - 1) {
    int32_t k = (j - 1) / 2;
    for (int32_t c = 0; c < planes.channels; ++c) {
      ForwardColumnStep(planes.Row(c, (j - 1) * stride), planes.Row(c, j * stride), nullptr,
                        LevelState(p, level, c, planes.codedWidth), stride, n, k == 0);
    }
    emit = j - 1;
  }
  if (emit >= 0 && level < p.levels) ForwardReceive(p, planes, level + 1, emit / 2);
}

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

#if SXF_WIDE_KERNELS
// LiftInverse at stride 2 with 256-bit vectors. Two loads of sixteen samples
// hold four pairs; 64-bit unpacks part the even lifting samples from the odd
// ones, each still next to the finer level's sample beside it, which the
// blends put back unchanged. The pairs' order in a vector is 0, 2, 1, 3, so
// the neighbours are whole-vector permutes, and each block's first restored
// even sample and last odd one come from the blocks beside it.
struct PairBlock {
  __m256i even, odd;  // as loaded: a lifting sample in every other 32-bit lane
  __m256i restored;   // restored even samples
  __m256i carry;      // 64-bit lane 0: the block's last odd sample
  __m256i following;  // 64-bit lane 3: the block's first restored even sample
};

SXF_WIDE_TARGET SXF_KERNEL_BODY PairBlock LoadPairBlock(const int32_t* at, __m256i carryBefore) {
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 8));
  PairBlock b;
  b.even = _mm256_unpacklo_epi64(v0, v1);
  b.odd = _mm256_unpackhi_epi64(v0, v1);
  b.carry = _mm256_permute4x64_epi64(b.odd, 0x4B);  // pairs 3, 1, 0, 2
  const __m256i before = _mm256_blend_epi32(b.carry, carryBefore, 0x03);
  const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(before, b.odd), _mm256_set1_epi32(2));
  b.restored = _mm256_sub_epi32(b.even, _mm256_srai_epi32(sum, 2));
  b.following = _mm256_permute4x64_epi64(b.restored, 0x1E);  // pairs 1, 3, 2, 0
  return b;
}

// Restores the block's odd samples, given the restored even sample of each
// pair's successor, and stores the block.
SXF_WIDE_TARGET SXF_KERNEL_BODY void StorePairBlock(int32_t* at, const PairBlock& b, __m256i after) {
  const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(b.restored, after), _mm256_set1_epi32(1));
  const __m256i odd = _mm256_add_epi32(b.odd, _mm256_srai_epi32(sum, 1));
  const __m256i e = _mm256_blend_epi32(b.even, b.restored, 0x55);
  const __m256i o = _mm256_blend_epi32(b.odd, odd, 0x55);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_unpacklo_epi64(e, o));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 8), _mm256_unpackhi_epi64(e, o));
}

// Only whole blocks inside the samples are loaded: the last block takes its
// successor's first even sample from scalar code, and the strided loop
// finishes the row from the first pair not yet stored.
SXF_WIDE_TARGET void LiftPairsWide(int32_t* x, int32_t n) {
  const int32_t half = n / 2;
  if (half <= 4) {
    LiftInverseStrided(x, 2, n);
    return;
  }
  PairBlock cur = LoadPairBlock(x, _mm256_setzero_si256());
  cur.restored = _mm256_blend_epi32(cur.restored, _mm256_set1_epi32(Sub(x[0], HalfUp(x[2]))), 0x01);
  int32_t k0 = 0;
  for (; k0 + 8 < half; k0 += 4) {
    int32_t* at = x + 4 * static_cast<ptrdiff_t>(k0);
    const PairBlock next = LoadPairBlock(at + 16, cur.carry);
    StorePairBlock(at, cur, _mm256_blend_epi32(cur.following, next.following, 0xC0));
    cur = next;
  }
  int32_t* at = x + 4 * static_cast<ptrdiff_t>(k0);
  int32_t even = _mm256_cvtsi256_si32(cur.restored);
  int32_t odd = at[2];
  if (k0 + 4 < half) {
    odd = at[18];
    even = Sub(at[16], Quarter(at[14], odd));
    StorePairBlock(at, cur, _mm256_blend_epi32(cur.following, _mm256_set1_epi32(even), 0xC0));
    k0 += 4;
  }
  // Pair k0 is restored but not stored; its odd sample is unchanged.
  LiftInverseStridedFrom(x, 2, n, k0, even, odd);
}

// LiftInverse on contiguous samples with 256-bit vectors, eight pairs a
// block, without the buffer: 32-bit shuffles part the two loads into even and
// odd samples in the pair order 0, 1, 4, 5, 2, 3, 6, 7, which 32-bit unpacks
// turn back into the two stores, and each sample's neighbours in that order
// are one permute away.
struct UnitBlock {
  __m256i odd;        // original odd samples
  __m256i restored;   // restored even samples
  __m256i carry;      // lane 0: the block's last odd sample
  __m256i following;  // lane 7: the block's first restored even sample
};

SXF_WIDE_TARGET SXF_KERNEL_BODY UnitBlock LoadUnitBlock(const int32_t* at, __m256i carryBefore) {
  const __m256 v0 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
  const __m256 v1 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 8)));
  const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(v0, v1, 0x88));
  UnitBlock b;
  b.odd = _mm256_castps_si256(_mm256_shuffle_ps(v0, v1, 0xDD));
  // Pairs 7, 0, 3, 4, 1, 2, 5, 6: each lane's odd neighbour before it.
  b.carry = _mm256_permutevar8x32_epi32(b.odd, _mm256_setr_epi32(7, 0, 5, 2, 1, 4, 3, 6));
  const __m256i before = _mm256_blend_epi32(b.carry, carryBefore, 0x01);
  const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(before, b.odd), _mm256_set1_epi32(2));
  b.restored = _mm256_sub_epi32(even, _mm256_srai_epi32(sum, 2));
  // Pairs 1, 2, 5, 6, 3, 4, 7, 0: each lane's even neighbour after it.
  b.following = _mm256_permutevar8x32_epi32(b.restored, _mm256_setr_epi32(1, 4, 3, 6, 5, 2, 7, 0));
  return b;
}

SXF_WIDE_TARGET SXF_KERNEL_BODY void StoreUnitBlock(int32_t* at, const UnitBlock& b, __m256i after) {
  const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(b.restored, after), _mm256_set1_epi32(1));
  const __m256i odd = _mm256_add_epi32(b.odd, _mm256_srai_epi32(sum, 1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_unpacklo_epi32(b.restored, odd));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 8), _mm256_unpackhi_epi32(b.restored, odd));
}

SXF_WIDE_TARGET void LiftUnitWide(int32_t* x, int32_t n) {
  const int32_t half = n / 2;
  if (half < 8) {
    LiftInverseStrided(x, 1, n);
    return;
  }
  UnitBlock cur = LoadUnitBlock(x, _mm256_setzero_si256());
  cur.restored = _mm256_blend_epi32(cur.restored, _mm256_set1_epi32(Sub(x[0], HalfUp(x[1]))), 0x01);
  int32_t k0 = 0;
  for (; k0 + 16 <= half; k0 += 8) {
    int32_t* at = x + 2 * static_cast<ptrdiff_t>(k0);
    const UnitBlock next = LoadUnitBlock(at + 16, cur.carry);
    StoreUnitBlock(at, cur, _mm256_blend_epi32(cur.following, next.following, 0x80));
    cur = next;
  }
  int32_t* at = x + 2 * static_cast<ptrdiff_t>(k0);
  int32_t even = _mm256_cvtsi256_si32(cur.restored);
  int32_t odd = at[1];
  if (k0 + 8 < half) {
    odd = at[17];
    even = Sub(at[16], Quarter(at[15], odd));
    StoreUnitBlock(at, cur, _mm256_blend_epi32(cur.following, _mm256_set1_epi32(even), 0x80));
    k0 += 8;
  }
  LiftInverseStridedFrom(x, 1, n, k0, even, odd);
}

// LiftInverse at stride 4: four pairs span four 256-bit loads, each holding
// one pair's even sample in its low half and odd sample in its high half, so
// that 32- and 64-bit unpacks gather them in order, the arithmetic runs on
// 128-bit halves, and broadcasts and blends put them back.
struct QuadBlock {
  __m256i v[4];      // as loaded
  __m128i odd;       // original odd samples
  __m128i restored;  // restored even samples
};

SXF_WIDE_TARGET SXF_KERNEL_BODY QuadBlock LoadQuadBlock(const int32_t* at, __m128i oddBefore) {
  QuadBlock b;
  for (int i = 0; i < 4; ++i) b.v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 8 * i));
  const __m256i both =
      _mm256_unpacklo_epi64(_mm256_unpacklo_epi32(b.v[0], b.v[1]), _mm256_unpacklo_epi32(b.v[2], b.v[3]));
  b.odd = _mm256_extracti128_si256(both, 1);
  const __m128i before = _mm_alignr_epi8(b.odd, oddBefore, 12);
  const __m128i sum = _mm_add_epi32(_mm_add_epi32(before, b.odd), _mm_set1_epi32(2));
  b.restored = _mm_sub_epi32(_mm256_castsi256_si128(both), _mm_srai_epi32(sum, 2));
  return b;
}

SXF_WIDE_TARGET SXF_KERNEL_BODY void StoreQuadBlock(int32_t* at, const QuadBlock& b, __m128i after) {
  const __m128i sum = _mm_add_epi32(_mm_add_epi32(b.restored, after), _mm_set1_epi32(1));
  const __m128i odd = _mm_add_epi32(b.odd, _mm_srai_epi32(sum, 1));
  const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(b.restored), odd, 1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_blend_epi32(b.v[0], both, 0x11));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 8),
                      _mm256_blend_epi32(b.v[1], _mm256_shuffle_epi32(both, 0x55), 0x11));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 16),
                      _mm256_blend_epi32(b.v[2], _mm256_shuffle_epi32(both, 0xAA), 0x11));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 24),
                      _mm256_blend_epi32(b.v[3], _mm256_shuffle_epi32(both, 0xFF), 0x11));
}

SXF_WIDE_TARGET void LiftQuadsWide(int32_t* x, int32_t n) {
  const int32_t half = n / 2;
  if (half <= 4) {
    LiftInverseStrided(x, 4, n);
    return;
  }
  QuadBlock cur = LoadQuadBlock(x, _mm_setzero_si128());
  cur.restored = _mm_insert_epi32(cur.restored, Sub(x[0], HalfUp(x[4])), 0);
  int32_t k0 = 0;
  for (; k0 + 8 < half; k0 += 4) {
    int32_t* at = x + 8 * static_cast<ptrdiff_t>(k0);
    const QuadBlock next = LoadQuadBlock(at + 32, cur.odd);
    StoreQuadBlock(at, cur, _mm_alignr_epi8(next.restored, cur.restored, 4));
    cur = next;
  }
  int32_t* at = x + 8 * static_cast<ptrdiff_t>(k0);
  int32_t even = _mm_cvtsi128_si32(cur.restored);
  int32_t odd = at[4];
  if (k0 + 4 < half) {
    odd = at[36];
    even = Sub(at[32], Quarter(at[28], odd));
    StoreQuadBlock(at, cur, _mm_alignr_epi8(_mm_cvtsi32_si128(even), cur.restored, 4));
    k0 += 4;
  }
  LiftInverseStridedFrom(x, 4, n, k0, even, odd);
}
#endif

inline int64_t Clamp(int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

#if !SXF_WIDE_KERNELS
// Clamp to 0..255 with shifts and masks only, which vectorise with the
// baseline instruction set (it has no packed 32-bit minimum or maximum).
inline uint32_t ByteBits(int32_t v) {
  const int32_t t = v & ~(v >> 31);
  return static_cast<uint32_t>(t | ((255 - t) >> 31)) & 0xFFu;
}

// Colour code 2 into 8-bit RGB without vector intrinsics, in chunks: 32-bit arithmetic into one packed
// word per pixel (which vectorises), then one four-byte store per pixel, each
// overlapping the next pixel, which its own store then overwrites; the row's
// last pixel (and every pixel on big-endian machines) is stored byte by byte,
// so that nothing is written past the row.
// A chunk holding a value beyond +-2^28, which only a damaged file gives, is
// left to the 64-bit loop; returns the pixels done.
int32_t InverseCode2Bytes(const int32_t* const* in, int32_t width, uint8_t* px) {
  constexpr int32_t kChunk = 256;
  uint32_t packed[kChunk];
  int32_t x0 = 0;
  for (; x0 < width; x0 += kChunk) {
    const int32_t n = width - x0 < kChunk ? width - x0 : kChunk;
    const int32_t* __restrict c0 = in[0] + x0;
    const int32_t* __restrict c1 = in[1] + x0;
    const int32_t* __restrict c2 = in[2] + x0;
    uint32_t wide = 0;
    for (int32_t x = 0; x < n; ++x) {
      wide |= ((static_cast<uint32_t>(c0[x]) + (1u << 28)) | (static_cast<uint32_t>(c1[x]) + (1u << 28)) |
               (static_cast<uint32_t>(c2[x]) + (1u << 28))) >>
              29;
    }
    if (wide != 0) break;
    for (int32_t x = 0; x < n; ++x) {
      const int32_t q = c0[x] >> 2;
      const int32_t b = q - c1[x], r = q - c2[x];
      const int32_t g = (c0[x] - r - b) >> 1;
      packed[x] = ByteBits(r + 128) | ByteBits(g + 128) << 8 | ByteBits(b + 128) << 16;
    }
    uint8_t* out = px + 3 * static_cast<ptrdiff_t>(x0);
    int32_t whole = 0;
    if constexpr (std::endian::native == std::endian::little) {
      whole = x0 + n < width ? n : n - 1;
      for (int32_t x = 0; x < whole; ++x) std::memcpy(out + 3 * static_cast<ptrdiff_t>(x), &packed[x], 4);
    }
    for (int32_t x = whole; x < n; ++x) {
      out[3 * x] = static_cast<uint8_t>(packed[x]);
      out[3 * x + 1] = static_cast<uint8_t>(packed[x] >> 8);
      out[3 * x + 2] = static_cast<uint8_t>(packed[x] >> 16);
    }
  }
  return x0 < width ? x0 : width;
}

#else
// Colour code 2 into 8-bit RGB, eight pixels at a time: the saturating packs
// clamp to 0..255, and each pair of packed 32-bit pixels is squeezed to six
// bytes within its 64-bit lane. Stores run two bytes past the group, so at
// least one pixel is left to the caller; so is everything from the first group
// holding a value beyond +-2^28 (only a damaged file has one), which 32 bits
// cannot convert exactly. Returns the pixels done.
SXF_KERNEL_BODY int32_t Code2BytesSse2(const int32_t* const* in, int32_t width, uint8_t* px) {
  const int32_t* c0 = in[0];
  const int32_t* c1 = in[1];
  const int32_t* c2 = in[2];
  const __m128i bias = _mm_set1_epi32(1 << 28);
  const __m128i beyond = _mm_set1_epi32(static_cast<int32_t>(0xE0000000u));
  const __m128i centre = _mm_set1_epi32(128);
  const __m128i low3 = _mm_set1_epi64x(0xFFFFFF);
  const __m128i next3 = _mm_set1_epi64x(0xFFFFFF000000);
  const __m128i zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; width - x > 8; x += 8) {
    __m128i r[2], g[2], b[2];
    __m128i range = zero;
    for (int h = 0; h < 2; ++h) {
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c0 + x + 4 * h));
      const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + x + 4 * h));
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c2 + x + 4 * h));
      range = _mm_or_si128(range, _mm_or_si128(_mm_add_epi32(y, bias),
                                               _mm_or_si128(_mm_add_epi32(u, bias), _mm_add_epi32(v, bias))));
      const __m128i q = _mm_srai_epi32(y, 2);
      const __m128i bh = _mm_sub_epi32(q, u), rh = _mm_sub_epi32(q, v);
      g[h] = _mm_add_epi32(_mm_srai_epi32(_mm_sub_epi32(_mm_sub_epi32(y, rh), bh), 1), centre);
      r[h] = _mm_add_epi32(rh, centre);
      b[h] = _mm_add_epi32(bh, centre);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(range, beyond), zero)) != 0xFFFF) break;
    const __m128i rg = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(g[0], g[1]));
    const __m128i bz = _mm_packus_epi16(_mm_packs_epi32(b[0], b[1]), zero);
    const __m128i pairs = _mm_unpacklo_epi8(rg, _mm_srli_si128(rg, 8));
    const __m128i blue = _mm_unpacklo_epi8(bz, zero);
    uint8_t* out = px + 3 * static_cast<ptrdiff_t>(x);
    for (int h = 0; h < 2; ++h) {
      const __m128i p = h == 0 ? _mm_unpacklo_epi16(pairs, blue) : _mm_unpackhi_epi16(pairs, blue);
      const __m128i six = _mm_or_si128(_mm_and_si128(p, low3), _mm_and_si128(_mm_srli_epi64(p, 8), next3));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12 * h), six);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12 * h + 6), _mm_unpackhi_epi64(six, six));
    }
  }
  return x;
}

// The same with 256-bit vectors and a byte shuffle: eight pixels make two
// twelve-byte lanes, each stored as sixteen bytes, four past the group.
SXF_WIDE_TARGET int32_t Code2BytesWide(const int32_t* const* in, int32_t width, uint8_t* px) {
  const int32_t* c0 = in[0];
  const int32_t* c1 = in[1];
  const int32_t* c2 = in[2];
  const __m256i bias = _mm256_set1_epi32(1 << 28);
  const __m256i beyond = _mm256_set1_epi32(static_cast<int32_t>(0xE0000000u));
  const __m256i centre = _mm256_set1_epi32(128);
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,  //
                                         0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
  int32_t x = 0;
  for (; width - x >= 10; x += 8) {
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c0 + x));
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c1 + x));
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c2 + x));
    const __m256i range = _mm256_or_si256(
        _mm256_add_epi32(y, bias), _mm256_or_si256(_mm256_add_epi32(u, bias), _mm256_add_epi32(v, bias)));
    if (!_mm256_testz_si256(range, beyond)) break;
    const __m256i q = _mm256_srai_epi32(y, 2);
    const __m256i b = _mm256_sub_epi32(q, u), r = _mm256_sub_epi32(q, v);
    const __m256i g = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_sub_epi32(y, r), b), 1);
    const __m256i rg = _mm256_packs_epi32(_mm256_add_epi32(r, centre), _mm256_add_epi32(g, centre));
    const __m256i bb = _mm256_packs_epi32(_mm256_add_epi32(b, centre), _mm256_add_epi32(b, centre));
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(rg, bb), order);
    uint8_t* out = px + 3 * static_cast<ptrdiff_t>(x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(bytes, 1));
  }
  return x;
}
#endif

// The hot inverse loops, one set per instruction set.
struct InverseKernels {
  void (*columnsUnit)(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last);
  void (*columnsPairs)(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last);
  void (*columnsQuads)(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last);
  void (*liftUnit)(int32_t* x, int32_t n);
  void (*liftPairs)(int32_t* x, int32_t n);
  void (*liftQuads)(int32_t* x, int32_t n);
  int32_t (*code2Bytes)(const int32_t* const* in, int32_t width, uint8_t* px);
};

void ColumnsUnitPlain(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last) {
  InverseColumns<1>(s, d, dp, x, n, 1, last);
}
void ColumnsPairsPlain(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last) {
  InverseColumns<2>(s, d, dp, x, n, 2, last);
}
void ColumnsQuadsPlain(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last) {
  InverseColumns<4>(s, d, dp, x, n, 4, last);
}
void LiftUnitPlain(int32_t* x, int32_t n) { LiftInverseUnit(x, n); }
void LiftPairsPlain(int32_t* x, int32_t n) { LiftInverseStrided(x, 2, n); }
void LiftQuadsPlain(int32_t* x, int32_t n) { LiftInverseStrided(x, 4, n); }
#if SXF_WIDE_KERNELS
int32_t Code2BytesPlain(const int32_t* const* in, int32_t width, uint8_t* px) {
  return Code2BytesSse2(in, width, px);
}
#else
int32_t Code2BytesPlain(const int32_t* const* in, int32_t width, uint8_t* px) {
  return InverseCode2Bytes(in, width, px);
}
#endif
constexpr InverseKernels kPlainKernels{ColumnsUnitPlain, ColumnsPairsPlain, ColumnsQuadsPlain, LiftUnitPlain,
                                       LiftPairsPlain,   LiftQuadsPlain,    Code2BytesPlain};

#if SXF_WIDE_KERNELS
SXF_WIDE_TARGET void ColumnsUnitWide(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last) {
  InverseColumns<1>(s, d, dp, x, n, 1, last);
}
SXF_WIDE_TARGET void ColumnsPairsWide(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last) {
  InverseColumns<2>(s, d, dp, x, n, 2, last);
}
SXF_WIDE_TARGET void ColumnsQuadsWide(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last) {
  InverseColumns<4>(s, d, dp, x, n, 4, last);
}
constexpr InverseKernels kWideKernels{ColumnsUnitWide, ColumnsPairsWide, ColumnsQuadsWide, LiftUnitWide,
                                      LiftPairsWide,   LiftQuadsWide,    Code2BytesWide};

bool WideKernelsRun() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

// Chosen on first use; threads racing there all choose the same set.
std::atomic<const InverseKernels*> activeKernels{nullptr};

const InverseKernels& ActiveKernels() {
  const InverseKernels* k = activeKernels.load(std::memory_order_acquire);
  if (k == nullptr) {
#if SXF_WIDE_KERNELS
    k = WideKernelsRun() ? &kWideKernels : &kPlainKernels;
#else
    k = &kPlainKernels;
#endif
    activeKernels.store(k, std::memory_order_release);
  }
  return *k;
}

void InverseEmit(Pipeline& p, const Planes& planes, int level, int32_t j);

// Level `level` receives its even grid row j (k = j / 2): the low-pass row
// restored by the coarser level, with the detail row j + 1 from the stripe.
void InverseReceive(Pipeline& p, const Planes& planes, int level, int32_t j) {
  const int32_t stride = 1 << (level - 1);
  const int32_t n = LevelWidth(planes.codedWidth, level);
  const int32_t rows = p.codedHeight >> (level - 1);
  const int32_t k = j / 2;
  const bool last = j + 2 >= rows;
  const InverseKernels& kernels = ActiveKernels();
  p.next[level] = j + 2;
  for (int32_t c = 0; c < planes.channels; ++c) {
    int32_t* s = planes.Row(c, j * stride);
    int32_t* d = planes.Row(c, (j + 1) * stride);
    int32_t* dp = k == 0 ? nullptr : planes.Row(c, (j - 1) * stride);
    int32_t* x = LevelState(p, level, c, planes.codedWidth);
    if (stride == 1) {
      kernels.columnsUnit(s, d, dp, x, n, last);
    } else if (stride == 2) {
      kernels.columnsPairs(s, d, dp, x, n, last);
    } else if (stride == 4) {
      kernels.columnsQuads(s, d, dp, x, n, last);
    } else {
      InverseColumns<0>(s, d, dp, x, n, stride, last);
    }
  }
  if (k > 0) {
    for (int32_t c = 0; c < planes.channels; ++c) LiftInverse(planes.Row(c, (j - 1) * stride), stride, n);
    InverseEmit(p, planes, level, j - 1);
  }
  for (int32_t c = 0; c < planes.channels; ++c) LiftInverse(planes.Row(c, j * stride), stride, n);
  InverseEmit(p, planes, level, j);
  if (last) {
    for (int32_t c = 0; c < planes.channels; ++c) LiftInverse(planes.Row(c, (j + 1) * stride), stride, n);
    InverseEmit(p, planes, level, j + 1);
  }
}

void InverseEmit(Pipeline& p, const Planes& planes, int level, int32_t j) {
  if (level <= p.stopLevel) {
    p.emitted = j + 1;
    return;
  }
  InverseReceive(p, planes, level - 1, 2 * j);
}

}  // namespace

void LiftForward(int32_t* x, ptrdiff_t st, int32_t n) {
  const int32_t half = n / 2;
  for (int32_t k = 0; k < half - 1; ++k) {
    x[(2 * k + 1) * st] = Sub(x[(2 * k + 1) * st], Half(x[2 * k * st], x[(2 * k + 2) * st]));
  }
  x[(n - 1) * st] = Sub(x[(n - 1) * st], x[(n - 2) * st]);
  x[0] = Add(x[0], HalfUp(x[st]));
  for (int32_t k = 1; k < half; ++k) {
    x[2 * k * st] = Add(x[2 * k * st], Quarter(x[(2 * k - 1) * st], x[(2 * k + 1) * st]));
  }
}

bool SelectInverseKernels(bool wide) {
  if (!wide) {
    activeKernels.store(&kPlainKernels, std::memory_order_release);
    return true;
  }
#if SXF_WIDE_KERNELS
  if (WideKernelsRun()) {
    activeKernels.store(&kWideKernels, std::memory_order_release);
    return true;
  }
#endif
  return false;
}

void LiftInverse(int32_t* x, ptrdiff_t st, int32_t n) {
  if (st == 1) {
    ActiveKernels().liftUnit(x, n);
  } else if (st == 2) {
    ActiveKernels().liftPairs(x, n);
  } else if (st == 4) {
    ActiveKernels().liftQuads(x, n);
  } else {
    LiftInverseStrided(x, st, n);
  }
}

size_t PipelineStateSamples(int32_t levels, int32_t codedWidth, int32_t channels) {
  size_t total = 0;
  for (int level = 1; level <= levels; ++level) {
    total += static_cast<size_t>(channels) * static_cast<size_t>(LevelWidth(codedWidth, level));
  }
  return total;
}

void PipelineInit(Pipeline& p, int32_t levels, int32_t codedHeight, int32_t codedWidth, int32_t channels,
                  int32_t* stateMemory) {
  p = Pipeline{};
  p.levels = levels;
  p.codedHeight = codedHeight;
  p.stopLevel = 1;
  int32_t* at = stateMemory;
  for (int level = 1; level <= levels; ++level) {
    p.state[level] = at;
    at += static_cast<ptrdiff_t>(channels) * LevelWidth(codedWidth, level);
  }
}

void ForwardPushRow(Pipeline& p, const Planes& planes, int32_t row) { ForwardReceive(p, planes, 1, row); }

void InversePushRow(Pipeline& p, const Planes& planes, int32_t gridRow) {
  if (p.stopLevel > p.levels) {
    // Reduced by every level: the coarsest low band is the output as it stands.
    p.emitted = gridRow / 2 + 1;
    return;
  }
  InverseReceive(p, planes, p.levels, gridRow);
}

// Colour ---------------------------------------------------------------------------

namespace {

template <typename T>
void ForwardRow(int code, const T* px, int32_t pc, int32_t width, uint32_t largest, int32_t* const* out) {
  switch (code) {
    case 2:
      for (int32_t x = 0; x < width; ++x, px += pc) {
        int32_t r = px[0] - 128, g = px[1] - 128, b = px[2] - 128;
        int32_t y = r + 2 * g + b;
        out[0][x] = y;
        out[1][x] = (y >> 2) - b;
        out[2][x] = (y >> 2) - r;
      }
      break;
    case 6:
    case 7:
    case 19:
    case 21: {
      const int32_t centre = code <= 7 ? 128 : 0;
      for (int32_t x = 0; x < width; ++x, px += pc) {
        int32_t r = px[0], g = px[1], b = px[2];
        out[0][x] = ((r + 2 * g + b) >> 2) - centre;
        out[1][x] = r - g;
        out[2][x] = b - g;
        if (code == 7 || code == 21) out[3][x] = static_cast<int32_t>(px[3]) - centre;
      }
      break;
    }
    default: {
      int32_t centre = 0;
      if (code <= 8) centre = 128;
      if (code == 22) centre = static_cast<int32_t>((largest == 0 || largest > 65535 ? 65535u : largest) / 2);
      const int32_t channels = code == 5 ? 4 : (code == 1 || code == 17 || code == 22 ? 1 : 3);
      for (int32_t x = 0; x < width; ++x, px += pc) {
        for (int32_t c = 0; c < channels; ++c) out[c][x] = static_cast<int32_t>(px[c]) - centre;
      }
      break;
    }
  }
}

template <typename T>
void InverseRow(int code, const int32_t* const* in, int32_t width, uint32_t largest, T* px, int32_t pc) {
  const int64_t hi = code <= 8 ? 255 : (largest == 0 || largest > 65535 ? 65535 : largest);
  switch (code) {
    case 2: {
      int32_t x = 0;
      if constexpr (sizeof(T) == 1) {
        if (pc == 3) x = ActiveKernels().code2Bytes(in, width, px);
      }
      for (px += static_cast<ptrdiff_t>(x) * pc; x < width; ++x, px += pc) {
        int64_t c0 = in[0][x], c1 = in[1][x], c2 = in[2][x];
        int64_t b = (c0 >> 2) - c1;
        int64_t r = (c0 >> 2) - c2;
        int64_t g = (c0 - r - b) >> 1;
        px[0] = static_cast<T>(Clamp(r + 128, hi));
        px[1] = static_cast<T>(Clamp(g + 128, hi));
        px[2] = static_cast<T>(Clamp(b + 128, hi));
      }
      break;
    }
    case 6:
    case 7:
    case 19:
    case 21: {
      const int64_t centre = code <= 7 ? 128 : 0;
      for (int32_t x = 0; x < width; ++x, px += pc) {
        int64_t c0 = in[0][x], c1 = in[1][x], c2 = in[2][x];
        int64_t g = c0 + centre - ((c1 + c2) >> 2);
        px[0] = static_cast<T>(Clamp(c1 + g, hi));
        px[1] = static_cast<T>(Clamp(g, hi));
        px[2] = static_cast<T>(Clamp(c2 + g, hi));
        if (code == 7 || code == 21)
          px[3] = static_cast<T>(Clamp(static_cast<int64_t>(in[3][x]) + centre, hi));
      }
      break;
    }
    default: {
      int64_t centre = 0;
      if (code <= 8) centre = 128;
      if (code == 22) centre = (largest == 0 || largest > 65535 ? 65535u : largest) / 2;
      const int32_t channels = code == 5 ? 4 : (code == 1 || code == 17 || code == 22 ? 1 : 3);
      if (code == 1 && pc == 1) {
        // 8-bit grey: compared before the centre is added, so that 32 bits
        // suffice for any value and the loop vectorises.
        const int32_t* __restrict v = in[0];
        for (int32_t x = 0; x < width; ++x)
          px[x] = static_cast<T>(v[x] < -128 ? 0 : (v[x] > 127 ? 255 : v[x] + 128));
        break;
      }
      for (int32_t x = 0; x < width; ++x, px += pc) {
        for (int32_t c = 0; c < channels; ++c) px[c] = static_cast<T>(Clamp(in[c][x] + centre, hi));
      }
      break;
    }
  }
}

int CodeChannels(int code) {
  if (code == 1 || code == 17 || code == 22) return 1;
  if (code == 5 || code == 7 || code == 21) return 4;
  return 3;
}

}  // namespace

void ColourForwardRow(int code, const void* pixels, int32_t pc, int32_t width, uint32_t largest,
                      int32_t* const* out, int32_t codedWidth) {
  if (code >= 17) {
    ForwardRow(code, static_cast<const uint16_t*>(pixels), pc, width, largest, out);
  } else {
    ForwardRow(code, static_cast<const uint8_t*>(pixels), pc, width, largest, out);
  }
  const int channels = CodeChannels(code);
  for (int c = 0; c < channels; ++c) {
    const int32_t last = out[c][width - 1];
    for (int32_t x = width; x < codedWidth; ++x) out[c][x] = last;
  }
}

void ColourInverseRow(int code, const int32_t* const* in, int32_t width, uint32_t largest, void* pixels,
                      int32_t pc) {
  if (code >= 17) {
    InverseRow(code, in, width, largest, static_cast<uint16_t*>(pixels), pc);
  } else {
    InverseRow(code, in, width, largest, static_cast<uint8_t*>(pixels), pc);
  }
}

bool PaddingSmooths(int code) { return code == 1 || code == 4 || code == 6 || code == 8; }

void SmoothPaddingRow(const int32_t* x, int32_t* out, int32_t width, int32_t codedWidth) {
  if (width == 1) {
    out[0] = (5 * x[0] + 5 * x[1] + 6 * x[0]) >> 4;
  } else {
    out[0] = (5 * x[0] + 5 * x[1] + 6 * x[0]) >> 4;
    for (int32_t i = 1; i < width - 1; ++i) out[i] = (6 * x[i - 1] + 5 * x[i] + 5 * x[i + 1]) >> 4;
    out[width - 1] = (x[width - 2] + x[width - 1]) >> 1;
  }
  for (int32_t i = width; i < codedWidth; ++i) out[i] = out[width - 1];
}

}  // namespace sxf
