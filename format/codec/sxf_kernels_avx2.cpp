// The AVX2 inverse kernels: every lifting and column loop and the colour
// loop with 256-bit vectors. Only the functions marked SXF_AVX2 use the
// instructions, and they run only where the processor level says AVX2; the
// file itself is compiled for the baseline processor, so that no inline code
// it shares with the other sets is built for AVX2 and picked by the linker.
#include "format/codec/sxf_kernels.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <immintrin.h>

#include "format/codec/sxf_lifting_ops.h"

#define SXF_AVX2 __attribute__((target("avx2")))

namespace sxf {
namespace {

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

SXF_AVX2 SXF_KERNEL_BODY PairBlock LoadPairBlock(const int32_t* at, __m256i carryBefore) {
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
SXF_AVX2 SXF_KERNEL_BODY void StorePairBlock(int32_t* at, const PairBlock& b, __m256i after) {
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
SXF_AVX2 void LiftPairsWide(int32_t* x, int32_t n) {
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

SXF_AVX2 SXF_KERNEL_BODY UnitBlock LoadUnitBlock(const int32_t* at, __m256i carryBefore) {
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

SXF_AVX2 SXF_KERNEL_BODY void StoreUnitBlock(int32_t* at, const UnitBlock& b, __m256i after) {
  const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(b.restored, after), _mm256_set1_epi32(1));
  const __m256i odd = _mm256_add_epi32(b.odd, _mm256_srai_epi32(sum, 1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_unpacklo_epi32(b.restored, odd));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 8), _mm256_unpackhi_epi32(b.restored, odd));
}

SXF_AVX2 void LiftUnitWide(int32_t* x, int32_t n) {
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

SXF_AVX2 SXF_KERNEL_BODY QuadBlock LoadQuadBlock(const int32_t* at, __m128i oddBefore) {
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

SXF_AVX2 SXF_KERNEL_BODY void StoreQuadBlock(int32_t* at, const QuadBlock& b, __m128i after) {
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

SXF_AVX2 void LiftQuadsWide(int32_t* x, int32_t n) {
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

// The same with 256-bit vectors and a byte shuffle: eight pixels make two
// twelve-byte lanes, each stored as sixteen bytes, four past the group.
SXF_AVX2 int32_t Code2BytesWide(const int32_t* const* in, int32_t width, uint8_t* px) {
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

SXF_AVX2 void ColumnsUnitWide(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last) {
  InverseColumns<1>(s, d, dp, x, n, 1, last);
}
SXF_AVX2 void ColumnsPairsWide(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last) {
  InverseColumns<2>(s, d, dp, x, n, 2, last);
}
SXF_AVX2 void ColumnsQuadsWide(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last) {
  InverseColumns<4>(s, d, dp, x, n, 4, last);
}
constexpr InverseKernels kWideKernels{ColumnsUnitWide, ColumnsPairsWide, ColumnsQuadsWide, LiftUnitWide,
                                      LiftPairsWide,   LiftQuadsWide,    Code2BytesWide};

}  // namespace

const InverseKernels* Avx2Kernels() { return &kWideKernels; }

}  // namespace sxf

#else
namespace sxf {
const InverseKernels* Avx2Kernels() { return nullptr; }
}  // namespace sxf
#endif
