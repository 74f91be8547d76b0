// The prepare step's arithmetic: reduction factor, preview fit, strip
// height and what the host is told.
#include <gtest/gtest.h>

#include "filter/plugin/budget.h"

namespace {

BudgetInput Input(int32_t maxSpace, int w, int h, int depth, UiRect minPrev, UiRect maxPrev) {
  return BudgetInput{maxSpace, depth, 3, Rect{0, 0, int16_t(h), int16_t(w)}, minPrev, maxPrev};
}

TEST(Budget, ReductionFactorAndZoomFollowTheImageToPreviewRatio) {
  BudgetResult out;
  ComputeBudget(Input(400'000'000, 100, 100, 8, {0, 0, 300, 300}, {0, 0, 300, 300}), &out);
  EXPECT_EQ(out.result, noErr);
  EXPECT_FALSE(out.canZoom);
  ComputeBudget(Input(400'000'000, 3000, 2000, 8, {0, 0, 500, 600}, {0, 0, 500, 600}), &out);
  EXPECT_TRUE(out.canZoom);  // f0 = 5, f = 2
  EXPECT_EQ(out.previewWidth, 600);
  EXPECT_EQ(out.previewHeight, 500);
}

TEST(Budget, PreviewShrinksTowardTheMinimumAndFailsBelowIt) {
  // 3000 x 2000 at 8 bits: fixed needs are about 2.37 MB and the image
  // reduced by 2 takes 9 MB, more than a 9 MB budget (75 % of 12 MB) leaves:
  // the preview shrinks until the reduction factor grows.
  BudgetResult out;
  ComputeBudget(Input(12'000'000, 3000, 2000, 8, {0, 0, 100, 100}, {0, 0, 700, 900}), &out);
  EXPECT_EQ(out.result, noErr);
  EXPECT_LT(out.previewWidth, 900);
  EXPECT_GE(out.previewWidth, 100);
  // Too little for even the minimum preview.
  ComputeBudget(Input(2'000'000, 3000, 2000, 8, {0, 0, 300, 400}, {0, 0, 600, 800}), &out);
  EXPECT_EQ(out.result, memFullErr);
}

TEST(Budget, TheFittedSizeIsCheckedAgainWithoutWrapping) {
  // 32767 x 10924 read at step 1 is 4.3 GB at 8 bits, which wraps to 393200
  // bytes in the fit's 32-bit count: the re-check of the fitted size refuses it.
  BudgetResult out;
  ComputeBudget(Input(INT32_MAX, 32767, 10924, 8, {0, 0, 8192, 16384}, {0, 0, 8192, 16384}), &out);
  EXPECT_EQ(out.result, memFullErr);
  // The same preview for a modest image passes.
  ComputeBudget(Input(INT32_MAX, 3000, 2000, 8, {0, 0, 8192, 16384}, {0, 0, 8192, 16384}), &out);
  EXPECT_EQ(out.result, noErr);
}

TEST(Budget, RowSkipStaysWithinHeightAndTwoMegabytes) {
  BudgetResult out;
  ComputeBudget(Input(1'000'000'000, 4000, 50, 16, {0, 0, 100, 100}, {0, 0, 100, 100}), &out);
  EXPECT_EQ(out.result, noErr);
  EXPECT_EQ(out.rowSkip, 43);  // 48000 bytes a row: 43 rows stay within 0x1FFFFF
  ComputeBudget(Input(1'000'000'000, 100, 20, 8, {0, 0, 100, 100}, {0, 0, 100, 100}), &out);
  EXPECT_EQ(out.rowSkip, 20);  // never more than the image height
}

TEST(Budget, HandsBackHalfTheSpaceWhenTheJobNeedsLess) {
  BudgetResult out;
  ComputeBudget(Input(100'000'000, 100, 100, 8, {0, 0, 100, 100}, {0, 0, 100, 100}), &out);
  EXPECT_EQ(out.maxSpace, 50'000'000);
  // Needing about 2.46 MB of 4 MB: the host is told the 75 % budget itself.
  ComputeBudget(Input(4'000'000, 100, 100, 8, {0, 0, 100, 100}, {0, 0, 100, 100}), &out);
  EXPECT_EQ(out.result, noErr);
  EXPECT_EQ(out.maxSpace, 3'000'000);
  EXPECT_EQ(out.bufferSpace, 393216 + 196608 + 1781996 + 13 * 100 + 30000);
}

// The sharpen/noise dialog opens on top of the editor: what it holds is part
// of the buffer space, and a host too small for both is refused up front.
TEST(Budget, TheSharpenNoiseDialogsNeedsAreReserved) {
  const uint32_t fixed = 393216 + 196608 + 1781996 + 13 * 100 + 30000;
  BudgetInput in = Input(4'000'000, 100, 100, 8, {0, 0, 100, 100}, {0, 0, 100, 100});
  in.sharpenNoiseNeeds = 500'000;
  BudgetResult out;
  ComputeBudget(in, &out);
  EXPECT_EQ(out.result, noErr);
  EXPECT_EQ(uint32_t(out.bufferSpace), fixed + 500'000);
  EXPECT_EQ(out.maxSpace, 3'000'000);
  in.sharpenNoiseNeeds = 700'000;  // with the 60 KB preview, beyond the 3 MB budget
  ComputeBudget(in, &out);
  EXPECT_EQ(out.result, memFullErr);
}

}  // namespace
