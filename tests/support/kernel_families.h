// The vector kernel families and what this processor lets the suite check.
// A family the processor lacks is skipped, unless the environment says the
// machine has it (VALLO_REQUIRE_SIMD=avx2 or avx512, which CI sets): then
// its tests fail, so a machine or a VALLO_SIMD cap that quietly checks less
// than it should cannot pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/sys/cpu_level.h"

namespace kernelfamilies {

// The level VALLO_REQUIRE_SIMD demands; scalar when unset.
inline int RequiredLevel() {
  const char* v = std::getenv("VALLO_REQUIRE_SIMD");
  if (!v) return kCpuScalar;
  if (std::strcmp(v, "avx512") == 0) return kCpuAvx512;
  if (std::strcmp(v, "avx2") == 0) return kCpuAvx2;
  return kCpuScalar;
}

inline const char* LevelName(int level) {
  return level >= kCpuAvx512 ? "AVX-512" : level >= kCpuAvx2 ? "AVX2" : "scalar";
}

}  // namespace kernelfamilies

// In a test body or SetUp: goes on when the processor offers `level`; else
// fails when it is required, and skips otherwise.
#define VALLO_NEED_KERNEL_LEVEL(level)                                                                     \
  do {                                                                                                     \
    if (CpuLevelSupported() >= (level)) break;                                                            \
    if (kernelfamilies::RequiredLevel() >= (level))                                                        \
      FAIL() << kernelfamilies::LevelName(level) << " kernels are required here (VALLO_REQUIRE_SIMD) but " \
             << "only " << kernelfamilies::LevelName(CpuLevelSupported()) << " is offered (processor or VALLO_SIMD)"; \
    GTEST_SKIP() << "no " << kernelfamilies::LevelName(level) << " on this processor";                      \
  } while (0)
