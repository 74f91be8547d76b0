// KeenColor steps on small synthetic images with known properties, the
// driver's mask handling and step order, and hostile inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "filter/keencolor/keencolor.h"
#include "tests/filter/keencolor/keencolor_image.h"

namespace {

// Each test gets its own heap-held EditPars, reset by EditParsInit before the test body; a nonzero
// status stops the test.
class KeenTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(EditParsInit(&pars(), nullptr), 0); }
  EditPars& pars() { return *pars_; }
  std::unique_ptr<EditPars> pars_ = std::make_unique<EditPars>();
};

// Max minus min channel: 0 for any grey, and the measure of a cast used by the balance tests.
float Chroma(const float c[3]) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// A horizontal grey ramp with a blue cast: red low, blue high.
void BlueCastRamp(TestImage& im) {
  im.Fill([&](int x, int, float c[3]) {
    // v runs from 0 at the first column to 1 at the last; red sits 0.05 below and blue 0.07 above,
    // so wherever no channel clamps the chroma is exactly 0.12.
    const float v = float(x) / float(im.width - 1);
    c[0] = v - 0.05f;
    c[1] = v;
    c[2] = v + 0.07f;
  });
}

TEST_F(KeenTest, LinearDetectionFollowsTheMedian) {
  struct Case {
    float median;
    uint8_t linear;
  } cases[] = {{0.2f, 1}, {0.5f, 0}, {0.05f, 1}, {0.3f, 0}};  // exponents 1.05, 2.44, 0.56, 1.40
  for (const Case& c : cases) {
    TestImage im(40, 30, 16);
    // 40 % of the pixels darker than the median, the rest at it.
    im.Fill([&](int x, int, float rgb[3]) { rgb[0] = rgb[1] = rgb[2] = x < 16 ? c.median * 0.5f : c.median; });
    // Starts from the opposite flag so a step that leaves `linear` untouched fails the check.
    pars().linear = 1 - c.linear;
    ASSERT_EQ(AutoLinear(&pars(), &im.image, 7, kKeenLinearExponentLimit), 0);
    EXPECT_EQ(pars().linear, c.linear) << "median " << c.median;
  }
}

TEST_F(KeenTest, BalanceNeutralisesABlueCastGreyRamp) {
  TestImage im(256, 24);
  BlueCastRamp(im);
  ASSERT_EQ(AutoBalance(&pars(), &im.image, 7, kKeenBalanceDarkFraction, kKeenBalanceLightFraction,
                        kKeenBalanceChromaLimit, 7),
            0);
  // Counts luma bins that received samples; a working balance needs at least one dark and one
  // light neutral sample.
  int used = 0;
  for (const LumaBin& bin : pars().balBin) used += bin.count > 0;
  EXPECT_GE(used, 2) << "a dark and a light neutral sample";
  float worstBefore = 0, worstAfter = 0;
  // Columns 40..215 give v from 0.157 to 0.843, so red stays above 0 and blue below 1 and the
  // input chroma is the full 0.12 the ramp builds in.
  for (int x = 40; x <= 215; x += 5) {
    float in[3], out[3];
    im.Get(x, 10, in);
    ASSERT_EQ(ApplyCorrection(&pars(), kToolMaskBalance, in, out), 0);
    worstBefore = std::max(worstBefore, Chroma(in));
    worstAfter = std::max(worstAfter, Chroma(out));
  }
  EXPECT_NEAR(worstBefore, 0.12f, 0.01f);
  EXPECT_LT(worstAfter, 0.03f);
}

TEST_F(KeenTest, BalanceLeavesColourfulImagesAlone) {
  TestImage im(64, 32);
  // Only strong reds and oranges: no near-neutral dark or light area.
  im.Fill([](int x, int y, float c[3]) {
    // Left half has chroma v - 0.04 and right half 0.6 v - 0.02, both at least 0.28 even at v =
    // 0.5, so no pixel of either half is a neutral candidate.
    const float v = 0.5f + 0.45f * float(y) / 31.0f;
    c[0] = v;
    c[1] = x < 32 ? 0.02f : 0.4f * v;
    c[2] = 0.02f;
  });
  ASSERT_EQ(AutoBalance(&pars(), &im.image, 7, kKeenBalanceDarkFraction, kKeenBalanceLightFraction,
                        kKeenBalanceChromaLimit, 7),
            0);
  for (const LumaBin& bin : pars().balBin) EXPECT_EQ(bin.count, 0);
  // With every bin empty the balance must act as identity on an arbitrary colour.
  const float mid[3] = {0.3f, 0.5f, 0.7f};
  float out[3];
  ASSERT_EQ(ApplyCorrection(&pars(), kToolMaskBalance, mid, out), 0);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], mid[c], 1e-5f);
}

TEST_F(KeenTest, PointsStretchAFlatImageAndCentreTheGrey) {
  struct Case {
    int low, high;  // 8-bit range of a grey ramp
    bool grayBelowHalf;
  } cases[] = {{60, 190, false}, {0, 255, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(ResetPars(&pars(), kGroupAll), 0);
    TestImage im(256, 8);
    // 256 columns spread the grey from low to high, each stored as an 8-bit level.
    im.Fill([&](int x, int, float rgb[3]) { rgb[0] = rgb[1] = rgb[2] = (c.low + (c.high - c.low) * x / 255.0f) / 255.0f; });
    ASSERT_EQ(AutoPoints(&pars(), &im.image, 7, 0.002f, 0.002f, kGroupBlack | kGroupGray | kGroupWhite, 7), 0);
    if (c.low > 0) {
      // Ends at bins 61 and 189: the line through their smoothstep images.
      EXPECT_NEAR(pars().blackPoint, 0.1341f, 0.0005f);
      EXPECT_NEAR(pars().whitePoint, 0.8622f, 0.0005f);
      // The stretched range reaches further towards both ends.
      float lo[3] = {c.low / 255.0f, c.low / 255.0f, c.low / 255.0f}, hi[3] = {c.high / 255.0f, c.high / 255.0f, c.high / 255.0f};
      float outLo[3], outHi[3];
      ASSERT_EQ(ApplyCorrection(&pars(), kToolMaskPoints, lo, outLo), 0);
      ASSERT_EQ(ApplyCorrection(&pars(), kToolMaskPoints, hi, outHi), 0);
      // Input 60/255 = 0.235 must come out below 0.15 and 190/255 = 0.745 above 0.83, so the
      // points widen the tonal range.
      EXPECT_LT(outLo[0], 0.15f);
      EXPECT_GT(outHi[0], 0.83f);
    } else {
      EXPECT_NEAR(pars().blackPoint, 0.0f, 0.01f);
      EXPECT_NEAR(pars().whitePoint, 1.0f, 0.01f);
    }
    EXPECT_NEAR(pars().grayPoint, 0.5f, 0.01f);
  }
  // Only the selected points change.
  ASSERT_EQ(ResetPars(&pars(), kGroupAll), 0);
  TestImage im(256, 8);
  im.Fill([&](int x, int, float rgb[3]) { rgb[0] = rgb[1] = rgb[2] = (60 + 130 * x / 255.0f) / 255.0f; });
  // Same ramp with only the white group: black and grey keep their reset values and white matches
  // the combined run, so the points do not depend on each other.
  ASSERT_EQ(AutoPoints(&pars(), &im.image, 7, 0.002f, 0.002f, kGroupWhite, 7), 0);
  EXPECT_EQ(pars().blackPoint, 0.0f);
  EXPECT_EQ(pars().grayPoint, 0.5f);
  EXPECT_NEAR(pars().whitePoint, 0.8622f, 0.0005f);
}

TEST_F(KeenTest, PointsOfADarkHeavyImagePutGreyBelowHalf) {
  TestImage im(100, 10);
  // Most pixels dark, a few light ones fix the white end.
  im.Fill([](int x, int, float c[3]) { c[0] = c[1] = c[2] = x < 80 ? 0.1f + 0.002f * x : 0.9f; });
  ASSERT_EQ(AutoPoints(&pars(), &im.image, 7, 0.002f, 0.002f, kGroupBlack | kGroupGray | kGroupWhite, 7), 0);
  EXPECT_LT(pars().grayPoint, 0.4f);
  EXPECT_GE(pars().grayPoint, 0.0f);
}

TEST_F(KeenTest, BrightnessBringsTheCentreIntoTheBand) {
  struct Case {
    float grey;
    float expectedMean;  // after bias, at the band edge or unchanged
  } cases[] = {{0.5f, 0.5f}, {0.2f, 0.4f}, {0.85f, 0.6f}};
  for (const Case& c : cases) {
    TestImage im(60, 40);
    im.Fill([&](int, int, float rgb[3]) { rgb[0] = rgb[1] = rgb[2] = c.grey; });
    ASSERT_EQ(AutoBrightness(&pars(), &im.image, 7, 0.4f, 0.6f, 7), 0);
    if (c.grey == 0.5f) {
      EXPECT_EQ(pars().brightness, 0.5f);
    } else {
      // Repeats the 8-bit storage of the grey: 0.85 becomes 217/255 = 0.851, and biasing that mean
      // with the found brightness must land on the band edge.
      const float mean = std::round(c.grey * 255.0f) / 255.0f;
      EXPECT_NEAR(ToolBias(mean, pars().brightness), c.expectedMean, 0.01f) << c.grey;
    }
  }
}

TEST_F(KeenTest, BrightnessWeighsTheCentreMost) {
  TestImage im(80, 80);
  // Dark subject in the middle, bright frame: the mean of all pixels is in the band, the centre is not.
  im.Fill([](int x, int y, float c[3]) {
    const bool centre = std::abs(x - 40) < 24 && std::abs(y - 40) < 24;
    c[0] = c[1] = c[2] = centre ? 0.1f : 0.75f;
  });
  ASSERT_EQ(AutoBrightness(&pars(), &im.image, 7, 0.4f, 0.6f, 7), 0);
  EXPECT_GT(pars().brightness, 0.54f);
}

TEST_F(KeenTest, SaturationScalesTowardsThePreferredLevel) {
  // Pixels of lightness 100 and spread 160 have relative saturation 205,
  // whose 99.8th-percentile index is 204.
  TestImage im(50, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 50; ++x) {
      im.SetRaw(x, y, 0, 180);
      im.SetRaw(x, y, 1, 100);
      im.SetRaw(x, y, 2, 20);
    }
  // Worked: 0.5 * 0.8 * 255 / 204 = 0.5, and halving the preferred level halves the result to
  // 0.25.
  ASSERT_EQ(AutoSaturation(&pars(), &im.image, 7, 0.002f, 0.8f, 7), 0);
  EXPECT_FLOAT_EQ(pars().saturation, 0.5f);
  ASSERT_EQ(AutoSaturation(&pars(), &im.image, 7, 0.002f, 0.4f, 7), 0);
  EXPECT_FLOAT_EQ(pars().saturation, 0.25f);
}

TEST_F(KeenTest, RunLimitsTheSaturation) {
  struct Case {
    float spread;  // chroma of the image
    float preferred;
    float expected;
  } cases[] = {{0.08f, 0.8f, 0.7f}, {0.9f, 0.1f, 0.3f}};
  for (const Case& c : cases) {
    ASSERT_EQ(ResetPars(&pars(), kGroupAll), 0);
    TestImage im(40, 20);
    im.Fill([&](int, int, float rgb[3]) {
      rgb[0] = 0.5f + c.spread / 2;
      rgb[1] = 0.5f;
      rgb[2] = 0.5f - c.spread / 2;
    });
    KeenColorInput in = DefaultInput(im);
    in.preferredSaturation = c.preferred;
    ASSERT_EQ(KeenColorRun(&in, &pars(), kGroupSaturation, nullptr), 0);
    EXPECT_FLOAT_EQ(pars().saturation, c.expected);
  }
}

// The base hue of each hue entry, in record order.
std::vector<float> Handles(const EditPars& p) {
  std::vector<float> h;
  for (const HueEntry& e : p.hue) h.push_back(e.baseHue);
  return h;
}

// Shortest arc between two angles in degrees; the 720 keeps fmod's argument positive for
// differences down to -720: a = 350, b = 10 gives 1060 mod 360 = 340, then min(340, 20) = 20.
float HueDistance(float a, float b) {
  float d = std::fabs(std::fmod(a - b + 720.0f, 360.0f));
  return std::min(d, 360.0f - d);
}

// Vertical stripes of fully saturated colours at the given hues (degrees),
// each as wide as its weight.
TestImage HueStripes(const std::vector<std::pair<float, int>>& hues) {
  int width = 0;
  for (auto& h : hues) width += h.second;
  TestImage im(width, 16);
  int x0 = 0;
  // Stripes lie left to right in the given order, each filling all 16 rows; the hue goes to
  // CmHsxToRgb as a fraction of a turn.
  for (auto& [hue, w] : hues) {
    const float hsx[3] = {hue / 360.0f, 0.8f, 0.5f};
    float rgb[3];
    CmHsxToRgb(hsx, 1, rgb);
    for (int y = 0; y < 16; ++y)
      for (int x = x0; x < x0 + w; ++x) im.Set(x, y, rgb[0], rgb[1], rgb[2]);
    x0 += w;
  }
  return im;
}

TEST_F(KeenTest, HuesOnAGreyImageAreEvenlySpaced) {
  TestImage im(30, 30);
  im.Fill([](int x, int, float c[3]) { c[0] = c[1] = c[2] = x / 29.0f; });
  // A shift set beforehand checks that the step also clears shifts, not only the handle positions.
  pars().hue[2].hueShift = 30.0f;
  ASSERT_EQ(AutoHues(&pars(), &im.image, 7, 7), 0);
  EXPECT_EQ(Handles(pars()), (std::vector<float>{0, 60, 120, 180, 240, 300}));
  EXPECT_EQ(pars().hue[2].hueShift, 0.0f);
}

TEST_F(KeenTest, HuesFollowTheDominantColours) {
  TestImage im = HueStripes({{30, 40}, {150, 30}, {260, 20}});
  ASSERT_EQ(AutoHues(&pars(), &im.image, 7, 7), 0);
  const std::vector<float> h = Handles(pars());
  ASSERT_TRUE(std::is_sorted(h.begin(), h.end()));
  for (float want : {30.0f, 150.0f, 260.0f}) {
    float best = 360;
    for (float v : h) best = std::min(best, HueDistance(v, want));
    EXPECT_LE(best, 3.0f) << "no handle near " << want;
  }
  // Sorted handles at least 20 degrees apart.
  for (size_t i = 1; i < h.size(); ++i) EXPECT_GE(h[i] - h[i - 1], 20.0f);
}

TEST_F(KeenTest, TwoHuePeaksEightDegreesApartGiveOneHandle) {
  // Peaks at 100 (60 columns) and 108 (25 columns) must merge into one handle placed at the
  // stronger peak.
  TestImage im = HueStripes({{100, 60}, {108, 25}, {250, 30}});
  ASSERT_EQ(AutoHues(&pars(), &im.image, 7, 7), 0);
  int near = 0;
  for (float v : Handles(pars()))
    if (HueDistance(v, 104) <= 12) ++near;
  EXPECT_EQ(near, 1);
  bool atStronger = false;
  for (float v : Handles(pars())) atStronger |= HueDistance(v, 100) <= 3;
  EXPECT_TRUE(atStronger);
}

TEST_F(KeenTest, RunNarrowsTheMaskAndKeepsToolOrder) {
  TestImage im(64, 48, 16);
  im.Fill([](int x, int y, float c[3]) {
    const float v = 0.05f + 0.25f * x / 63.0f;
    c[0] = v;
    c[1] = v * (0.8f + 0.2f * y / 47.0f);
    c[2] = v + 0.03f;
  });
  struct Case {
    uint32_t set, request;
    std::vector<int32_t> steps;
  } cases[] = {
      {0xFFFF, 0xFFFF,
       {kKeenStepLinear, kKeenStepBalance, kKeenStepPoints, kKeenStepBrightness, kKeenStepContrast,
        kKeenStepSaturation, kKeenStepHues}},
      {kKeenColorDefaultSet, 0xFFFF,
       {kKeenStepLinear, kKeenStepBalance, kKeenStepPoints, kKeenStepBrightness, kKeenStepSaturation,
        kKeenStepHues}},
      {kKeenColorDefaultSet, 0xFFE0, {kKeenStepBrightness, kKeenStepSaturation, kKeenStepHues}},
      {0x0020, 0xFFFF, {kKeenStepBrightness}},
      {0x0008, 0x0008, {kKeenStepPoints}},
      {0xFFFF, 0x00C0, {}},
  };
  for (const Case& c : cases) {
    // Fresh record per case so one case's results cannot steer the next.
    ASSERT_EQ(EditParsInit(&pars(), nullptr), 0);
    KeenColorInput in = DefaultInput(im);
    in.keenColorSet = c.set;
    KeenColorOutcome out{};
    ASSERT_EQ(KeenColorRun(&in, &pars(), c.request, &out), 0);
    // The outcome mask is the intersection of set and request; the step list records what actually
    // ran, in fixed tool order, and a request of 0x00C0 runs nothing.
    EXPECT_EQ(out.mask, c.set & c.request);
    EXPECT_EQ(std::vector<int32_t>(out.steps, out.steps + out.stepCount), c.steps) << std::hex << c.set;
    EXPECT_EQ(out.failedStep, kKeenStepNone);
  }
}

TEST_F(KeenTest, RunEqualsTheStepsOneAfterAnother) {
  TestImage im(96, 64);
  im.Fill([](int x, int y, float c[3]) {
    const float v = 0.1f + 0.6f * x / 95.0f;
    c[0] = v * 0.9f;
    c[1] = v + 0.1f * std::sin(y * 0.3f);
    c[2] = v * 1.1f + 0.05f;
  });
  KeenColorInput in = DefaultInput(im);
  in.level = 5;
  ASSERT_EQ(KeenColorRun(&in, &pars(), 0xFFFF, nullptr), 0);

  // Replays the driver's order by hand at the same level on a second record, so every field
  // compared below must match exactly.
  auto manual = std::make_unique<EditPars>();
  EditPars& m = *manual;
  ASSERT_EQ(EditParsInit(&m, nullptr), 0);
  ASSERT_EQ(AutoBalance(&m, &im.image, 5, 0.004f, 0.004f, 0.35f, 5), 0);
  // The neutral target is set from the input colour after the balance analysis, as the driver
  // does.
  ASSERT_EQ(SetNeutralFromColor(in.neutralColour, &m.refRGB, m.balanceTarget), 0);
  ASSERT_EQ(AutoPoints(&m, &im.image, 5, 0.002f, 0.002f, 0x1C, 5), 0);
  ASSERT_EQ(AutoBrightness(&m, &im.image, 5, 0.4f, 0.6f, 5), 0);
  ASSERT_EQ(AutoSaturation(&m, &im.image, 5, 0.002f, 0.8f, 5), 0);
  // The driver clamps saturation to 0.3..0.7, so the manual sequence must too.
  m.saturation = std::clamp(m.saturation, 0.3f, 0.7f);
  ASSERT_EQ(AutoHues(&m, &im.image, 5, 5), 0);

  EXPECT_EQ(pars().linear, 0) << "no linear step for 8-bit images";
  for (int b = 0; b < kLumaBins; ++b) EXPECT_EQ(pars().balBin[b].count, m.balBin[b].count);
  EXPECT_FLOAT_EQ(pars().blackPoint, m.blackPoint);
  EXPECT_FLOAT_EQ(pars().grayPoint, m.grayPoint);
  EXPECT_FLOAT_EQ(pars().whitePoint, m.whitePoint);
  EXPECT_FLOAT_EQ(pars().brightness, m.brightness);
  EXPECT_FLOAT_EQ(pars().saturation, m.saturation);
  EXPECT_EQ(Handles(pars()), Handles(m));
  // Steps run out of order see a different image.
  auto reordered = std::make_unique<EditPars>();
  ASSERT_EQ(EditParsInit(reordered.get(), nullptr), 0);
  // Brightness measured on an unedited record differs from the value found after balance and
  // points, so the analysis sees the image through edits already in the record and step order
  // matters.
  ASSERT_EQ(AutoBrightness(reordered.get(), &im.image, 5, 0.4f, 0.6f, 5), 0);
  EXPECT_NE(reordered->brightness, m.brightness);
}

TEST_F(KeenTest, LinearStepOnlyForSixteenBitImages) {
  for (int depth : {8, 16}) {
    ASSERT_EQ(EditParsInit(&pars(), nullptr), 0);
    TestImage im(40, 30, depth);
    im.Fill([](int x, int, float c[3]) { c[0] = c[1] = c[2] = x < 20 ? 0.1f : 0.2f; });
    KeenColorInput in = DefaultInput(im);
    KeenColorOutcome out{};
    // Only the linear group is requested: at 8 bits the step records nothing and the flag keeps
    // its init value.
    ASSERT_EQ(KeenColorRun(&in, &pars(), kGroupLinear, &out), 0);
    EXPECT_EQ(pars().linear, depth == 16 ? 1 : 0);
    EXPECT_EQ(out.stepCount, depth == 16 ? 1 : 0);
  }
}

TEST_F(KeenTest, HueStepRunsOrWaits) {
  TestImage im = HueStripes({{30, 40}, {200, 30}});
  for (uint8_t now : {0, 1}) {
    ASSERT_EQ(EditParsInit(&pars(), nullptr), 0);
    // A toning value off 0.5 shows the run resets toning whether or not the hue step runs.
    pars().toneRGB[0] = 0.7f;
    KeenColorInput in = DefaultInput(im);
    in.runHueStep = now;
    KeenColorOutcome out{};
    ASSERT_EQ(KeenColorRun(&in, &pars(), kGroupHueAll, &out), 0);
    // With runHueStep 0 the outcome flags the hue step as pending and the handles stay at the even
    // 60-degree spacing.
    EXPECT_EQ(out.huePending, now ? 0 : 1);
    EXPECT_EQ(pars().toneRGB[0], 0.5f) << "toning is reset either way";
    const bool moved = Handles(pars()) != std::vector<float>{0, 60, 120, 180, 240, 300};
    EXPECT_EQ(moved, now == 1);
  }
  // Who decides: the hue panel being current, or a hue edit already made.
  ASSERT_EQ(EditParsInit(&pars(), nullptr), 0);
  // Due when the hue panel is current, or when any hue entry already carries an edit, as the
  // saturation on entry 4 shows.
  EXPECT_FALSE(KeenColorHueStepDue(&pars(), false));
  EXPECT_TRUE(KeenColorHueStepDue(&pars(), true));
  pars().hue[4].saturation = 0.6f;
  EXPECT_TRUE(KeenColorHueStepDue(&pars(), false));
}

TEST_F(KeenTest, SixteenBitAgreesWithEightBit) {
  TestImage im8(64, 40, 8), im16(64, 40, 16);
  auto fill = [](int x, int y, float c[3]) {
    c[0] = 0.15f + 0.5f * x / 63.0f;
    c[1] = 0.1f + 0.4f * y / 39.0f;
    c[2] = 0.3f;
  };
  im8.Fill(fill);
  im16.Fill(fill);
  auto p16 = std::make_unique<EditPars>();
  ASSERT_EQ(EditParsInit(p16.get(), nullptr), 0);
  KeenColorInput in8 = DefaultInput(im8), in16 = DefaultInput(im16);
  in8.keenColorSet = in16.keenColorSet = 0xFFFE;
  ASSERT_EQ(KeenColorRun(&in8, &pars(), 0xFFFF, nullptr), 0);
  ASSERT_EQ(KeenColorRun(&in16, p16.get(), 0xFFFF, nullptr), 0);
  // Tolerances leave room for the 8-bit rounding of the same fill colours.
  EXPECT_NEAR(pars().blackPoint, p16->blackPoint, 0.01f);
  EXPECT_NEAR(pars().whitePoint, p16->whitePoint, 0.01f);
  EXPECT_NEAR(pars().brightness, p16->brightness, 0.02f);
  EXPECT_NEAR(pars().saturation, p16->saturation, 0.02f);
}

TEST_F(KeenTest, HostileInputsGiveAStatusAndChangeNothing) {
  TestImage im(16, 16);
  im.Fill([](int x, int, float c[3]) { c[0] = c[1] = c[2] = x / 15.0f; });
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    void (*spoil)(KeenColorInput&, EditPars&);
  } cases[] = {
      {"empty image", [](KeenColorInput& in, EditPars&) { in.image.width = 0; }},
      {"no rows", [](KeenColorInput& in, EditPars&) { in.image.height = 0; }},
      {"negative size", [](KeenColorInput& in, EditPars&) { in.image.width = -5; }},
      {"too wide", [](KeenColorInput& in, EditPars&) { in.image.width = 40000; }},
      {"missing plane", [](KeenColorInput& in, EditPars&) { in.image.plane[1].base = nullptr; }},
      {"depth 12", [](KeenColorInput& in, EditPars&) { in.image.depth = 12; }},
      {"NaN strength", [](KeenColorInput& in, EditPars&) { in.preferredSaturation = std::nanf(""); }},
      {"strength 1.5", [](KeenColorInput& in, EditPars&) { in.preferredSaturation = 1.5f; }},
      {"level 8", [](KeenColorInput& in, EditPars&) { in.level = 8; }},
      {"level -1", [](KeenColorInput& in, EditPars&) { in.level = -1; }},
      {"NaN neutral", [](KeenColorInput& in, EditPars&) { in.neutralColour[1] = std::nanf(""); }},
      {"NaN in record", [](KeenColorInput&, EditPars& p) { p.brightness = std::nanf(""); }},
      {"bad bin", [](KeenColorInput&, EditPars& p) { p.balBin[3].count = -2; }},
      {"bad space", [](KeenColorInput&, EditPars& p) { p.refRGB.gamma = 0.0f; }},
  };
  // Each case starts from a fresh record, spoils one field of input or record, and must be
  // rejected before any write: the record stays byte-identical to the snapshot and no step is
  // listed.
  for (const Case& c : cases) {
    ASSERT_EQ(EditParsInit(&pars(), nullptr), 0);
    KeenColorInput in = DefaultInput(im);
    c.spoil(in, pars());
    auto before = std::make_unique<EditPars>(pars());
    KeenColorOutcome out{};
    EXPECT_EQ(KeenColorRun(&in, &pars(), 0xFFFF, &out), kErrParam) << c.what;
    EXPECT_EQ(std::memcmp(before.get(), &pars(), sizeof(EditPars)), 0) << c.what;
    EXPECT_EQ(out.stepCount, 0) << c.what;
  }
  EXPECT_EQ(KeenColorRun(nullptr, &pars(), 0xFFFF, nullptr), kErrParam);
  KeenColorInput in = DefaultInput(im);
  EXPECT_EQ(KeenColorRun(&in, nullptr, 0xFFFF, nullptr), kErrParam);
  // The single steps check their own arguments.
  EXPECT_EQ(AutoSaturation(&pars(), &im.image, 7, 0.002f, nan, 7), kErrParam);
  EXPECT_EQ(AutoBrightness(&pars(), &im.image, 7, 0.6f, 0.4f, 7), kErrParam);
  EXPECT_EQ(AutoBalance(&pars(), &im.image, 7, nan, 0.004f, 0.35f, 7), kErrParam);
  EXPECT_EQ(AutoPoints(&pars(), &im.image, 7, 0.002f, -1.0f, 0x1C, 7), kErrParam);
  EXPECT_EQ(AutoLinear(&pars(), &im.image, 7, nan), kErrParam);
  EXPECT_EQ(AutoHues(&pars(), &im.image, 7, 9), kErrParam);
  EXPECT_EQ(AutoContrast(&pars(), nullptr, 7, 7), kErrParam);
  uint32_t hist[256];
  EXPECT_EQ(ToolHistogram(&pars(), &im.image, 8, 0xFFFF, 7, hist), kErrParam);
}

TEST_F(KeenTest, QualitySamplesFewerPixels) {
  TestImage im(41, 31);
  im.Fill([](int x, int, float c[3]) { c[0] = c[1] = c[2] = x / 40.0f; });
  uint32_t hist[256];
  struct Case {
    int quality;
    uint32_t pixels;
  } cases[] = {{7, 41 * 31}, {0, 11 * 7}, {3, 14 * 11}};
  for (const Case& c : cases) {
    ASSERT_EQ(ToolHistogram(&pars(), &im.image, c.quality, 0xFFFF, 7, hist), 0);
    uint32_t n = 0;
    // Histogram bins sum to the number of sampled pixels.
    for (uint32_t v : hist) n += v;
    EXPECT_EQ(n, c.pixels) << c.quality;
  }
}

}  // namespace

namespace {

// The same picture as separate byte (or 16-bit) planes, each with its own
// buffer, offset by `shift` bytes from an aligned start.
struct PlanarCopy {
  // One buffer per channel, so each plane has its own base; the ToolImage points into these
  // vectors and is only valid while this object lives.
  std::vector<uint8_t> planes[3];
  ToolImage image{};
  PlanarCopy(const TestImage& im, const int colStep[3], size_t shift) {
    const int bps = im.depth == 16 ? 2 : 1;
    image = im.image;
    for (int c = 0; c < 3; ++c) {
      // `shift` leading bytes, one column step per pixel and two spare bytes; the gaps between
      // samples stay zero.
      planes[c].assign(shift + size_t(im.width) * im.height * size_t(colStep[c]) + 2, 0);
      uint8_t* base = planes[c].data() + shift;
      for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
          std::memcpy(base + (size_t(y) * im.width + x) * size_t(colStep[c]),
                      im.bytes.data() + (size_t(y) * im.width + x) * 3 * bps + size_t(c) * bps, size_t(bps));
      // Size and depth come from the source image; only the planes are replaced, with row step
      // equal to column step times width.
      image.plane[c] = ToolImagePlane{base, colStep[c], colStep[c] * im.width};
    }
  }
};

}  // namespace

TEST_F(KeenTest, EveryPlaneLayoutGivesTheSameEdit) {
  // The analysis reads interleaved rows in place and gathers other layouts
  // (unequal steps, unaligned 16-bit samples) first; the edit must not care.
  for (int depth : {8, 16}) {
    TestImage im(61, 37, depth);
    im.Fill([](int x, int y, float c[3]) {
      c[0] = 0.1f + 0.6f * x / 60.0f;
      c[1] = 0.2f + 0.5f * y / 36.0f;
      c[2] = 0.35f + 0.2f * float((x * 7 + y * 3) % 11) / 10.0f;
    });
    const int bps = depth == 16 ? 2 : 1;
    const int same[3] = {bps, bps, bps}, mixed[3] = {bps, 2 * bps, 3 * bps};
    // Equal steps on separate buffers, steps of 1, 2 and 3 samples, and a one-byte offset that
    // puts every 16-bit sample on an odd address.
    PlanarCopy planar(im, same, 0), uneven(im, mixed, 0), unaligned(im, same, 1);
    const ToolImage* layouts[4] = {&im.image, &planar.image, &uneven.image, &unaligned.image};
    float flat[4][kFlatCount];
    // Layout 0 is the interleaved original and the reference; each run uses its own fresh record.
    for (int i = 0; i < 4; ++i) {
      auto pars = std::make_unique<EditPars>();
      ASSERT_EQ(EditParsInit(pars.get(), nullptr), 0);
      KeenColorInput in = DefaultInput(im);
      in.image = *layouts[i];
      ASSERT_EQ(KeenColorRun(&in, pars.get(), 0xFFFF, nullptr), 0) << depth;
      ASSERT_EQ(EditParsStoreFlat(pars.get(), flat[i], kFlatCount), 0);
      // Compares the stored float arrays bit for bit, so every layout must give exactly the same
      // edit, not merely a close one.
      EXPECT_EQ(std::memcmp(flat[0], flat[i], sizeof flat[i]), 0) << depth << "-bit, layout " << i;
    }
  }
}
