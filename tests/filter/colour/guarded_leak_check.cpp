// Fails any test that leaves a guarded block behind, so every engine
// operation is checked for leaks as a side effect of its own tests.
#include <gtest/gtest.h>

#include "filter/colour/colour.h"

namespace {

class GuardedLeakCheck : public testing::EmptyTestEventListener {
  long before_ = 0;
  void OnTestStart(const testing::TestInfo&) override { before_ = GuardedGetCounters().nMallocs; }
  void OnTestEnd(const testing::TestInfo& info) override {
    CmScratchRelease();
    long after = GuardedGetCounters().nMallocs;
    EXPECT_EQ(after, before_) << "guarded blocks left behind by " << info.name();
  }
};

const bool kInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new GuardedLeakCheck);
  return true;
}();

}  // namespace
