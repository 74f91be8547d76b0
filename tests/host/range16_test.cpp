// 16-bit samples cross the plug-in interface as 0..32768. The conversions
// both ways round to nearest; every host value survives a round trip and a
// full-range value moves by at most one step.
#include <gtest/gtest.h>

#include <cmath>

#include "host/host.h"

namespace {

TEST(Range16, EndpointsAndMidpoint) {
  EXPECT_EQ(host::FullToHost16(0), 0);
  EXPECT_EQ(host::FullToHost16(65535), 32768);
  EXPECT_EQ(host::FullToHost16(32768), 16384);  // Lab neutral stays neutral
  EXPECT_EQ(host::HostToFull16(0), 0);
  EXPECT_EQ(host::HostToFull16(32768), 65535);
  EXPECT_EQ(host::HostToFull16(16384), 32768);
  EXPECT_EQ(host::HostToFull16(40000), 65535) << "values above the host range are clamped";
}

TEST(Range16, BothDirectionsRoundToNearest) {
  for (uint32_t v = 0; v <= 65535; ++v) {
    const double exact = v * 32768.0 / 65535.0;
    ASSERT_LE(std::fabs(host::FullToHost16(v) - exact), 0.5) << v;
  }
  for (uint32_t h = 0; h <= 32768; ++h) {
    const double exact = h * 65535.0 / 32768.0;
    ASSERT_LE(std::fabs(host::HostToFull16(h) - exact), 0.5) << h;
  }
}

TEST(Range16, HostValuesSurviveARoundTripAndFullValuesMoveAtMostOne) {
  for (uint32_t h = 0; h <= 32768; ++h) ASSERT_EQ(host::FullToHost16(host::HostToFull16(h)), h) << h;
  uint16_t previous = 0;
  for (uint32_t v = 0; v <= 65535; ++v) {
    const uint16_t h = host::FullToHost16(v);
    ASSERT_GE(h, previous) << "not monotonic at " << v;
    previous = h;
    ASSERT_LE(std::abs(int(host::HostToFull16(h)) - int(v)), 1) << v;
  }
}

}  // namespace
