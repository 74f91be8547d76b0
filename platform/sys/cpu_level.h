// Which vector paths the kernels of every module take (the filter's, the
// format module's and the SXF codec's). The processor is probed once, here
// only; the environment variable VALLO_SIMD (scalar, avx2 or avx512) caps the
// level for the whole process, so any path can be tried on a machine that
// offers more, and tests and benchmarks switch every module's paths at once
// with ScopedCpuLevel. Standard C++ only, so that the codec can link it.
#pragma once

enum : int {
  kCpuScalar = 0,
  kCpuAvx2 = 1,    // AVX2, BMI2 and FMA
  kCpuAvx512 = 2,  // AVX-512 F, BW, VL, DQ and VBMI, and FMA
};

// What the processor offers, capped by VALLO_SIMD.
int CpuLevelSupported();
// The level kernels use now; starts at CpuLevelSupported().
int CpuLevel();
// Sets the level kernels use, never above CpuLevelSupported().
void CpuSetLevel(int level);

// Sets a level for one scope and restores the previous one, even when the
// scope is left by a failing test assertion.
class ScopedCpuLevel {
 public:
  explicit ScopedCpuLevel(int level) : previous_(CpuLevel()) { CpuSetLevel(level); }
  ~ScopedCpuLevel() { CpuSetLevel(previous_); }
  ScopedCpuLevel(const ScopedCpuLevel&) = delete;
  ScopedCpuLevel& operator=(const ScopedCpuLevel&) = delete;

 private:
  int previous_;
};
