// KeenColor runs with the module's own constants on small made-up images
// that sit just on either side of each threshold: the dark and light
// fractions and the chroma limit of the colour balance, the fractions of the
// black and white points, the brightness band, the saturation fraction and
// the linear-detection limit. The expected results are worked out by hand
// from the images, so a changed constant fails here.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "filter/keencolor/keencolor.h"
#include "tests/filter/keencolor/keencolor_image.h"

namespace {

class KeenConstants : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(EditParsInit(pars_.get(), nullptr), 0); }
  EditPars& pars() { return *pars_; }
  std::unique_ptr<EditPars> pars_ = std::make_unique<EditPars>();
};

// A block of `count` pixels of one 8-bit colour, laid row by row from a
// corner, `width` pixels to a row.
struct Block {
  int r, g, b, count;
};

// 100 x 50 = 5000 pixels of `rest`, with up to five blocks in slots that do
// not touch each other.
TestImage BlockImage(const int rest[3], const std::vector<Block>& blocks) {
  TestImage im(100, 50);
  im.Fill([&](int, int, float c[3]) {
    for (int i = 0; i < 3; ++i) c[i] = rest[i] / 255.0f;
  });
  const int slots[5][3] = {{2, 2, 10}, {20, 2, 20}, {50, 2, 20}, {2, 30, 20}, {30, 30, 20}};
  for (size_t n = 0; n < blocks.size(); ++n) {
    const Block& k = blocks[n];
    for (int i = 0; i < k.count; ++i)
      im.Set(slots[n][0] + i % slots[n][2], slots[n][1] + i / slots[n][2], k.r / 255.0f, k.g / 255.0f, k.b / 255.0f);
  }
  return im;
}

int SampleCount(const EditPars& p, bool light) {
  int n = 0;
  for (int b = light ? kLumaBins / 2 : 0; b < (light ? kLumaBins : kLumaBins / 2); ++b) n += p.balBin[b].count;
  return n;
}

// Every pixel has a channel above 0 and one below 255, so the dark and the
// light histograms both count all 5000: 0.4 % of them is 20 pixels. The
// chosen set's mean colour must have a chroma (max - min) under 0.35.
TEST_F(KeenConstants, BalanceTakesTheDarkestAndLightestNeutralFractions) {
  const int rest[3] = {200, 100, 30};
  const Block light = {250, 250, 250, 100}, dark = {10, 10, 10, 100};
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    bool darkSample, lightSample;
  } cases[] = {
      // 20 neutral pixels, then 200 of chroma 0.46: a larger dark fraction
      // takes both, whose mean has chroma 0.42.
      {"darkest 0.4 % neutral, next 4 % saturated", {{20, 20, 20, 20}, {120, 2, 2, 200}, light}, true, true},
      // 18 of chroma 0.384, then 2 neutral ones: 20 together have 0.346; a
      // smaller dark fraction takes only the 18.
      {"darkest 0.36 % saturated, 0.4 % just neutral enough", {{100, 2, 2, 18}, {103, 103, 103, 2}, light}, true, true},
      {"darkest 0.4 % of chroma 0.345", {{90, 2, 2, 20}, light}, true, true},
      {"darkest 0.4 % of chroma 0.353", {{92, 2, 2, 20}, light}, false, true},
      // The same on the light side, ordered by the smallest channel.
      {"lightest 0.4 % neutral, next 4 % saturated", {dark, {250, 250, 250, 20}, {254, 150, 150, 200}}, true, true},
      {"lightest 0.36 % saturated, 0.4 % just neutral enough", {dark, {254, 160, 160, 18}, {152, 152, 152, 2}}, true, true},
      {"lightest 0.4 % of chroma 0.369", {dark, {254, 160, 160, 20}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestImage im = BlockImage(rest, c.blocks);
    ASSERT_EQ(ResetPars(&pars(), kGroupAll), 0);
    KeenColorInput in = DefaultInput(im);
    KeenColorOutcome out{};
    ASSERT_EQ(KeenColorRun(&in, &pars(), kGroupBalance, &out), 0);
    ASSERT_EQ(out.failedStep, kKeenStepNone);
    EXPECT_EQ(SampleCount(pars(), false) > 0, c.darkSample);
    EXPECT_EQ(SampleCount(pars(), true) > 0, c.lightSample);
  }
}

double Smooth(double x) { return x * x * (3.0 - 2.0 * x); }

// Grey pixels, so luma is the grey level. 0.2 % of 5000 is 10 pixels: 9 at
// the end and 1 a little inside it. The ends of the line through the
// smoothstep images sit one bin past the 10th pixel: 21 and 234. A smaller
// fraction stops at 11 / 244, a larger one runs into the body at 128.
TEST_F(KeenConstants, PointsTakeTheDarkestAndLightestTwoThousandths) {
  const int rest[3] = {128, 128, 128};
  TestImage im = BlockImage(rest, {{10, 10, 10, 9}, {20, 20, 20, 1}, {245, 245, 245, 9}, {235, 235, 235, 1}});
  KeenColorInput in = DefaultInput(im);
  ASSERT_EQ(KeenColorRun(&in, &pars(), kGroupBlack | kGroupWhite, nullptr), 0);
  const double x1 = 21 / 255.0, x2 = 234 / 255.0, y1 = Smooth(x1), y2 = Smooth(x2);
  EXPECT_NEAR(pars().blackPoint, x1 + (x2 - x1) * (0.0 - y1) / (y2 - y1), 1e-5);
  EXPECT_NEAR(pars().whitePoint, x1 + (x2 - x1) * (1.0 - y1) / (y2 - y1), 1e-5);
}

// An even grey whose luma sits one level inside or outside 0.4 and 0.6.
TEST_F(KeenConstants, BrightnessMovesOnlyOutsideTheBand) {
  struct Case {
    int grey;
    bool moved;
  } cases[] = {{101, true}, {103, false}, {152, false}, {154, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grey);
    const int rest[3] = {c.grey, c.grey, c.grey};
    TestImage im = BlockImage(rest, {});
    ASSERT_EQ(ResetPars(&pars(), kGroupAll), 0);
    KeenColorInput in = DefaultInput(im);
    ASSERT_EQ(KeenColorRun(&in, &pars(), kGroupBrightness, nullptr), 0);
    if (c.moved) {
      EXPECT_NE(pars().brightness, 0.5f);
      EXPECT_EQ(pars().brightness > 0.5f, c.grey < 128);
    } else {
      EXPECT_EQ(pars().brightness, 0.5f);
    }
  }
}

// A pixel of lightness 127 whose saturation index (128 spread / room) is i.
Block Saturated(int index, int count) {
  for (int s = 0; s < 255; ++s) {
    if ((128 * s + 63) / 127 < index) continue;
    return {127 + (s + 1) / 2, 127 - s / 2, 127, count};
  }
  return {0, 0, 0, 0};
}

// 0.2 % of the 5000 counted pixels is 10: 9 at index 200 and 1 at 180 put
// the top at 179, so the saturation is 0.5 * 0.8 * 255 / 179. A smaller
// fraction gives 199, a larger one the body's 99 (held at 0.7).
TEST_F(KeenConstants, SaturationScalesTheTopTwoThousandthsToThePreferredLevel) {
  const Block body = Saturated(100, 0);
  const int rest[3] = {body.r, body.g, body.b};
  TestImage im = BlockImage(rest, {Saturated(200, 9), Saturated(180, 1)});
  KeenColorInput in = DefaultInput(im);
  in.preferredSaturation = 0.8f;
  ASSERT_EQ(KeenColorRun(&in, &pars(), kGroupSaturation, nullptr), 0);
  EXPECT_NEAR(pars().saturation, 0.5 * 0.8 * 255.0 / 179.0, 1e-5);
}

// A 16-bit grey whose median sits at 69 or 70 of 255: exponents 1.294 and
// 1.309 against the limit of 1.3.
TEST_F(KeenConstants, LinearDetectionLimitLiesBetweenMedians69And70) {
  for (int median : {69, 70}) {
    TestImage im(40, 20, 16);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x)
        for (int c = 0; c < 3; ++c) im.SetRaw(x, y, c, median * 257);
    ASSERT_EQ(ResetPars(&pars(), kGroupAll), 0);
    pars().linear = median == 69 ? 0 : 1;
    KeenColorInput in = DefaultInput(im);
    ASSERT_EQ(KeenColorRun(&in, &pars(), kGroupLinear, nullptr), 0);
    EXPECT_EQ(pars().linear, median == 69 ? 1 : 0) << median;
  }
}

TEST_F(KeenConstants, DefaultSetLeavesShadowHighlightAndContrastAlone) {
  TestImage im(16, 16);
  im.Fill([](int x, int, float c[3]) { c[0] = c[1] = c[2] = 0.2f + 0.04f * x; });
  KeenColorInput in = DefaultInput(im);
  in.keenColorSet = kKeenColorDefaultSet;
  KeenColorOutcome out{};
  ASSERT_EQ(KeenColorRun(&in, &pars(), 0xFFFF, &out), 0);
  EXPECT_EQ(out.mask, 0xFE3Fu);
}

}  // namespace
