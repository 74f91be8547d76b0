// The kernel level: never above what the processor offers, restored by the
// scoped guard even when its scope ends early.
#include "platform/sys/cpu_level.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(CpuLevel, SetLevelsStayWithinWhatIsSupportedAndScopesRestore) {
  const int supported = CpuLevelSupported();
  EXPECT_EQ(CpuLevel(), supported);
  CpuSetLevel(kCpuAvx512 + 5);
  EXPECT_EQ(CpuLevel(), supported);
  CpuSetLevel(-3);
  EXPECT_EQ(CpuLevel(), kCpuScalar);
  CpuSetLevel(supported);
  [] {
    ScopedCpuLevel scalar(kCpuScalar);
    EXPECT_EQ(CpuLevel(), kCpuScalar);
    return;  // left early, as a failing ASSERT would
  }();
  EXPECT_EQ(CpuLevel(), supported);
}

// VALLO_SIMD caps the level for the whole process; the probe runs once, so
// each cap is checked in a freshly started process.
TEST(CpuLevel, EnvironmentCapsTheProbedLevel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* cap : {"scalar", "avx2"}) {
    SCOPED_TRACE(cap);
    EXPECT_EXIT(
        {
          setenv("VALLO_SIMD", cap, 1);
          const int want = std::string(cap) == "scalar" ? kCpuScalar : kCpuAvx2;
          std::exit(CpuLevelSupported() <= want && CpuLevel() <= want ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}
