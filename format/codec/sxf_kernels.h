// The hot inverse loops of the SXF decoder, one set per instruction set
// (internal): the scalar set is the reference; the SSE2 set (the x86-64
// baseline) differs in its colour loop; the AVX2 set in every loop. Which
// set runs follows the process-wide processor level (platform/sys/cpu_level.h),
// read at every use, so that ScopedCpuLevel and VALLO_SIMD reach the codec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sxf {

struct InverseKernels {
  // Vertical inverse step of one channel at stride 1, 2 and 4 (see
  // InverseColumns in sxf_lifting_ops.h).
  void (*columnsUnit)(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last);
  void (*columnsPairs)(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last);
  void (*columnsQuads)(int32_t* s, int32_t* d, int32_t* dp, int32_t* x, int32_t n, bool last);
  // LiftInverse at stride 1, 2 and 4.
  void (*liftUnit)(int32_t* x, int32_t n);
  void (*liftPairs)(int32_t* x, int32_t n);
  void (*liftQuads)(int32_t* x, int32_t n);
  // Colour code 2 into 8-bit RGB for a prefix of the row; returns the pixels
  // done, the caller converts the rest.
  int32_t (*code2Bytes)(const int32_t* const* in, int32_t width, uint8_t* px);
};

const InverseKernels& ScalarKernels();
// Null where the set is not compiled in (another processor family).
const InverseKernels* Sse2Kernels();
const InverseKernels* Avx2Kernels();

// The set for the processor level in force now.
const InverseKernels& ActiveKernels();

}  // namespace sxf
