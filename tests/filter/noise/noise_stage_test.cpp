// Tests of the chrominance noise stage: the generator and masks it draws,
// its colour conversion, and what the filter keeps and removes.
#include "filter/noise/noise_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/filter/noise/noise_stage_fixture.h"

using namespace noisetest;

namespace {

// ---- generator and masks ----------------------------------------------------------------------

TEST_F(NoiseStageTest, GeneratorFollowsMinstdFromItsSeed) {
  NoiseRandom random;
  NoiseRandomSeed(&random, kNoiseSeed);
  const int32_t expected[] = {196246413, 1926065146, 208413944, 267328551, 455167133};
  for (int32_t e : expected) EXPECT_EQ(NoiseRandomNext(&random), e);
  // Schrage's method must not overflow next to the modulus.
  NoiseRandomSeed(&random, 2147483646);
  EXPECT_EQ(NoiseRandomNext(&random), int32_t(2147483646LL * 16807 % 2147483647));
}

int CountPoints(const NoiseMask mask) {
  int n = 0;
  for (int y = 0; y < kNoiseMaskSide; ++y)
    for (int x = 0; x < kNoiseMaskSide; ++x) n += mask[y][x];
  return n;
}

TEST_F(NoiseStageTest, FixedShapesHaveTheirPointCounts) {
  struct Case {
    int shape, radius, points;
  } cases[] = {
      {kNoiseShapeSquare, 3, 49}, {kNoiseShapeDisc, 3, 29}, {kNoiseShapeDiamond, 3, 25},
      {kNoiseShapeCross, 3, 13},  {kNoiseShapeStar, 3, 1},  {kNoiseShapeSquare, 0, 1},
      {kNoiseShapeDisc, 16, 797}, {kNoiseShapeSquare, 16, 1089},
  };
  for (const Case& c : cases) {
    NoiseMask mask;
    ASSERT_EQ(NoiseMaskBuild(c.shape, c.radius, nullptr, mask), 0);
    EXPECT_EQ(CountPoints(mask), c.points) << "shape " << c.shape << " radius " << c.radius;
    EXPECT_EQ(mask[c.radius][c.radius], 1);
  }
  NoiseMask mask;
  EXPECT_EQ(NoiseMaskBuild(kNoiseShapeDisc, 17, nullptr, mask), -1);
}

TEST_F(NoiseStageTest, SparseDiscIsAMaximalSpreadOfDiscPoints) {
  for (int r : {3, 8, 16}) {
    NoiseRandom random;
    NoiseRandomSeed(&random, kNoiseSeed);
    NoiseMask mask;
    ASSERT_EQ(NoiseMaskBuild(kNoiseShapeSparseDisc, r, &random, mask), 0);
    const int n = 2 * r + 1;
    EXPECT_EQ(mask[r][r], 1);
    auto near = [](int dx, int dy) {
      return std::abs(dx) <= 2 && std::abs(dy) <= 2 && !(std::abs(dx) == 2 && std::abs(dy) == 2);
    };
    int outside = 0, tooClose = 0, uncovered = 0;
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const bool inDisc = (x - r) * (x - r) + (y - r) * (y - r) <= r * r;
        bool covered = false;
        for (int v = 0; v < n; ++v) {
          for (int u = 0; u < n; ++u) {
            if (!mask[v][u] || (u == x && v == y)) continue;
            if (mask[y][x] && near(u - x, v - y)) ++tooClose;
            covered = covered || near(u - x, v - y);
          }
        }
        if (mask[y][x] && !inDisc) ++outside;
        // Every disc point left out lies next to a chosen one.
        if (inDisc && !mask[y][x] && !covered) ++uncovered;
      }
    }
    EXPECT_EQ(outside, 0) << "radius " << r;
    EXPECT_EQ(tooClose, 0) << "radius " << r;
    EXPECT_EQ(uncovered, 0) << "radius " << r;
  }
}

TEST_F(NoiseStageTest, ReorientMapsOnePointByEachSymmetry) {
  // One point at row 0, column 1 of a 7 x 7 square.
  const int expected[7][2] = {{1, 0}, {1, 6}, {0, 5}, {5, 0}, {6, 1}, {5, 6}, {6, 5}};
  for (int k = 0; k < 7; ++k) {
    NoiseMask mask{};
    mask[0][1] = 1;
    NoiseMaskReorient(3, k, mask);
    EXPECT_EQ(CountPoints(mask), 1);
    EXPECT_EQ(mask[expected[k][0]][expected[k][1]], 1) << "symmetry " << k;
  }
  // The two quarter turns undo each other.
  NoiseRandom random;
  NoiseRandomSeed(&random, kNoiseSeed);
  NoiseMask mask, original;
  NoiseMaskBuild(kNoiseShapeSparseDisc, 8, &random, mask);
  std::memcpy(original, mask, sizeof mask);
  NoiseMaskReorient(8, 1, mask);
  NoiseMaskReorient(8, 3, mask);
  EXPECT_EQ(std::memcmp(original, mask, sizeof mask), 0);
}

// ---- colour conversion ------------------------------------------------------------------------

TEST_F(NoiseStageTest, ConversionKeepsGreysAndStaysWithinItsRounding) {
  int32_t rgb[3];
  RoundTrip(10, 10, 10, 255, rgb);
  EXPECT_EQ(rgb[0], 10);
  EXPECT_EQ(rgb[1], 10);
  EXPECT_EQ(rgb[2], 10);
  for (int v = 0; v < 256; ++v) {
    RoundTrip(v, v, v, 255, rgb);
    EXPECT_TRUE(rgb[0] == v && rgb[1] == v && rgb[2] == v) << v;
    RoundTrip(v * 257, v * 257, v * 257, 65535, rgb);
    EXPECT_TRUE(rgb[0] == v * 257 && rgb[1] == v * 257 && rgb[2] == v * 257) << v;
  }
  int worst = 0;
  for (int r = 0; r < 256; r += 3)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 7) {
        RoundTrip(r, g, b, 255, rgb);
        worst = std::max({worst, std::abs(rgb[0] - r), std::abs(rgb[1] - g), std::abs(rgb[2] - b)});
      }
  // Each term rounds by truncating toward zero, so negative chroma costs up
  // to one step per term: three at most, never more.
  EXPECT_LE(worst, 3);
  RoundTrip(65535, 0, 65535, 65535, rgb);  // extremes stay in range at 16 bits
  EXPECT_GE(rgb[0], 65534);
  EXPECT_LE(rgb[1], 1);
}

// ---- what the filter does to images -----------------------------------------------------------

struct ShapeCase {
  int shape;
  int depth;
};

class NoiseImageTest : public NoiseStageTest, public testing::WithParamInterface<ShapeCase> {};

TEST_P(NoiseImageTest, UniformImageStaysUniform) {
  const ShapeCase c = GetParam();
  const int maxValue = c.depth == 2 ? 65535 : 255;
  const int scale = c.depth == 2 ? 257 : 1;
  Image in = MakeImage(21, 12);
  for (int r = 0; r < in.height; ++r)
    for (int x = 0; x < in.width; ++x) {
      in.at(r, 0, x) = uint16_t(180 * scale);
      in.at(r, 1, x) = uint16_t(90 * scale);
      in.at(r, 2, x) = uint16_t(33 * scale);
    }
  NoiseStageParams p = DefaultParams(in.width, in.height, c.depth);
  p.shape = c.shape;
  Collector sink;
  ASSERT_EQ(RunImage(p, in, &sink), 0);
  int32_t expect[3];
  RoundTrip(180 * scale, 90 * scale, 33 * scale, maxValue, expect);
  for (int r = 0; r < in.height; ++r)
    for (int ch = 0; ch < 3; ++ch)
      for (int x = 0; x < in.width; ++x) ASSERT_EQ(sink.out.at(r, ch, x), expect[ch]) << r << "," << ch << "," << x;
}

// Two colour fields side by side, sprinkled with small chroma speckles: the
// speckles go, the boundary stays exactly where it was.
TEST_P(NoiseImageTest, SpecklesGoAndTheEdgeStays) {
  const ShapeCase c = GetParam();
  const int maxValue = c.depth == 2 ? 65535 : 255;
  const int s = c.depth == 2 ? 257 : 1;
  const int left[3] = {200, 90, 70}, right[3] = {70, 90, 200}, speckle[3] = {6, -4, 6};
  Image in = MakeImage(40, 30);
  for (int r = 0; r < in.height; ++r)
    for (int x = 0; x < in.width; ++x) {
      const int* base = x < 20 ? left : right;
      const bool spot = r % 7 == 3 && x % 7 == 2;
      for (int ch = 0; ch < 3; ++ch) in.at(r, ch, x) = uint16_t((base[ch] + (spot ? speckle[ch] : 0)) * s);
    }
  NoiseStageParams p = DefaultParams(in.width, in.height, c.depth);
  p.shape = c.shape;
  p.radius[1] = p.radius[2] = 5;
  Collector sink;
  ASSERT_EQ(RunImage(p, in, &sink), 0);
  int32_t a[3], b[3];
  RoundTrip(left[0] * s, left[1] * s, left[2] * s, maxValue, a);
  RoundTrip(right[0] * s, right[1] * s, right[2] * s, maxValue, b);
  for (int r = 0; r < in.height; ++r)
    for (int x = 0; x < in.width; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        const int32_t want = x < 20 ? a[ch] : b[ch];
        // Speckles keep their own luminance, so a 16-bit speckle may differ
        // by the luminance they added; 8-bit ones round it away.
        const int slack = (c.depth == 2 && r % 7 == 3 && x % 7 == 2) ? 257 : 0;
        ASSERT_LE(std::abs(int(sink.out.at(r, ch, x)) - want), slack) << r << "," << ch << "," << x;
      }
}

TEST_P(NoiseImageTest, YuvModeLeavesLuminanceAlone) {
  const ShapeCase c = GetParam();
  const int s = c.depth == 2 ? 257 : 1;
  // Mid-range noise, so no channel clips on the way back.
  Image in = MakeImage(33, 19);
  std::srand(7);
  for (auto& v : in.px) v = uint16_t((96 + std::rand() % 64) * s);
  NoiseStageParams p = DefaultParams(in.width, in.height, c.depth);
  p.shape = c.shape;
  p.level[1] = p.level[2] = 50;
  Collector sink;
  ASSERT_EQ(RunImage(p, in, &sink), 0);
  int changed = 0;
  for (int r = 0; r < in.height; ++r)
    for (int x = 0; x < in.width; ++x) {
      int32_t before[3], after[3];
      NoiseRgbToYuv(in.at(r, 0, x), in.at(r, 1, x), in.at(r, 2, x), before);
      NoiseRgbToYuv(sink.out.at(r, 0, x), sink.out.at(r, 1, x), sink.out.at(r, 2, x), after);
      // The way back alone moves Y by up to 1.65 steps (its rounding); the
      // chroma filter must add nothing to that.
      ASSERT_LE(std::abs(before[0] - after[0]), 2 * 16384) << r << "," << x;
      changed += std::abs(before[1] - after[1]) > 2 * 16384;
    }
  EXPECT_GT(changed, in.width * in.height / 4) << "the chroma filter did nothing";
}

// In RGB mode the tolerance is plain channel steps: a neighbour exactly the
// level away still counts, one step more and the centre is left alone.
TEST_F(NoiseStageTest, ToleranceBoundIsInclusiveAndOutliersKeepTheirValue) {
  struct Case {
    int neighbour, expectCentre;
  } cases[] = {{116, 116}, {117, 100}, {84, 84}, {83, 100}};
  for (const Case& c : cases) {
    Image in = MakeImage(5, 5);
    for (int r = 0; r < 5; ++r)
      for (int x = 0; x < 5; ++x) {
        in.at(r, 0, x) = 60;
        in.at(r, 1, x) = uint16_t(r == 2 && x == 2 ? 100 : c.neighbour);
        in.at(r, 2, x) = 60;
      }
    NoiseStageParams p = DefaultParams(5, 5, 1);
    p.yuv = 0;
    p.shape = kNoiseShapeSquare;
    p.radius[1] = 1;
    p.radius[2] = 1;
    Collector sink;
    ASSERT_EQ(RunImage(p, in, &sink), 0);
    EXPECT_EQ(sink.out.at(2, 1, 2), c.expectCentre) << "neighbours " << c.neighbour;
    EXPECT_EQ(sink.out.at(0, 1, 0), c.neighbour);
    EXPECT_EQ(sink.out.at(2, 0, 2), 60);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, NoiseImageTest,
                         testing::Values(ShapeCase{0, 1}, ShapeCase{1, 1}, ShapeCase{2, 1}, ShapeCase{3, 1},
                                         ShapeCase{4, 1}, ShapeCase{5, 1}, ShapeCase{4, 2}, ShapeCase{5, 2},
                                         ShapeCase{1, 2}),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                           return "shape" + std::to_string(info.param.shape) + "_" +
                                  std::to_string(8 * info.param.depth) + "bit";
                         });

}  // namespace
