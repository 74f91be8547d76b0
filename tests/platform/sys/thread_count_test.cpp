// The process-wide thread count: VALLO_THREADS or the processors by default,
// the setter overrides it and 0 goes back to the default. The default is read
// once per process, so each environment case runs in a fresh process.
#include "platform/sys/thread_count.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

TEST(ThreadCount, SetterOverridesAndZeroRestoresTheDefault) {
  const int initial = PlatformThreadCount();
  EXPECT_GE(initial, 1);
  PlatformSetThreadCount(3);
  EXPECT_EQ(PlatformThreadCount(), 3);
  PlatformSetThreadCount(100000);
  EXPECT_GE(PlatformThreadCount(), 1);
  EXPECT_LE(PlatformThreadCount(), 64);
  PlatformSetThreadCount(0);
  EXPECT_EQ(PlatformThreadCount(), initial);
  PlatformSetThreadCount(-2);
  EXPECT_EQ(PlatformThreadCount(), initial);
}

TEST(ThreadCount, EnvironmentSetsTheDefaultAndBadValuesFallBackToTheProcessors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const unsigned hw = std::thread::hardware_concurrency();
  const int processors = hw == 0 ? 1 : static_cast<int>(hw > 64 ? 64 : hw);
  struct Case {
    const char* value;
    int want;
  } cases[] = {{"1", 1}, {"2", 2}, {"7", 7}, {"0", processors}, {"-4", processors},
               {"abc", processors}, {"3x", processors}, {"", processors}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EXIT(
        {
          setenv("VALLO_THREADS", c.value, 1);
          std::exit(PlatformThreadCount() == c.want ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}
