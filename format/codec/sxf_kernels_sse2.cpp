// The SSE2 inverse kernels: the x86-64 baseline, so they run on every such
// processor, also when the processor level is capped at scalar. Only the
// colour loop has its own form; the lifting loops are the scalar ones, which
// the compiler vectorises with SSE2 by itself.
#include "format/codec/sxf_kernels.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <immintrin.h>

namespace sxf {
namespace {

// Colour code 2 into 8-bit RGB, eight pixels at a time: the saturating packs
// clamp to 0..255, and each pair of packed 32-bit pixels is squeezed to six
// bytes within its 64-bit lane. Stores run two bytes past the group, so at
// least one pixel is left to the caller; so is everything from the first group
// holding a value beyond +-2^28 (only a damaged file has one), which 32 bits
// cannot convert exactly. Returns the pixels done.
int32_t Code2BytesSse2(const int32_t* const* in, int32_t width, uint8_t* px) {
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

InverseKernels Sse2Set() {
  InverseKernels k = ScalarKernels();
  k.code2Bytes = Code2BytesSse2;
  return k;
}

}  // namespace

const InverseKernels* Sse2Kernels() {
  static const InverseKernels kSet = Sse2Set();
  return &kSet;
}

}  // namespace sxf

#else
namespace sxf {
const InverseKernels* Sse2Kernels() { return nullptr; }
}  // namespace sxf
#endif
