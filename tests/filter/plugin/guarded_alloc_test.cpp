// The guarded allocator: counters, and the reports of damaged guards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/base/guarded_alloc.h"

namespace {

// Filled by the reporter installed in SetUp: gLines collects each reported line, gAlerts counts
// alerts.
std::vector<std::string> gLines;
int gAlerts = 0;

class GuardedAllocTest : public ::testing::Test {
 protected:
  // Counters are reset and the reporter reinstalled before each test, so each test's counts start
  // from zero.
  void SetUp() override {
    GuardedResetCounters();
    gLines.clear();
    gAlerts = 0;
    GuardedSetReporter({[](const char* l) { gLines.push_back(l); }, [](const char*) { ++gAlerts; }});
  }
  void TearDown() override { GuardedSetReporter({nullptr, nullptr}); }
};

TEST_F(GuardedAllocTest, CountersFollowBlocksAndKeepThePeak) {
  void* a = GuardedAlloc(100);
  void* b = GuardedAlloc(0);
  ASSERT_TRUE(a && b);
  // Each block costs 24 bytes beyond its request: 100 gives 124 and 0 gives 24, 148 in all.
  EXPECT_EQ(GuardedGetCounters().total, 124 + 24);
  EXPECT_EQ(GuardedGetCounters().nMallocs, 2);
  EXPECT_EQ(GuardedFree(a), nullptr);
  void* c = GuardedAlloc(10);
  GuardedFree(b);
  GuardedFree(c);
  const GuardedCounters end = GuardedGetCounters();
  EXPECT_EQ(end.total, 0);
  EXPECT_EQ(end.nMallocs, 0);
  // c adds only 34 to the 24 left after a is freed, so the peak stays at 148; serial counts all
  // three allocations and frees do not lower it.
  EXPECT_EQ(end.maxTotal, 148);
  EXPECT_EQ(end.serial, 3);
  EXPECT_EQ(GuardedFree(nullptr), nullptr);
  EXPECT_TRUE(gLines.empty());
  EXPECT_EQ(gAlerts, 0);
}

TEST_F(GuardedAllocTest, BlockLayoutCarriesSizeSerialAndMarkers) {
  void* first = GuardedAlloc(1);  // takes serial 0
  auto* p = static_cast<unsigned char*>(GuardedAlloc(5));
  // Head: fire, the full size 29 (5 plus 24) as a big-endian word, the serial 1 big-endian, then
  // wall; FIREWALL follows the user bytes.
  const unsigned char head[16] = {'f', 'i', 'r', 'e', 0, 0, 0, 29, 0, 0, 0, 1, 'w', 'a', 'l', 'l'};
  EXPECT_EQ(std::memcmp(p - 16, head, 16), 0);
  EXPECT_EQ(std::memcmp(p + 5, "FIREWALL", 8), 0);
  EXPECT_EQ(GuardedCheck(p), 0);
  GuardedFree(p);
  GuardedFree(first);
}

TEST_F(GuardedAllocTest, OverrunAndUnderrunAreReportedOnceAndTheBlockIsStillFreed) {
  auto* p = static_cast<char*>(GuardedAlloc(8));
  p[8] = 'x';  // one byte past the end
  GuardedFree(p);
  // The report gives size 32 (8 plus 24) and serial 0, then one line per tail letter with the
  // overwritten F shown as *.
  const std::vector<std::string> tail = {"Firewall Error:",
                                         "End firewall destroyed, size = 32, id = 0, remaining = ",
                                         "*", "I", "R", "E", "W", "A", "L", "L"};
  EXPECT_EQ(gLines, tail);
  EXPECT_EQ(gAlerts, 1);
  EXPECT_EQ(GuardedGetCounters().nMallocs, 0);
  EXPECT_EQ(GuardedGetCounters().total, 0);

  gLines.clear();
  p = static_cast<char*>(GuardedAlloc(8));
  // Entries 2 to 9 list the eight head letters, so the damaged final l shows as * at index 9; it
  // is restored before the free.
  p[-1] = 0;  // the last letter of "wall"
  EXPECT_EQ(GuardedCheck(p), -2);
  EXPECT_EQ(gLines.at(1), "Start firewall destroyed, size = 32, id = 1, remaining = ");
  EXPECT_EQ(gLines.at(9), "*");
  EXPECT_EQ(gLines.at(2), "f");
  p[-1] = 'l';
  GuardedFree(p);
}

TEST_F(GuardedAllocTest, ASizeLargerThanTheTotalIsReportedWithoutReadingPastTheBlock) {
  auto* p = static_cast<unsigned char*>(GuardedAlloc(8));
  // p[-12] is the top byte of the big-endian size field; putting 0 back afterwards restores the
  // size 32 before the free.
  p[-12] = 0x7F;  // size field now claims about 2 GB
  EXPECT_EQ(GuardedCheck(p), -2);
  ASSERT_EQ(gLines.size(), 2u);
  EXPECT_EQ(gLines[1].rfind("Freeing too much, size = ", 0), 0u) << gLines[1];
  p[-12] = 0;
  GuardedFree(p);
}

}  // namespace
