// Compiling an edit record: curves for an 8-bit balance-only edit, a grid
// for the same edit at 16 bits, node placement at clipped shadows and for the
// identity edit, and the values stored against the correction chain itself.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/filter/colour/circuit/circuit_reference.h"

namespace {

// Lets unique_ptr free a handle through CCHandleFree; a failed build leaves the pointer empty.
struct HandleDeleter {
  void operator()(CCHandle* h) const { CCHandleFree(h); }
};
using HandlePtr = std::unique_ptr<CCHandle, HandleDeleter>;

class CircuitBuild : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(EditParsInit(&p, nullptr), 0); }
  // Called after every test, whether it passed or not.
  void TearDown() override { CmScratchRelease(); }
  HandlePtr Build(int gridIndex, int precision, uint32_t mask = kToolMaskAll) {
    CCHandle* h = nullptr;
    // A failed build counts as a test failure but still returns, with an empty pointer, so callers
    // assert on it before use.
    EXPECT_EQ(CCBuildFromEdit(&p, mask, gridIndex, precision, &h), 0);
    return HandlePtr(h);
  }
  std::vector<uint16_t> Samples(const CCHandle* h, int c) {
    // 256 is the longest sample list a circuit accepts (257 is refused in the construction tests).
    uint16_t s[256];
    int n = 0;
    EXPECT_EQ(CCGetChanSamples(h->circuit, c, s, &n), 0);
    return std::vector<uint16_t>(s, s + n);
  }
  EditPars p;
};

TEST_F(CircuitBuild, BalanceOnlyGivesCurvesAtEightBitsAndAGridAtSixteen) {
  const float warm[3] = {0.55f, 0.5f, 0.42f};
  ASSERT_EQ(AddNeutralColor(&p, warm), 0);
  // Grid index 7 at precision 1 compiles to curves with 8-bit input.
  HandlePtr curves = Build(7, 1);
  ASSERT_TRUE(curves);
  CCInfo info;
  CCGetInfo(curves->circuit, &info);
  EXPECT_EQ(info.hasGrid, 0);
  EXPECT_EQ(curves->inDepth, 1);
  // Every grey goes through the chain exactly as stored.
  for (int j = 0; j < 256; ++j) {
    const float g = float(j) / 255.0f, in[3] = {g, g, g};
    float out[3];
    ASSERT_EQ(ApplyCorrection(&p, kToolMaskAll, in, out), 0);
    uint8_t px[3] = {uint8_t(j), uint8_t(j), uint8_t(j)}, o[3];
    ChannelRun ri{{px, px + 1, px + 2, nullptr}, 1, 3}, ro{{o, o + 1, o + 2, nullptr}, 1, 3};
    ASSERT_EQ(CCHandleEvaluate(curves.get(), 1, &ri, &ro), 0);
    // The chain's float result rounded to 8 bits, for example 0.5 * 255 + 0.5 = 128.
    for (int c = 0; c < 3; ++c) ASSERT_EQ(o[c], uint8_t(std::floor(std::clamp(out[c], 0.0f, 1.0f) * 255 + 0.5f)));
  }

  // The same edit at precision 2 needs a grid with 16-bit sides.
  HandlePtr grid = Build(7, 2);
  ASSERT_TRUE(grid);
  CCGetInfo(grid->circuit, &info);
  EXPECT_EQ(info.hasGrid, 1);
  EXPECT_EQ(info.precision, 2);
  EXPECT_EQ(grid->inDepth, 2);
  EXPECT_EQ(grid->outDepth, 2);
  for (int c = 0; c < 3; ++c) {
    EXPECT_GE(info.gridSize[c], 2);
    EXPECT_LE(info.gridSize[c], 33);
  }
  // Nodes hold the chain's values at their positions.
  const auto s0 = Samples(grid.get(), 0), s1 = Samples(grid.get(), 1), s2 = Samples(grid.get(), 2);
  // Channel 0 varies fastest: the node at positions 3, 2, 1 of channels 0, 1, 2. With 9 samples
  // each that is 81 + 18 + 3 = 102.
  const long node = long(s0.size() * s1.size()) * 1 + long(s0.size()) * 2 + 3;
  const float in[3] = {s0[3] / 65535.0f, s1[2] / 65535.0f, s2[1] / 65535.0f};
  float out[3];
  ASSERT_EQ(ApplyCorrection(&p, kToolMaskAll, in, out), 0);
  for (int k = 0; k < 3; ++k) {
    uint16_t v = 0;
    ASSERT_EQ(CCGetDataTableValue(grid->circuit, node, k, &v), 0);
    EXPECT_EQ(v, uint16_t(std::floor(std::clamp(out[k], 0.0f, 1.0f) * 65535 + 0.5f)));
  }
}

TEST_F(CircuitBuild, IdentityEditSpacesNodesEvenly) {
  for (int index = 0; index < 8; ++index) {
    HandlePtr h = Build(index, 1);
    ASSERT_TRUE(h);
    for (int c = 0; c < 3; ++c) {
      const auto s = Samples(h.get(), c);
      ASSERT_EQ(int(s.size()), CCGridSizeForIndex(index));
      int lo = 255, hi = 0;
      // lo and hi end as the narrowest and widest gaps between neighbouring samples.
      for (size_t i = 1; i < s.size(); ++i) lo = std::min(lo, s[i] - s[i - 1]), hi = std::max(hi, s[i] - s[i - 1]);
      // Halving the widest gap: even for 2^k + 1 nodes, else gaps of two widths.
      const int n = CCGridSizeForIndex(index);
      // For 9 nodes the spread is 0, 32, …, 224, 255: every gap is 32 except the last, which is
      // 31.
      if (n == 9 || n == 17 || n == 33)
        EXPECT_LE(hi - lo, 1) << "grid " << n;
      else
        EXPECT_LE(hi, 2 * lo + 1) << "grid " << n;
    }
    // And the circuit is the identity.
    for (int v = 0; v < 256; v += 5) {
      // The three channels differ, so the identity is checked off the grey axis too.
      uint8_t px[3] = {uint8_t(v), uint8_t(255 - v), uint8_t(v / 2)}, o[3];
      ChannelRun ri{{px, px + 1, px + 2, nullptr}, 1, 3}, ro{{o, o + 1, o + 2, nullptr}, 1, 3};
      ASSERT_EQ(CCHandleEvaluate(h.get(), 1, &ri, &ro), 0);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(o[c], px[c], 1);
    }
  }
}

TEST_F(CircuitBuild, ClippedShadowsKeepTheLastBlackLevelAsANode) {
  // 0.2 of the range is 51 at 8 bits and 51 * 257 = 13107 at 16 bits, which the second node must
  // hit exactly.
  p.blackPoint = 0.2f;
  for (int precision = 1; precision <= 2; ++precision) {
    HandlePtr h = Build(3, precision);
    ASSERT_TRUE(h);
    for (int c = 0; c < 3; ++c) {
      const auto s = Samples(h.get(), c);
      ASSERT_GE(s.size(), 3u);
      EXPECT_EQ(s[0], 0);
      EXPECT_EQ(s[1], precision == 1 ? 51 : 51 * 257);
    }
  }
}

TEST_F(CircuitBuild, RefusesBadArguments) {
  // Any non-null value, so the test sees a failed build set it to null.
  CCHandle* h = reinterpret_cast<CCHandle*>(1);
  EXPECT_EQ(CCBuildFromEdit(&p, kToolMaskAll, 8, 1, &h), -1);
  EXPECT_EQ(h, nullptr);
  // Grid indices run from 0 to 7 and precision is 1 or 2; a null edit or a gamma of 9 is refused
  // as well.
  EXPECT_EQ(CCBuildFromEdit(&p, kToolMaskAll, -1, 1, &h), -1);
  EXPECT_EQ(CCBuildFromEdit(&p, kToolMaskAll, 7, 3, &h), -1);
  EXPECT_EQ(CCBuildFromEdit(nullptr, kToolMaskAll, 7, 1, &h), -1);
  p.refRGB.gamma = 9.0f;
  EXPECT_EQ(CCBuildFromEdit(&p, kToolMaskAll, 7, 1, &h), -1);
}

}  // namespace
