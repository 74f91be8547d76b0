// The grid kernel for three-input circuits on processors with AVX-512 (F, BW,
// VL, DQ, VBMI): sixteen pixels per step, bit for bit the arithmetic of the
// scalar kernels. Cell location runs on small in-register tables (byte
// permutes for the cell of a value, dword permutes for the cell's start,
// width and node offset), the fraction's division is a float estimate put
// right by one integer check, the tetrahedron comes from three mask compares,
// and only the corner nodes are gathered from memory (one 64-bit word per
// node). Everything else of a run (the last pixels, shapes it does not take)
// stays with the scalar kernels, which remain the reference.
//
// Only functions marked CC_WIDE use the wide instructions, and they run only
// after CCSimdSupported() has said yes; the library is built for the
// baseline processor.

// GCC 12 reports its own undefined-vector idiom inside these headers as
// possibly uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "filter/colour/circuit/circuit_internal.h"
#include "platform/sys/cpu_level.h"

#define CC_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,fma")))

namespace {

// How the samples of one side reach the registers: planar runs (step 1),
// interleaved pixels (step 2 to 4, every channel inside one pixel), or one
// sample at a time for any other run and for output tables.
enum IoMode { kPlanar = 0, kInterleaved = 1, kOneByOne = 2 };

// Planned once per call; the permute indices are filled only for the
// interleaved mode (and only where the kernel reads them).
struct Io {
  int mode = kOneByOne;
  ptrdiff_t step = 0;
  uint8_t* chan[4] = {};    // as given
  uint8_t* base = nullptr;  // interleaved: the lowest channel pointer
  // Interleaved input, per channel: the position of pixel i's sample in
  // word 2 i (16-bit) or byte 4 i (8-bit) of the block.
  alignas(64) uint16_t wordIndex[3][32];
  alignas(64) uint8_t byteIndex[3][64];
  // Interleaved output: the source of each word (two halves of 32) or byte.
  alignas(64) uint16_t outWordIndex[2][32];
  alignas(64) uint8_t outByteIndex[64];
  uint64_t mask[2] = {0, 0};  // samples a block reads or writes, per 32 words or 64 bytes
  const void* table[4] = {};  // output tables applied one by one (null: direct)
};

// Interleaved layout when every channel sits inside the first pixel of a
// run with a step of 2 to 4; offsets are in samples from the lowest channel.
bool Interleaved(const ChannelRun& run, int channels, size_t sample, bool distinct, int* off,
                 uint8_t** base) {
  if (run.step < 2 || run.step > 4 || channels > run.step) return false;
  uintptr_t low = reinterpret_cast<uintptr_t>(run.chan[0]);
  for (int k = 1; k < channels; ++k) low = std::min(low, reinterpret_cast<uintptr_t>(run.chan[k]));
  for (int k = 0; k < channels; ++k) {
    const uintptr_t d = reinterpret_cast<uintptr_t>(run.chan[k]) - low;
    if (d % sample != 0 || d / sample >= size_t(run.step)) return false;
    off[k] = int(d / sample);
    if (distinct)
      for (int j = 0; j < k; ++j)
        if (off[j] == off[k]) return false;
  }
  *base = reinterpret_cast<uint8_t*>(low);
  return true;
}

void PlanInput(const ChannelRun& run, int channels, size_t sample, Io* io) {
  io->step = run.step;
  for (int k = 0; k < channels; ++k) io->chan[k] = static_cast<uint8_t*>(run.chan[k]);
  int off[4] = {};
  if (run.step == 1) {
    io->mode = kPlanar;
  } else if (Interleaved(run, channels, sample, false, off, &io->base)) {
    io->mode = kInterleaved;
    const int s = int(run.step);
    int maxOff = 0;
    for (int k = 0; k < channels; ++k) maxOff = std::max(maxOff, off[k]);
    const int used = 15 * s + maxOff + 1;  // samples one block spans
    for (int k = 0; k < channels; ++k)
      for (int i = 0; i < 16; ++i) {
        if (sample == 2) {
          io->wordIndex[k][2 * i] = uint16_t(i * s + off[k]);
          io->wordIndex[k][2 * i + 1] = 0;
        } else {
          std::memset(&io->byteIndex[k][4 * i], 0, 4);
          io->byteIndex[k][4 * i] = uint8_t(i * s + off[k]);
        }
      }
    if (sample == 2) {
      io->mask[0] = used >= 32 ? 0xFFFFFFFFu : (uint64_t(1) << used) - 1;
      io->mask[1] = used > 32 ? (uint64_t(1) << (used - 32)) - 1 : 0;
    } else {
      io->mask[0] = used >= 64 ? ~uint64_t(0) : (uint64_t(1) << used) - 1;
    }
  } else {
    io->mode = kOneByOne;
  }
}

void PlanOutput(const ColorCircuit* cc, const ChannelRun& run, size_t sample, Io* io) {
  const int channels = cc->nOut;
  io->step = run.step;
  bool tables = false;
  for (int k = 0; k < channels; ++k) {
    io->chan[k] = static_cast<uint8_t*>(run.chan[k]);
    const CCOutChan& ch = cc->out[k];
    const bool direct = ch.table == nullptr || ch.identity;
    io->table[k] = direct ? nullptr : ch.table;
    tables |= !direct;
  }
  int off[4] = {};
  if (tables) {
    io->mode = kOneByOne;
  } else if (run.step == 1) {
    io->mode = kPlanar;
  } else if (Interleaved(run, channels, sample, true, off, &io->base)) {
    io->mode = kInterleaved;
    const int s = int(run.step);
    std::memset(sample == 2 ? static_cast<void*>(io->outWordIndex) : static_cast<void*>(io->outByteIndex), 0,
                sample == 2 ? sizeof io->outWordIndex : sizeof io->outByteIndex);
    // Which channel lands at each position of the block.
    for (int p = 0; p < 16 * s; ++p) {
      const int i = p / s, at = p % s;
      for (int k = 0; k < channels; ++k) {
        if (off[k] != at) continue;
        if (sample == 2) {
          // Words of c0 | c1 << 16 (first source) and c2 | c3 << 16 (second).
          io->outWordIndex[p / 32][p % 32] = uint16_t((k >= 2 ? 32 : 0) + 2 * i + (k & 1));
          io->mask[p / 32] |= uint64_t(1) << (p % 32);
        } else {
          io->outByteIndex[p] = uint8_t(4 * i + k);  // bytes of c0 | c1 << 8 | c2 << 16 | c3 << 24
          io->mask[0] |= uint64_t(1) << p;
        }
      }
    }
  } else {
    io->mode = kOneByOne;
  }
}

// ---- the wide part ---------------------------------------------------------------------------

template <typename T>
CC_WIDE inline void LoadInput(const Io& io, long i, __m512i* h) {
  if (io.mode == kPlanar) {
    for (int c = 0; c < 3; ++c) {
      const T* p = reinterpret_cast<const T*>(io.chan[c]) + i;
      if constexpr (sizeof(T) == 2)
        h[c] = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
      else
        h[c] = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
  } else if (io.mode == kInterleaved) {
    const T* p = reinterpret_cast<const T*>(io.base) + i * io.step;
    if constexpr (sizeof(T) == 2) {
      const __m512i a = _mm512_maskz_loadu_epi16(__mmask32(io.mask[0]), p);
      const __m512i b = _mm512_maskz_loadu_epi16(__mmask32(io.mask[1]), p + 32);
      for (int c = 0; c < 3; ++c)
        h[c] = _mm512_maskz_permutex2var_epi16(0x55555555u, a, _mm512_load_si512(io.wordIndex[c]), b);
    } else {
      const __m512i a = _mm512_maskz_loadu_epi8(io.mask[0], p);
      for (int c = 0; c < 3; ++c)
        h[c] = _mm512_maskz_permutexvar_epi8(0x1111111111111111ull, _mm512_load_si512(io.byteIndex[c]), a);
    }
  } else {
    alignas(64) uint32_t v[3][16];
    for (int c = 0; c < 3; ++c) {
      const T* p = reinterpret_cast<const T*>(io.chan[c]);
      for (int j = 0; j < 16; ++j) v[c][j] = p[(i + j) * io.step];
      h[c] = _mm512_load_si512(v[c]);
    }
  }
}

template <typename T, int kOut>
CC_WIDE inline void StoreOutput(const Io& io, long i, const __m512i* v) {
  if (io.mode == kPlanar) {
    for (int k = 0; k < kOut; ++k) {
      T* q = reinterpret_cast<T*>(io.chan[k]) + i;
      if constexpr (sizeof(T) == 2)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm512_cvtepi32_epi16(v[k]));
      else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm512_cvtepi32_epi8(v[k]));
    }
  } else if (io.mode == kInterleaved) {
    T* q = reinterpret_cast<T*>(io.base) + i * io.step;
    if constexpr (sizeof(T) == 2) {
      __m512i lo = v[0], hi = _mm512_setzero_si512();
      if constexpr (kOut > 1) lo = _mm512_or_si512(lo, _mm512_slli_epi32(v[1], 16));
      if constexpr (kOut > 2) hi = v[2];
      if constexpr (kOut > 3) hi = _mm512_or_si512(hi, _mm512_slli_epi32(v[3], 16));
      _mm512_mask_storeu_epi16(q, __mmask32(io.mask[0]),
                               _mm512_permutex2var_epi16(lo, _mm512_load_si512(io.outWordIndex[0]), hi));
      if (io.mask[1])
        _mm512_mask_storeu_epi16(q + 32, __mmask32(io.mask[1]),
                                 _mm512_permutex2var_epi16(lo, _mm512_load_si512(io.outWordIndex[1]), hi));
    } else {
      __m512i all = v[0];
      for (int k = 1; k < kOut; ++k) all = _mm512_or_si512(all, _mm512_slli_epi32(v[k], 8 * k));
      _mm512_mask_storeu_epi8(q, io.mask[0],
                              _mm512_permutexvar_epi8(_mm512_load_si512(io.outByteIndex), all));
    }
  } else {
    alignas(64) uint32_t o[4][16];
    for (int k = 0; k < kOut; ++k) _mm512_store_si512(o[k], v[k]);
    for (int j = 0; j < 16; ++j)
      for (int k = 0; k < kOut; ++k) {
        T* q = reinterpret_cast<T*>(io.chan[k]) + (i + j) * io.step;
        const T* t = static_cast<const T*>(io.table[k]);
        *q = t ? t[o[k][j]] : T(o[k][j]);
      }
  }
}

// Cell offset (added to *o, in nodes) and fraction (0..32768) of sixteen
// values of one channel, exactly ((h - S[j]) 32768 + w / 2) / w.
template <bool kIn16>
CC_WIDE inline __m512i Locate(const CCSimdChan* t, __m512i v, __m512i* o) {
  const __m512i one = _mm512_set1_epi32(1);
  __m512i h, run;
  if constexpr (kIn16) {
    h = v;
    run = _mm512_srli_epi32(v, 8);
  } else {
    h = _mm512_or_si512(_mm512_slli_epi32(v, 8), v);  // v * 257, the value in 16-bit units
    run = v;
  }
  // Cell of the run's first value: a 256-byte table in four registers. The
  // upper bytes of each lane index entry 0, which is cell 0 in the low half
  // and masked off in the high half.
  const uint8_t* first = t->first;
  const __m512i lo = _mm512_permutex2var_epi8(_mm512_loadu_si512(first), run, _mm512_loadu_si512(first + 64));
  const __m512i hi = _mm512_maskz_permutex2var_epi8(0x1111111111111111ull, _mm512_loadu_si512(first + 128), run,
                                                    _mm512_loadu_si512(first + 192));
  __m512i j = _mm512_mask_blend_epi32(_mm512_test_epi32_mask(run, _mm512_set1_epi32(128)), lo, hi);
  if constexpr (kIn16) {
    // A run of 256 values crosses at most one boundary.
    const __m512i next =
        _mm512_permutex2var_epi32(_mm512_loadu_si512(t->next), j, _mm512_loadu_si512(t->next + 16));
    j = _mm512_mask_add_epi32(j, _mm512_cmpge_epu32_mask(h, next), j, one);
  }
  const __m512i sw =
      _mm512_permutex2var_epi32(_mm512_loadu_si512(t->startWidth), j, _mm512_loadu_si512(t->startWidth + 16));
  const __m512 inv = _mm512_permutex2var_ps(_mm512_loadu_ps(t->inverse), j, _mm512_loadu_ps(t->inverse + 16));
  *o = _mm512_add_epi32(
      *o, _mm512_permutex2var_epi32(_mm512_loadu_si512(t->offset), j, _mm512_loadu_si512(t->offset + 16)));
  const __m512i s = _mm512_and_si512(sw, _mm512_set1_epi32(0xFFFF));
  const __m512i w = _mm512_srli_epi32(sw, 16);
  // n < 2^31. The float quotient is within 0.006 of n / w, so with 0.25
  // added it truncates to the floor or one above; the product decides.
  const __m512i n = _mm512_add_epi32(_mm512_slli_epi32(_mm512_sub_epi32(h, s), 15), _mm512_srli_epi32(w, 1));
  __m512i q = _mm512_cvttps_epi32(_mm512_fmadd_ps(_mm512_cvtepi32_ps(n), inv, _mm512_set1_ps(0.25f)));
  return _mm512_mask_sub_epi32(q, _mm512_cmpgt_epu32_mask(_mm512_mullo_epi32(q, w), n), q, one);
}

// Adds weight x entries of the nodes at the sixteen indices to the sums.
template <int kOut>
CC_WIDE inline void AddCorner(const long long* nodes, __m512i index, __m512i weight, __m512i* acc) {
  const __m512i lo = _mm512_i32gather_epi64(_mm512_castsi512_si256(index), nodes, 8);
  const __m512i hi = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(index, 1), nodes, 8);
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i low16 = _mm512_set1_epi32(0xFFFF);
  const __m512i e01 = _mm512_permutex2var_epi32(lo, even, hi);  // entry 0 | entry 1 << 16
  acc[0] = _mm512_add_epi32(acc[0], _mm512_mullo_epi32(_mm512_and_si512(e01, low16), weight));
  if constexpr (kOut > 1)
    acc[1] = _mm512_add_epi32(acc[1], _mm512_mullo_epi32(_mm512_srli_epi32(e01, 16), weight));
  if constexpr (kOut > 2) {
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    const __m512i e23 = _mm512_permutex2var_epi32(lo, odd, hi);
    acc[2] = _mm512_add_epi32(acc[2], _mm512_mullo_epi32(_mm512_and_si512(e23, low16), weight));
    if constexpr (kOut > 3)
      acc[3] = _mm512_add_epi32(acc[3], _mm512_mullo_epi32(_mm512_srli_epi32(e23, 16), weight));
  }
}

template <typename TIn, typename TOut, int kOut>
CC_WIDE long GridWide(const ColorCircuit* cc, long count, const Io& in, const Io& out) {
  constexpr bool kIn16 = sizeof(TIn) == 2;
  const CCSimdChan* const t0 = cc->in[0].simd;
  const CCSimdChan* const t1 = cc->in[1].simd;
  const CCSimdChan* const t2 = cc->in[2].simd;
  const long long* const nodes = reinterpret_cast<const long long*>(cc->simdNodes);
  const int32_t d0 = cc->in[0].stride / cc->nOut, d1 = cc->in[1].stride / cc->nOut,
                d2 = cc->in[2].stride / cc->nOut;
  // Second and third corners by (f0 < f1) | (f1 < f2) << 1 | (f0 < f2) << 2,
  // as in the scalar kernel; slots 3 and 4 cannot occur.
  const __m512i second = _mm512_setr_epi32(d0, d1, d0, d0, d0, d1, d2, d2, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m512i third = _mm512_setr_epi32(d0 + d1, d1 + d0, d0 + d2, d0 + d1, d0 + d1, d1 + d2, d2 + d0,
                                          d2 + d1, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m512i all = _mm512_set1_epi32(d0 + d1 + d2);
  const __m512i one = _mm512_set1_epi32(1), two = _mm512_set1_epi32(2), four = _mm512_set1_epi32(4);
  const __m512i full = _mm512_set1_epi32(kCCFracOne);
  const __m512i rounding = _mm512_set1_epi32(int(cc->rounding));
  const __m128i shift = _mm_cvtsi32_si128(cc->shift);
  long i = 0;
  for (; i + 16 <= count; i += 16) {
    __m512i h[3];
    LoadInput<TIn>(in, i, h);
    __m512i o = _mm512_setzero_si512();
    const __m512i f0 = Locate<kIn16>(t0, h[0], &o);
    const __m512i f1 = Locate<kIn16>(t1, h[1], &o);
    const __m512i f2 = Locate<kIn16>(t2, h[2], &o);
    // Descending fractions pick the tetrahedron; ties keep index order.
    __m512i sel = _mm512_maskz_mov_epi32(_mm512_cmplt_epi32_mask(f0, f1), one);
    sel = _mm512_mask_or_epi32(sel, _mm512_cmplt_epi32_mask(f1, f2), sel, two);
    sel = _mm512_mask_or_epi32(sel, _mm512_cmplt_epi32_mask(f0, f2), sel, four);
    const __m512i fa = _mm512_max_epi32(_mm512_max_epi32(f0, f1), f2);
    const __m512i fc = _mm512_min_epi32(_mm512_min_epi32(f0, f1), f2);
    const __m512i fb =
        _mm512_sub_epi32(_mm512_add_epi32(_mm512_add_epi32(f0, f1), f2), _mm512_add_epi32(fa, fc));
    __m512i acc[4] = {rounding, rounding, rounding, rounding};
    AddCorner<kOut>(nodes, o, _mm512_sub_epi32(full, fa), acc);
    AddCorner<kOut>(nodes, _mm512_add_epi32(o, _mm512_permutexvar_epi32(sel, second)),
                    _mm512_sub_epi32(fa, fb), acc);
    AddCorner<kOut>(nodes, _mm512_add_epi32(o, _mm512_permutexvar_epi32(sel, third)),
                    _mm512_sub_epi32(fb, fc), acc);
    AddCorner<kOut>(nodes, _mm512_add_epi32(o, all), fc, acc);
    for (int k = 0; k < kOut; ++k) acc[k] = _mm512_srl_epi32(acc[k], shift);
    StoreOutput<TOut, kOut>(out, i, acc);
  }
  return i;
}

template <typename TIn, typename TOut>
long GridWideByOut(const ColorCircuit* cc, long count, const Io& in, const Io& out) {
  switch (cc->nOut) {
    case 1:
      return GridWide<TIn, TOut, 1>(cc, count, in, out);
    case 3:
      return GridWide<TIn, TOut, 3>(cc, count, in, out);
    case 4:
      return GridWide<TIn, TOut, 4>(cc, count, in, out);
  }
  return 0;
}

}  // namespace

bool CCSimdUsable(const ColorCircuit* cc) {
  if (CpuLevel() < kCpuAvx512 || !cc || !CCInterpolates(cc) || cc->nIn != 3 || !cc->simdNodes)
    return false;
  if (cc->nOut != 1 && cc->nOut != 3 && cc->nOut != 4) return false;
  for (int c = 0; c < 3; ++c)
    if (!cc->in[c].simd || cc->in[c].tableDepth != cc->inDepth) return false;
  // The scalar kernels refuse a circuit whose normalisation disagrees with
  // its depths or whose 8-bit output lacks a table; leave such calls to them.
  const int shift = cc->precision == 1 ? (cc->outDepth == 1 ? 15 : 7) : (cc->outDepth == 1 ? 23 : 15);
  const uint32_t rounding =
      cc->precision == 1 ? (cc->outDepth == 1 ? 16384u : 127u) : (cc->outDepth == 1 ? 0u : 16384u);
  if (cc->shift != shift || cc->rounding != rounding) return false;
  for (int k = 0; k < cc->nOut; ++k)
    if (cc->out[k].tableDepth != cc->outDepth || (cc->outDepth == 1 && !cc->out[k].table)) return false;
  return true;
}

long CCRunSimdGrid(const ColorCircuit* cc, long count, const ChannelRun& in, const ChannelRun& out) {
  if (count < 16 || !CCSimdUsable(cc)) return 0;
  const size_t inSample = size_t(cc->inDepth), outSample = size_t(cc->outDepth);
  Io src, dst;
  PlanInput(in, 3, inSample, &src);
  PlanOutput(cc, out, outSample, &dst);
  const int path = (cc->inDepth == 2) * 2 + (cc->outDepth == 2);
  switch (path) {
    case 0:
      return GridWideByOut<uint8_t, uint8_t>(cc, count, src, dst);
    case 1:
      return GridWideByOut<uint8_t, uint16_t>(cc, count, src, dst);
    case 2:
      return GridWideByOut<uint16_t, uint8_t>(cc, count, src, dst);
    default:
      return GridWideByOut<uint16_t, uint16_t>(cc, count, src, dst);
  }
}
