// Correction tools: each tool moves a colour the documented way, the curves
// behave, the hue handles keep their order, and sampling and memory colours
// change the record as intended.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "filter/colour/colour.h"

namespace {

class ToolTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(EditParsInit(&p, nullptr), 0); }
  // The output starts at -1, so a channel the call never writes shows up as a failure.
  std::vector<float> Apply(uint32_t mask, float r, float g, float b) {
    const float in[3] = {r, g, b};
    float out[3] = {-1, -1, -1};
    EXPECT_EQ(ApplyCorrection(&p, mask, in, out), 0);
    return {out[0], out[1], out[2]};
  }
  // Luma from fixed 0.299, 0.587 and 0.114 weights, used to compare brightness before and after a
  // tool.
  static float LumaOf(const std::vector<float>& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }
  EditPars p;
};

TEST_F(ToolTest, IdentityRecordReturnsTheInput) {
  const float colours[][3] = {{0, 0, 0}, {1, 1, 1}, {0.2f, 0.5f, 0.9f}, {0.7f, 0.3f, 0.1f}};
  for (const auto& c : colours) {
    auto out = Apply(kToolMaskAll, c[0], c[1], c[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c[i], 1e-6);
  }
  // With every field at its default no tool has any effect, so trimming leaves an empty mask.
  EXPECT_EQ(TrimToolMask(&p, kToolMaskAll), 0u);
}

TEST_F(ToolTest, TrimKeepsOnlyActiveTools) {
  p.linear = 1;
  p.contrast = 0.6f;
  p.hue[4].saturation = 0.7f;
  // Linear keeps bit 0x0001 and contrast keeps 0x0100. An edit in a single hue entry keeps all six
  // bits of 0xFC00.
  EXPECT_EQ(TrimToolMask(&p, kToolMaskAll), 0x0001u | 0x0100u | 0xFC00u);
  // Trimming never adds bits: against the points mask, only the linear bit survives.
  EXPECT_EQ(TrimToolMask(&p, kToolMaskPoints), 0x0001u);
  p.hue[4].saturation = 0.5f;
  p.toneRGB[1] = 0.6f;
  // Toning away from 0.5 also keeps the hue bits, even with no hue entry edited.
  EXPECT_EQ(TrimToolMask(&p, kToolMaskAll) & 0xFC00u, 0xFC00u);
  p.balBin[3].count = 1;
  p.balBin[3].sum[0] = p.balBin[3].sum[1] = p.balBin[3].sum[2] = 0.17f;
  // One populated balance bin adds 0x0002; 0x0001 remains because linear is still on.
  EXPECT_EQ(TrimToolMask(&p, kToolMaskBalance), 0x0003u);
}

TEST_F(ToolTest, LinearStopsAfterGammaWhenAlone) {
  p.linear = 1;
  p.brightness = 0.75f;
  auto out = Apply(0x0001, 0.2f, 0.2f, 0.2f);
  // The linear bit alone only gamma-encodes: 0.2 becomes 0.2^(1/2.2), and brightness has no
  // effect.
  EXPECT_NEAR(out[0], std::pow(0.2f, 1.0f / 2.2f), 1e-6);
  // Adding the brightness bit 0x0020 lets the 0.75 setting raise the result.
  auto more = Apply(0x0021, 0.2f, 0.2f, 0.2f);
  EXPECT_GT(more[0], out[0]);
}

TEST_F(ToolTest, BlackGreyWhitePoints) {
  p.blackPoint = 0.1f;
  p.grayPoint = 0.5f;
  p.whitePoint = 0.9f;
  // Mask 0x001C holds the three point bits. Values at or beyond black and white clamp to 0 and 1.
  // 0.3 lies halfway from black 0.1 to grey 0.5, so it maps halfway to grey's 0.5, giving 0.25.
  const float cases[][2] = {{0.1f, 0.0f}, {0.5f, 0.5f}, {0.9f, 1.0f}, {0.95f, 1.0f}, {0.05f, 0.0f}, {0.3f, 0.25f}};
  for (const auto& c : cases) EXPECT_NEAR(Apply(0x001C, c[0], c[0], c[0])[0], c[1], 1e-6) << c[0];
  // Degenerate points never divide by zero.
  p.blackPoint = 0.4f;
  p.grayPoint = 0.0f;
  p.whitePoint = 0.4f;
  // Black equals white and grey is 0, so the spans have zero width; the output still stays within
  // 0 to 1.
  for (float x : {0.0f, 0.4f, 0.8f}) {
    float v = Apply(0x001C, x, x, x)[0];
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << x;
  }
}

TEST_F(ToolTest, BrightnessContrastShadowHighlight) {
  p.brightness = 0.75f;
  // A brightness of 0.75 maps mid-grey straight to 0.75.
  EXPECT_NEAR(Apply(0x0020, 0.5f, 0.5f, 0.5f)[0], 0.75f, 1e-6);
  p.brightness = 0.5f;
  p.contrast = 0.75f;
  // Contrast above 0.5 darkens values below mid-grey, brightens values above it, and keeps 0.5
  // fixed.
  EXPECT_LT(Apply(0x0100, 0.25f, 0.25f, 0.25f)[0], 0.25f);
  EXPECT_GT(Apply(0x0100, 0.75f, 0.75f, 0.75f)[0], 0.75f);
  EXPECT_NEAR(Apply(0x0100, 0.5f, 0.5f, 0.5f)[0], 0.5f, 1e-6);
  p.contrast = 0.5f;
  p.shadow = 0.75f;
  // Shadow (0x0040) lifts dark values and highlight (0x0080) at 0.25 lowers bright ones; each
  // leaves the other end within 1e-3.
  EXPECT_GT(Apply(0x0040, 0.2f, 0.2f, 0.2f)[0], 0.2f);
  EXPECT_NEAR(Apply(0x0040, 0.8f, 0.8f, 0.8f)[0], 0.8f, 1e-3) << "highlights untouched";
  p.shadow = 0.5f;
  p.highlight = 0.25f;
  EXPECT_LT(Apply(0x0080, 0.9f, 0.9f, 0.9f)[0], 0.9f);
  EXPECT_NEAR(Apply(0x0080, 0.2f, 0.2f, 0.2f)[0], 0.2f, 1e-3);
}

TEST_F(ToolTest, SaturationZeroGivesGreyOfSameLuma) {
  p.saturation = 0.0f;
  const std::vector<float> in = {0.8f, 0.3f, 0.2f};
  auto out = Apply(0x0200, in[0], in[1], in[2]);
  EXPECT_NEAR(out[0], out[1], 1e-6);
  EXPECT_NEAR(out[1], out[2], 1e-6);
  // Saturation 0 collapses the colour to a grey of the same luma; 0.8 widens the red-blue gap
  // instead.
  EXPECT_NEAR(LumaOf(out), LumaOf(in), 1e-5);
  p.saturation = 0.8f;
  auto more = Apply(0x0200, in[0], in[1], in[2]);
  EXPECT_GT(more[0] - more[2], in[0] - in[2]);
}

TEST_F(ToolTest, HueEditOnAHandleAndOnGreys) {
  p.hue[2].brightness = 0.8f;  // green handle at 120 degrees
  p.hue[2].hueShift = 20.0f;
  p.hue[3].saturation = 0.1f;
  const std::vector<float> green = {0.2f, 0.7f, 0.2f};  // hue exactly 120
  auto out = Apply(0xFC00, green[0], green[1], green[2]);
  float hsx[3];
  const float o[3] = {out[0], out[1], out[2]};
  // Mode 2 returns hue as a fraction of a turn, hence the scaling by 360.
  CmRgbToHsx(o, 2, hsx);
  EXPECT_NEAR(hsx[0] * 360.0f, 140.0f, 0.01f) << "green handle's shift alone";
  EXPECT_GT(LumaOf(out), LumaOf(green));
  const float gin[3] = {0.2f, 0.7f, 0.2f};
  float ghsx[3];
  CmRgbToHsx(gin, 2, ghsx);
  EXPECT_NEAR(hsx[1], ghsx[1], 1e-4) << "saturation of the neighbour does not leak in";
  for (float g : {0.1f, 0.5f, 0.9f}) {
    auto grey = Apply(0xFC00, g, g, g);
    // Greys carry no hue, so the handle edits leave their luma unchanged.
    EXPECT_NEAR(LumaOf(grey), g, 1e-5);
  }
}

TEST_F(ToolTest, BalanceCurvesFromOneNeutralSample) {
  // The default balance tables are the identity ramp k / 255.
  for (int k = 0; k < 256; ++k) ASSERT_FLOAT_EQ(p.balanceTable[0][k], k / 255.0f);
  const float bluish[3] = {0.40f, 0.45f, 0.55f};
  // Adding a sample marks the tables stale; the next ApplyCorrection rebuilds them, as the check
  // below shows.
  ASSERT_EQ(AddNeutralColor(&p, bluish), 0);
  EXPECT_EQ(p.balanceTablesValid, 0);
  auto out = Apply(kToolMaskBalance, bluish[0], bluish[1], bluish[2]);
  // The sample's luma is 0.1196 + 0.26415 + 0.0627 ≈ 0.446, and each output channel must land
  // within 0.03 of it.
  const float y = 0.299f * 0.40f + 0.587f * 0.45f + 0.114f * 0.55f;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], y, 0.03) << c;
  EXPECT_EQ(p.balanceTablesValid, 1);
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k < 256; ++k) ASSERT_GT(p.balanceTable[c][k], p.balanceTable[c][k - 1]) << c << " " << k;
  float back[3];
  ASSERT_EQ(InvertBalance(&p, out.data(), back), 0);
  // Inverting the corrected colour recovers the sample within 1e-3.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], bluish[c], 1e-3);
}

TEST_F(ToolTest, BalanceTargetFromNeutralColour) {
  const float grey[3] = {0.5f, 0.5f, 0.5f};
  float target[3] = {-1, -1, -1};
  ASSERT_EQ(SetNeutralFromColor(grey, &p.refRGB, target), 0);
  EXPECT_EQ(target[0], 0.0f) << "a grey defines plain grey";
  const float warm[3] = {0.6f, 0.5f, 0.4f};
  ASSERT_EQ(SetNeutralFromColor(warm, &p.refRGB, target), 0);
  // A warm colour gives a first component above 5 and a second between 40 and 90.
  EXPECT_GT(target[0], 5.0f);
  EXPECT_GT(target[1], 40.0f);
  EXPECT_LT(target[1], 90.0f);
  // With that target, a neutral sample is pulled towards warm, not grey.
  std::memcpy(p.balanceTarget, target, sizeof target);
  const float sample[3] = {0.5f, 0.5f, 0.5f};
  AddNeutralColor(&p, sample);
  auto out = Apply(kToolMaskBalance, 0.5f, 0.5f, 0.5f);
  // With the warm target set, a grey sample comes out with red above blue.
  EXPECT_GT(out[0], out[2]);
}

TEST_F(ToolTest, Toning) {
  auto same = Apply(0xFC00, 0.5f, 0.5f, 0.5f);
  // The default tone of 0.5 leaves grey as it is.
  EXPECT_NEAR(same[0], 0.5f, 1e-6);
  p.toneRGB[0] = 0.6f;
  p.toneRGB[2] = 0.4f;
  // Raising red and lowering blue turn grey into red above green above blue.
  auto warm = Apply(0xFC00, 0.5f, 0.5f, 0.5f);
  EXPECT_GT(warm[0], warm[1]);
  EXPECT_GT(warm[1], warm[2]);
}

TEST_F(ToolTest, InvalidRecordsAreRefused) {
  const float in[3] = {0.5f, 0.5f, 0.5f};
  float out[3];
  EditPars bad = p;
  bad.grayPoint = std::numeric_limits<float>::quiet_NaN();
  // Each record breaks one rule: a NaN grey, a negative count, gamma below 0.5 or tone above 1.
  // Each is refused with -1, as is a null record.
  EXPECT_EQ(ApplyCorrection(&bad, kToolMaskAll, in, out), -1);
  bad = p;
  bad.balBin[0].count = -1;
  EXPECT_EQ(ApplyCorrection(&bad, kToolMaskAll, in, out), -1);
  bad = p;
  bad.refRGB.gamma = 0.4f;
  EXPECT_EQ(ApplyCorrection(&bad, kToolMaskAll, in, out), -1);
  bad = p;
  bad.toneRGB[1] = 1.2f;
  EXPECT_EQ(ApplyCorrection(&bad, kToolMaskAll, in, out), -1);
  EXPECT_EQ(ApplyCorrection(nullptr, kToolMaskAll, in, out), -1);
}

TEST_F(ToolTest, MovingAHandleNextToANeighbourPushesIt) {
  p.hue[1].baseHue = 118.0f;  // entry 1 (id 7) moved to within 2 degrees of entry 2
  // The call takes the moved handle's id and returns its current index.
  const int index = MaintainHueHandles(&p, 7);
  EXPECT_EQ(index, 1);
  EXPECT_FLOAT_EQ(p.hue[1].baseHue, 118.0f);
  // The neighbour is pushed out to keep a 5-degree gap: 118 + 5 = 123.
  EXPECT_FLOAT_EQ(p.hue[2].baseHue, 123.0f);
  // Moving past a neighbour re-sorts the entries; ids travel with them.
  p.hue[0].baseHue = 200.0f;
  // Entry 0, moved to 200, passes three neighbours; the returned index is where id 6 now sits.
  const int moved = MaintainHueHandles(&p, 6);
  EXPECT_EQ(p.hue[moved].hueId, 6);
  for (int i = 1; i < kHueEntries; ++i) EXPECT_LE(p.hue[i - 1].baseHue, p.hue[i].baseHue);
  // After-hues must keep their cyclic order: an over-large shift is pulled back.
  ResetPars(&p, kGroupHueAll);
  p.hue[0].hueShift = 150.0f;  // would jump past 60 and 120
  MaintainHueHandles(&p, 6);
  float after[kHueEntries];
  // The after-hue is base plus shift folded into 0 to 360; adding 720 keeps fmod's argument
  // positive.
  for (int i = 0; i < kHueEntries; ++i) after[i] = std::fmod(p.hue[i].baseHue + p.hue[i].hueShift + 720.0f, 360.0f);
  float total = 0;
  for (int i = 0; i < kHueEntries; ++i) {
    // Gaps are taken modulo 360, so they sum to exactly 360 only when the after-hues keep their
    // cyclic order; any crossing adds another full turn.
    float gap = std::fmod(after[(i + 1) % 6] - after[i] + 720.0f, 360.0f);
    // 4.999 allows for float error around the 5-degree minimum gap.
    EXPECT_GE(gap, 4.999f);
    total += gap;
  }
  EXPECT_NEAR(total, 360.0f, 1e-3);
}

TEST(ColorModel, FitRecoversAModel) {
  // Samples are generated from the three-number model at five lightness values, so the fit should
  // return the model itself.
  const float model[3] = {30.0f, 50.0f, -0.5f};
  std::vector<LchSample> samples;
  for (float l : {20.0f, 35.0f, 50.0f, 65.0f, 80.0f}) {
    float lch[3];
    ColorModelAt(model, l, lch);
    samples.push_back({lch[0], lch[1], lch[2]});
  }
  float fit[3];
  ASSERT_EQ(FitColorModel(samples.data(), int(samples.size()), fit), 0);
  // Exact equality: the first two components come back without rounding error.
  EXPECT_EQ(fit[0], 30.0f);
  EXPECT_EQ(fit[1], 50.0f);
  EXPECT_FLOAT_EQ(fit[2], -0.5f);
  const LchSample weak{50.0f, 2.0f, 123.0f};
  ASSERT_EQ(FitColorModel(&weak, 1, fit), 0);
  EXPECT_EQ(fit[1], 0.0f) << "samples below chroma 5 say nothing about hue";
}

// An 8-bit planar test image: a left half of one colour and a right half of another.
struct TwoPatchImage {
  static constexpr int W = 40, H = 30;
  std::vector<uint8_t> planes[3];
  ToolImage image{};
  TwoPatchImage(const uint8_t left[3], const uint8_t right[3]) {
    image.width = W;
    image.height = H;
    image.depth = 8;
    for (int c = 0; c < 3; ++c) {
      planes[c].resize(W * H);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) planes[c][y * W + x] = x < W / 2 ? left[c] : right[c];
      // Pixel and row steps are in bytes, as the 16-bit strip's 2 and 8 for a width of 4 show;
      // here they are 1 and W.
      image.plane[c] = ToolImagePlane{planes[c].data(), 1, W};
    }
  }
};

TEST_F(ToolTest, NeutralSampleGrowsOverTheClickedPatchOnly) {
  const uint8_t grey[3] = {120, 125, 135}, red[3] = {200, 40, 40};
  TwoPatchImage im(grey, red);
  SampleRegion region;
  ASSERT_EQ(SampleRegionCreate(&region, TwoPatchImage::W, TwoPatchImage::H), 0);
  // A click at (5, 5) in the near-grey left patch grows the region over that whole patch and no
  // further.
  ASSERT_EQ(AddNeutralSample(&p, &im.image, 5, 5, &region), 0);
  EXPECT_EQ(region.left, 0);
  EXPECT_EQ(region.right, TwoPatchImage::W / 2 - 1);
  EXPECT_EQ(region.top, 0);
  EXPECT_EQ(region.bottom, TwoPatchImage::H - 1);
  EXPECT_TRUE(SampleRegionTest(&region, 19, 29));
  EXPECT_FALSE(SampleRegionTest(&region, 20, 0));
  int total = 0;
  for (const LumaBin& bin : p.balBin) total += bin.count;
  // Every one of the 20 × 30 = 600 patch pixels goes into the balance bins.
  EXPECT_EQ(total, TwoPatchImage::W / 2 * TwoPatchImage::H);
  EXPECT_EQ(p.balanceTablesValid, 0);
  // x = 40 equals the width, so the click lies outside the image.
  EXPECT_EQ(AddNeutralSample(&p, &im.image, 40, 5, &region), -1) << "outside the image";
  SampleRegionFree(&region);
}

TEST_F(ToolTest, HueSampleGoesToTheNearestHandle) {
  const uint8_t grey[3] = {120, 120, 120}, orange[3] = {220, 140, 40};
  TwoPatchImage im(grey, orange);
  int handle = -1;
  ASSERT_EQ(AddHueSample(&p, &im.image, &handle, 30, 10, nullptr), 0);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(p.hue[handle].hueId, 7) << "orange (about 33 degrees) is nearest to yellow at 60";
  // The handle's base hue moves to the sampled hue.
  EXPECT_NEAR(p.hue[handle].baseHue, 33.3f, 0.5f);
  int count = 0;
  for (const LumaBin& bin : p.hue[handle].hueBin) count += bin.count;
  // All 600 orange pixels are binned under that handle.
  EXPECT_EQ(count, TwoPatchImage::W / 2 * TwoPatchImage::H);

  EditPars before = p;
  handle = -1;
  EXPECT_EQ(AddHueSample(&p, &im.image, &handle, 2, 2, nullptr), -1) << "grey has no hue";
  // A refused sample leaves every hue entry byte for byte as it was.
  EXPECT_EQ(std::memcmp(&before.hue, &p.hue, sizeof p.hue), 0);
}

TEST_F(ToolTest, MemoryColourMovesHandleSamplesTowardsIt) {
  const uint8_t grey[3] = {120, 120, 120}, skin[3] = {200, 140, 140};  // a pinkish skin
  TwoPatchImage im(grey, skin);
  int handle = -1;
  ASSERT_EQ(AddHueSample(&p, &im.image, &handle, 30, 10, nullptr), 0);
  const float target[3] = {32.0f, 45.0f, 0.0f};  // the "Skin" memory colour
  const float in[3] = {200 / 255.0f, 140 / 255.0f, 140 / 255.0f};
  auto hueOf = [](const float c[3]) {
    float h[3];
    CmRgbToHsx(c, 2, h);
    return h[0] * 360.0f;
  };
  float want[3];
  // want is the target model rendered at lightness 65 in the record's working space.
  ASSERT_EQ(ColorModelToRgb(target, 65.0f, &p.refRGB, want), 0);
  ASSERT_EQ(ApplyMemoryColor(&p, handle, target), 0);
  float out[3];
  ASSERT_EQ(ApplyCorrection(&p, kToolMaskAll, in, out), 0);
  const float before = std::fabs(hueOf(in) - hueOf(want));
  const float after = std::fabs(hueOf(out) - hueOf(want));
  // The corrected hue lies nearer the memory colour's hue than the input's hue does.
  EXPECT_LT(after, before);
  EXPECT_GT(after, 0.0f) << "only half of the way";
  float model[3];
  ASSERT_EQ(ColorModelFromHandle(&p, handle, model), 0);
  EXPECT_GT(model[0], 0.0f);
  // (handle + 3) % 6 is the opposite entry, which received no samples.
  EXPECT_EQ(ColorModelFromHandle(&p, (handle + 3) % 6, model), -1) << "a handle without samples";
}

TEST(ColorModel, StripRunsFromLightToDark) {
  WorkingSpace ws;
  WorkingSpaceDefault(&ws);
  std::vector<uint16_t> planes[3];
  ToolImage im{};
  im.width = 4;
  im.height = 11;
  im.depth = 16;
  for (int c = 0; c < 3; ++c) {
    // 4 × 11 = 44 samples per plane, with a pixel step of 2 bytes and a row step of 8.
    planes[c].assign(44, 0);
    im.plane[c] = ToolImagePlane{planes[c].data(), 2, 8};
  }
  const float neutral[3] = {0, 0, 0};
  ASSERT_EQ(RenderModelStrip(neutral, &ws, &im), 0);
  // Row 0 is full white and the last sample of row 10 is black, so the strip runs from light at
  // the top to dark at the bottom.
  EXPECT_EQ(planes[0][0], 65535);
  EXPECT_EQ(planes[1][43], 0);
  // Index 4 × row is a row's first pixel, so row 5 is lighter than row 6.
  EXPECT_GT(planes[1][4 * 5], planes[1][4 * 6]);
  // All pixels in a row share one value, checked at the row's first and last pixel.
  EXPECT_EQ(planes[2][4 * 5], planes[2][4 * 5 + 3]);
}

}  // namespace
