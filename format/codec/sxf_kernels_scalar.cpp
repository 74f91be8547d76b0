// The scalar inverse kernels, the reference every vector set is tested
// against, and the choice of the set by the processor level.
#include <bit>
#include <cstring>

#include "format/codec/sxf_kernels.h"
#include "format/codec/sxf_lifting_ops.h"
#include "platform/sys/cpu_level.h"

namespace sxf {

namespace {

// Clamp to 0..255 with shifts and masks only, which vectorise with any
// baseline instruction set (SSE2 has no packed 32-bit minimum or maximum).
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

constexpr InverseKernels kScalarKernels{ColumnsUnitPlain, ColumnsPairsPlain, ColumnsQuadsPlain, LiftUnitPlain,
                                        LiftPairsPlain,   LiftQuadsPlain,    InverseCode2Bytes};

}  // namespace

const InverseKernels& ScalarKernels() { return kScalarKernels; }

const InverseKernels& ActiveKernels() {
  static const InverseKernels* const avx2 = Avx2Kernels();
  static const InverseKernels* const baseline = Sse2Kernels() != nullptr ? Sse2Kernels() : &kScalarKernels;
  return avx2 != nullptr && CpuLevel() >= kCpuAvx2 ? *avx2 : *baseline;
}

}  // namespace sxf
