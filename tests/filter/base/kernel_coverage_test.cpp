// Which vector kernel families the suite checks on this processor. Always
// runs: its output (and the test's "kernel_families" property) names each
// family as checked or skipped, and it fails when the environment requires
// a level (under CI, or VALLO_REQUIRE_SIMD) that the processor, or a
// VALLO_SIMD cap, does not offer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/sys/cpu_level.h"
#include "tests/support/kernel_families.h"

namespace {

TEST(KernelCoverage, SaysWhichFamiliesAreCheckedOnThisProcessor) {
  struct Family {
    const char* name;
    int level;
    const char* tests;  // where the family is compared with its scalar path
  } families[] = {
      {"scalar kernels", kCpuScalar, "every kernel test (reference path)"},
      {"AVX2 noise-stage columns", kCpuAvx2, "NoiseStageTest.VectorPathMatchesTheScalarPath"},
      {"AVX2 unsharp mask", kCpuAvx2, "RowPipeline.UnsharpMaskMatchesTheWindowFormula"},
      {"AVX-512 colour-circuit grid kernel", kCpuAvx512, "CircuitSimd.*, CircuitKernels.EveryFamilyMatchesTheReference"},
      {"SSE2 SXF colour loop", kCpuScalar, "SxfKernels.EveryVectorKernelMatchesTheScalarOne"},
      {"AVX2 SXF inverse transform and colour", kCpuAvx2, "SxfKernels.*"},
  };
  const int offered = CpuLevelSupported(), required = kernelfamilies::RequiredLevel();
  std::string summary;
  for (const Family& f : families) {
    const bool checked = offered >= f.level;
    std::printf("kernel family %-40s %s  (%s)\n", f.name, checked ? "checked" : "SKIPPED", f.tests);
    summary += std::string(f.name) + (checked ? ": checked; " : ": skipped; ");
  }
  testing::Test::RecordProperty("kernel_families", summary);
  EXPECT_GE(offered, required) << kernelfamilies::RequiredBy() << " asks for " << kernelfamilies::LevelName(required)
                               << " kernels, but only " << kernelfamilies::LevelName(offered)
                               << " is offered here; their tests would be skipped";
}

}  // namespace
