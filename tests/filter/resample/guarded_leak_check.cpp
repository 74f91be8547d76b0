// Fails any test that leaves a guarded block behind, so every reduction,
// failed ones included, is checked for leaks by its own tests.
#include <gtest/gtest.h>

#include "filter/base/guarded_alloc.h"

namespace {

class GuardedLeakCheck : public testing::EmptyTestEventListener {
  long before_ = 0;
  void OnTestStart(const testing::TestInfo&) override { before_ = GuardedGetCounters().nMallocs; }
  void OnTestEnd(const testing::TestInfo& info) override {
    EXPECT_EQ(GuardedGetCounters().nMallocs, before_) << "guarded blocks left behind by " << info.name();
  }
};

const bool kInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new GuardedLeakCheck);
  return true;
}();

}  // namespace
