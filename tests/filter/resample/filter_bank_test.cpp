// Filter bank: the tap layout and weights for a ratio worked out by hand, and
// for many ratios the properties every reduced pixel depends on: each phase
// row sums to exactly 65536 and no weight is negative.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "filter/resample/resample_internal.h"
#include "reference_reduction.h"

namespace {

struct BankOwner {
  IPFilterBank bank{};
  ~BankOwner() { IPFreeFilterBank(&bank); }
  std::vector<int> Row(int phase) const {
    const int32_t* w = IPBankRow(&bank, phase);
    return std::vector<int>(w, w + bank.taps);
  }
};

TEST(FilterBank, HalvingHasTheTentWeightsWorkedOutByHand) {
  // 5 -> 3: s = 2, taps at distances -1, 0, 1, 2.
  BankOwner b;
  ASSERT_EQ(IPMakeFilterBank(&b.bank, 5, 3), kOk);
  EXPECT_EQ(b.bank.taps, 4);
  EXPECT_EQ(b.bank.centre, 1);
  EXPECT_EQ(b.Row(0), (std::vector<int>{16384, 32768, 16384, 0}));
  EXPECT_EQ(b.Row(4), (std::vector<int>{12288, 28672, 20480, 4096}));  // tent of (k - 1/4) / 2
  EXPECT_EQ(b.Row(8), (std::vector<int>{8192, 24576, 24576, 8192}));
}

TEST(FilterBank, EveryPhaseRowSumsToFullWeightAndMatchesTheReference) {
  const int pairs[][2] = {{3000, 600}, {2000, 400}, {512, 100}, {512, 2}, {512, 3}, {512, 511}, {100, 98},
                          {1001, 1000}, {7, 2},     {65, 64},   {299, 116}, {4000, 1200}, {6000, 17}};
  for (const auto& pr : pairs) {
    SCOPED_TRACE(testing::Message() << pr[0] << " -> " << pr[1]);
    BankOwner b;
    ASSERT_EQ(IPMakeFilterBank(&b.bank, pr[0], pr[1]), kOk);
    const ReferenceBank ref = ReferenceFilterBank(pr[0], pr[1]);
    ASSERT_EQ(b.bank.taps, ref.taps);
    EXPECT_EQ(b.bank.centre, ref.centre);
    for (int p = 0; p < kReducePhases; ++p) {
      const std::vector<int> row = b.Row(p);
      EXPECT_EQ(std::accumulate(row.begin(), row.end(), 0), 65536) << "phase " << p;
      for (int v : row) EXPECT_GE(v, 0) << "phase " << p;
      EXPECT_EQ(row, ref.phase[size_t(p)]) << "phase " << p;
    }
  }
}

TEST(FilterBank, TapCountFollowsTheReductionFactor) {
  // 3000 -> 600: s = 5.0067, taps at distances -5 .. 5.
  BankOwner b;
  ASSERT_EQ(IPMakeFilterBank(&b.bank, 3000, 600), kOk);
  EXPECT_EQ(b.bank.taps, 11);
  EXPECT_EQ(b.bank.centre, 5);
}

TEST(FilterBank, RefusesEnlargementAndSingleOutputs) {
  const int bad[][2] = {{5, 6}, {5, 1}, {1, 1}, {0, 0}, {5, -3}, {kReduceMaxSide + 1, 2}};
  for (const auto& pr : bad) {
    IPFilterBank bank{};
    EXPECT_EQ(IPMakeFilterBank(&bank, pr[0], pr[1]), kErrParam) << pr[0] << " -> " << pr[1];
    EXPECT_EQ(bank.weights, nullptr);
  }
}

}  // namespace
