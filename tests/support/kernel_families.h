// The vector kernel families and what this processor lets the suite check.
// A family the processor lacks is skipped on a developer's machine. Under CI
// (CI=true) every family is required, since the CI machine has AVX-512:
// there a missing family fails its tests, unless the CI job says it runs on
// a machine without it (VALLO_CI_NO_AVX512=1, or VALLO_CI_NO_AVX2=1 for one
// without AVX2 either). VALLO_REQUIRE_SIMD=scalar, avx2 or avx512 names the
// required level outright, anywhere.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/sys/cpu_level.h"

namespace kernelfamilies {

inline bool EnvIs(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, value) == 0;
}

// The level the environment demands; scalar outside CI when nothing is said.
inline int RequiredLevel() {
  if (const char* v = std::getenv("VALLO_REQUIRE_SIMD")) {
    if (std::strcmp(v, "avx512") == 0) return kCpuAvx512;
    if (std::strcmp(v, "avx2") == 0) return kCpuAvx2;
    return kCpuScalar;
  }
  if (!EnvIs("CI", "true")) return kCpuScalar;
  if (EnvIs("VALLO_CI_NO_AVX2", "1")) return kCpuScalar;
  if (EnvIs("VALLO_CI_NO_AVX512", "1")) return kCpuAvx2;
  return kCpuAvx512;
}

// Where the requirement came from, for the failure message.
inline const char* RequiredBy() {
  return std::getenv("VALLO_REQUIRE_SIMD") ? "VALLO_REQUIRE_SIMD"
                                           : "CI (set VALLO_CI_NO_AVX512=1 or VALLO_CI_NO_AVX2=1 on a machine without)";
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
      FAIL() << kernelfamilies::LevelName(level) << " kernels are required here by " << kernelfamilies::RequiredBy() << " but " \
             << "only " << kernelfamilies::LevelName(CpuLevelSupported()) << " is offered (processor or VALLO_SIMD)"; \
    GTEST_SKIP() << "no " << kernelfamilies::LevelName(level) << " on this processor";                      \
  } while (0)
