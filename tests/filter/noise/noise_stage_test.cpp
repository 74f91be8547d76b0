// Tests of the chrominance noise stage: the generator and masks it draws,
// its colour conversion, what the filter keeps and removes, the row delay
// with its edges checked against a plain clamped-coordinate reference, 16-bit
// rows, and the checks that refuse bad parameters before allocating.
#include "filter/noise/noise_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter/base/guarded_alloc.h"
#include "filter/colour/circuit/circuit.h"
#include "filter/noise/noise_stage.h"
#include "platform/sys/cpu_level.h"
#include "tests/support/kernel_families.h"

namespace {

// An image as three planes of 16-bit samples (8-bit images use 0..255).
struct Image {
  int width = 0, height = 0;
  std::vector<uint16_t> px;  // [(row * 3 + channel) * width + x]
  uint16_t& at(int row, int c, int x) { return px[(size_t(row) * 3 + c) * width + x]; }
  uint16_t at(int row, int c, int x) const { return px[(size_t(row) * 3 + c) * width + x]; }
};

Image MakeImage(int width, int height) {
  Image im;
  im.width = width;
  im.height = height;
  im.px.assign(size_t(width) * height * 3, 0);
  return im;
}

// Everything the callback saw, in arrival order.
struct Collector {
  int depth = 1;
  std::vector<int> rows;
  Image out;
  int failAt = -1;  // row index whose delivery returns -6
};

int Collect(void* user, const RowRecord* row) {
  auto* c = static_cast<Collector*>(user);
  if (row->row == c->failAt) return -6;
  c->rows.push_back(row->row);
  if (row->row < 0 || row->row >= c->out.height || row->width != c->out.width || row->channels != 3) return -5;
  for (int ch = 0; ch < 3; ++ch) {
    for (int x = 0; x < row->width; ++x) {
      const size_t i = row->planar ? size_t(ch) * row->width + x : size_t(x) * 3 + ch;
      c->out.at(row->row, ch, x) = c->depth == 2 ? row->data16[i] : row->data8[i];
    }
  }
  return 0;
}

NoiseStageParams DefaultParams(int width, int height, int depth) {
  NoiseStageParams p{};
  p.width = width;
  p.height = height;
  p.channels = 3;
  p.model = kCCSpaceRgb;
  p.yuv = 1;
  p.radius[1] = 8;
  p.radius[2] = 4;
  p.level[1] = 16;
  p.level[2] = 16;
  p.shape = kNoiseShapeSparseDisc;
  p.outPlanar = 1;
  p.outOrder = kCCOrderIdentity;
  p.depth = depth;
  p.callback = Collect;
  return p;
}

// Runs a whole image through a fresh stage; returns the first failing status.
int RunImage(NoiseStageParams p, const Image& in, Collector* sink) {
  sink->depth = p.depth;
  sink->out = MakeImage(in.width, in.height);
  sink->rows.clear();
  p.callbackUser = sink;
  NoiseStage* stage = nullptr;
  int status = NoiseStageOpen(&p, &stage);
  if (status) return status;
  std::vector<uint8_t> row8(size_t(in.width) * 3);
  std::vector<uint16_t> row16(size_t(in.width) * 3);
  for (int r = 0; r < in.height && !status; ++r) {
    RowRecord rec{};
    rec.width = in.width;
    rec.channels = 3;
    rec.space = kCCSpaceRgb;
    rec.planar = 1;
    rec.order = kCCOrderIdentity;
    rec.row = r;
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < in.width; ++x) {
        row8[size_t(c) * in.width + x] = uint8_t(in.at(r, c, x));
        row16[size_t(c) * in.width + x] = in.at(r, c, x);
      }
    if (p.depth == 2)
      rec.data16 = row16.data();
    else
      rec.data8 = row8.data();
    status = NoiseStagePush(stage, &rec);
  }
  NoiseStageClose(stage);
  return status;
}

void RoundTrip(int r, int g, int b, int maxValue, int32_t rgb[3]) {
  int32_t yuv[3];
  NoiseRgbToYuv(r, g, b, yuv);
  NoiseYuvToRgb(yuv, maxValue, rgb);
}

Image NoisyImage(int width, int height, int maxValue, unsigned seed) {
  Image im = MakeImage(width, height);
  std::srand(seed);
  for (auto& v : im.px) v = uint16_t(std::rand() % (maxValue + 1));
  return im;
}

class NoiseStageTest : public testing::Test {
 protected:
  void SetUp() override { before_ = GuardedGetCounters().nMallocs; }
  void TearDown() override { EXPECT_EQ(GuardedGetCounters().nMallocs, before_) << "guarded blocks left behind"; }
  long before_ = 0;
};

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

// ---- rows: delay, edges, flush ----------------------------------------------------------------

// The filter written the slow way: coordinates clamped into the image
// instead of a ring with replicated edges.
Image Reference(const Image& in, const NoiseStageParams& p) {
  const int maxValue = p.depth == 2 ? 65535 : 255;
  const int w = in.width, h = in.height;
  std::vector<int32_t> plane[3];
  for (int c = 0; c < 3; ++c) plane[c].resize(size_t(w) * h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      int32_t yuv[3];
      NoiseRgbToYuv(in.at(r, 0, x), in.at(r, 1, x), in.at(r, 2, x), yuv);
      for (int c = 0; c < 3; ++c) plane[c][size_t(r) * w + x] = yuv[c];
    }
  auto value = [&](int c, int r, int x) {
    r = std::clamp(r, 0, h - 1);
    x = std::clamp(x, 0, w - 1);
    return plane[c][size_t(r) * w + x];
  };
  Image out = MakeImage(w, h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      int32_t f[3];
      for (int c = 0; c < 3; ++c) {
        const int rad = p.radius[c];
        const int32_t v = value(c, r, x);
        const int64_t t = int64_t(p.level[c]) * 16384 * (p.depth == 2 ? 257 : 1);
        std::vector<int32_t> vals;
        for (int dy = -rad; dy <= rad; ++dy)
          for (int dx = -rad; dx <= rad; ++dx) {
            if (dx * dx + dy * dy > rad * rad) continue;  // the disc
            const int32_t u = value(c, r + dy, x + dx);
            if (u >= v - t && u <= v + t) vals.push_back(u);
          }
        std::sort(vals.begin(), vals.end());
        f[c] = vals.size() == 2 ? int32_t((int64_t(vals[0]) + vals[1]) >> 1) : vals[vals.size() / 2];
      }
      int32_t rgb[3];
      NoiseYuvToRgb(f, maxValue, rgb);
      for (int c = 0; c < 3; ++c) out.at(r, c, x) = uint16_t(rgb[c]);
    }
  return out;
}

TEST_F(NoiseStageTest, RowsMatchTheClampedReferenceAtEveryHeight) {
  struct Case {
    int width, height, r1, r2, depth;
  } cases[] = {
      {13, 9, 5, 3, 1}, {7, 1, 4, 2, 1}, {5, 3, 8, 1, 1}, {17, 12, 2, 6, 2}, {9, 20, 3, 3, 1}, {1, 6, 2, 0, 1},
  };
  for (const Case& c : cases) {
    const Image in = NoisyImage(c.width, c.height, c.depth == 2 ? 65535 : 255, unsigned(c.width * 31 + c.height));
    NoiseStageParams p = DefaultParams(c.width, c.height, c.depth);
    p.shape = kNoiseShapeDisc;
    p.radius[1] = c.r1;
    p.radius[2] = c.r2;
    p.level[1] = p.level[2] = 40;
    Collector sink;
    ASSERT_EQ(RunImage(p, in, &sink), 0);
    const Image want = Reference(in, p);
    ASSERT_EQ(int(sink.rows.size()), c.height);
    for (int r = 0; r < c.height; ++r) {
      EXPECT_EQ(sink.rows[size_t(r)], r);
      for (int ch = 0; ch < 3; ++ch)
        for (int x = 0; x < c.width; ++x)
          ASSERT_EQ(sink.out.at(r, ch, x), want.at(r, ch, x))
              << c.width << "x" << c.height << " row " << r << " ch " << ch << " x " << x;
    }
  }
}

// Counts rows as they arrive, push by push.
struct Counter {
  std::vector<int> rows;
};
int Count(void* user, const RowRecord* row) {
  static_cast<Counter*>(user)->rows.push_back(row->row);
  return 0;
}

TEST_F(NoiseStageTest, RowsComeOutOnceInOrderLateByTheLargestRadius) {
  const int heights[] = {1, 3, 10, 16, 17, 40};
  const int radii[][2] = {{0, 0}, {8, 4}, {3, 16}};
  for (int h : heights)
    for (const auto& rad : radii) {
      NoiseStageParams p = DefaultParams(6, h, 1);
      p.radius[1] = rad[0];
      p.radius[2] = rad[1];
      const int R = std::max(rad[0], rad[1]);
      Counter counter;
      p.callback = Count;
      p.callbackUser = &counter;
      NoiseStage* stage = nullptr;
      ASSERT_EQ(NoiseStageOpen(&p, &stage), 0);
      std::vector<uint8_t> buf(18, 100);
      RowRecord rec{6, 3, kCCSpaceRgb, 1, kCCOrderIdentity, buf.data(), nullptr, 0};
      for (int r = 0; r < h; ++r) {
        ASSERT_EQ(NoiseStagePush(stage, &rec), 0);
        const int expected = r == h - 1 ? h : std::max(0, r + 1 - R);
        ASSERT_EQ(int(counter.rows.size()), expected) << "h " << h << " R " << R << " after row " << r;
      }
      for (int r = 0; r < h; ++r) EXPECT_EQ(counter.rows[size_t(r)], r);
      EXPECT_EQ(NoiseStagePush(stage, &rec), -1) << "a row after the last";
      EXPECT_EQ(int(counter.rows.size()), h);
      NoiseStageClose(stage);
    }
}

TEST_F(NoiseStageTest, SameSettingsGiveTheSameRowsEveryRun) {
  const Image in = NoisyImage(31, 23, 255, 5);
  NoiseStageParams p = DefaultParams(in.width, in.height, 1);
  Collector first, second;
  ASSERT_EQ(RunImage(p, in, &first), 0);
  ASSERT_EQ(RunImage(p, in, &second), 0);
  EXPECT_EQ(first.out.px, second.out.px);
  // Interleaved output carries the same samples.
  p.outPlanar = 0;
  Collector interleaved;
  ASSERT_EQ(RunImage(p, in, &interleaved), 0);
  EXPECT_EQ(first.out.px, interleaved.out.px);
}

// ---- refusals -----------------------------------------------------------------------------------

TEST_F(NoiseStageTest, BadParametersAreRefusedBeforeAnyAllocation) {
  struct Case {
    const char* what;
    void (*apply)(NoiseStageParams&);
  } cases[] = {
      {"no channels", [](NoiseStageParams& p) { p.channels = 0; }},
      {"five channels", [](NoiseStageParams& p) { p.channels = 5; }},
      {"RGB with four channels", [](NoiseStageParams& p) { p.channels = 4; }},
      {"model 4 with three channels", [](NoiseStageParams& p) { p.model = kCCSpaceDevice4; }},
      {"model 5 with three channels", [](NoiseStageParams& p) { p.model = kCCSpaceSingle; }},
      {"unknown model", [](NoiseStageParams& p) { p.model = 2; }},
      {"RGB with order 228", [](NoiseStageParams& p) { p.outOrder = 228; }},
      {"model 4 with order 36", [](NoiseStageParams& p) { p.model = kCCSpaceDevice4; p.channels = 4; }},
      {"sparse disc radius 1", [](NoiseStageParams& p) { p.radius[1] = 1; }},
      {"sparse disc radius 2", [](NoiseStageParams& p) { p.radius[2] = 2; }},
      {"radius 17", [](NoiseStageParams& p) { p.shape = 0; p.radius[1] = 17; }},
      {"negative radius", [](NoiseStageParams& p) { p.radius[2] = -1; }},
      {"width 0", [](NoiseStageParams& p) { p.width = 0; }},
      {"negative width", [](NoiseStageParams& p) { p.width = -5; }},
      {"huge width", [](NoiseStageParams& p) { p.width = kNoiseMaxWidth + 1; }},
      {"height 0", [](NoiseStageParams& p) { p.height = 0; }},
      {"depth 3", [](NoiseStageParams& p) { p.depth = 3; }},
      {"negative level", [](NoiseStageParams& p) { p.level[1] = -1; }},
      {"level too high", [](NoiseStageParams& p) { p.level[2] = kNoiseMaxLevel + 1; }},
      {"shape 6", [](NoiseStageParams& p) { p.shape = 6; }},
      {"yuv 2", [](NoiseStageParams& p) { p.yuv = 2; }},
      {"layout 2", [](NoiseStageParams& p) { p.outPlanar = 2; }},
      {"no callback", [](NoiseStageParams& p) { p.callback = nullptr; }},
  };
  const GuardedCounters before = GuardedGetCounters();
  for (const Case& c : cases) {
    NoiseStageParams p = DefaultParams(10, 10, 1);
    c.apply(p);
    NoiseStage* stage = reinterpret_cast<NoiseStage*>(&p);
    EXPECT_EQ(NoiseStageOpen(&p, &stage), -1) << c.what;
    EXPECT_EQ(stage, nullptr) << c.what;
  }
  NoiseStageParams p = DefaultParams(10, 10, 1);
  NoiseStage* stage = nullptr;
  EXPECT_EQ(NoiseStageOpen(nullptr, &stage), -1);
  EXPECT_EQ(NoiseStageOpen(&p, nullptr), -1);
  const GuardedCounters after = GuardedGetCounters();
  EXPECT_EQ(after.serial, before.serial) << "a refused open allocated";
  EXPECT_EQ(after.total, before.total);

  // Models that pass the checks but are not filtered.
  p.model = kCCSpaceDevice4;
  p.channels = 4;
  p.outOrder = 228;
  EXPECT_EQ(NoiseStageOpen(&p, &stage), -9);
  p = DefaultParams(10, 10, 1);
  p.model = kCCSpaceLightness;
  EXPECT_EQ(NoiseStageOpen(&p, &stage), -9);
  EXPECT_EQ(GuardedGetCounters().serial, before.serial);

  // Sparse-disc limits do not bind the other shapes; radius 0 is allowed.
  p = DefaultParams(10, 10, 1);
  p.shape = kNoiseShapeDisc;
  p.radius[1] = 1;
  p.radius[2] = 0;
  ASSERT_EQ(NoiseStageOpen(&p, &stage), 0);
  NoiseStageClose(stage);
}

TEST_F(NoiseStageTest, WindowTooLargeForMemoryGivesOutOfMemoryAndLeaksNothing) {
  // Over 4 GB of window rows: the allocator refuses without touching memory.
  NoiseStageParams p = DefaultParams(kNoiseMaxWidth, 10, 2);
  p.radius[1] = 16;
  NoiseStage* stage = nullptr;
  EXPECT_EQ(NoiseStageOpen(&p, &stage), -3);
  EXPECT_EQ(stage, nullptr);
}

TEST_F(NoiseStageTest, MisfitRowsAndCallbackFailuresStopThePush) {
  NoiseStageParams p = DefaultParams(4, 6, 1);
  p.radius[1] = 3;
  p.radius[2] = 3;
  Collector sink;
  sink.out = MakeImage(4, 6);
  sink.failAt = 1;
  p.callbackUser = &sink;
  NoiseStage* stage = nullptr;
  ASSERT_EQ(NoiseStageOpen(&p, &stage), 0);
  std::vector<uint8_t> buf(12, 50);
  std::vector<uint16_t> buf16(12, 50);
  RowRecord good{4, 3, kCCSpaceRgb, 1, kCCOrderIdentity, buf.data(), nullptr, 0};
  RowRecord wrongWidth = good, wrongDepth = good, interleaved = good;
  wrongWidth.width = 5;
  wrongDepth.data8 = nullptr;
  wrongDepth.data16 = buf16.data();
  interleaved.planar = 0;
  EXPECT_EQ(NoiseStagePush(stage, &wrongWidth), -1);
  EXPECT_EQ(NoiseStagePush(stage, &wrongDepth), -1);
  EXPECT_EQ(NoiseStagePush(stage, &interleaved), -1);
  EXPECT_EQ(NoiseStagePush(stage, nullptr), -1);
  EXPECT_EQ(NoiseStagePush(nullptr, &good), -1);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(NoiseStagePush(stage, &good), 0);  // row 0 out at the fourth push
  EXPECT_EQ(NoiseStagePush(stage, &good), -6);                             // row 1 refused
  EXPECT_EQ(NoiseStagePush(stage, &good), -6) << "a failed stage stays failed";
  EXPECT_EQ(sink.rows, std::vector<int>{0});
  NoiseStageClose(stage);
  NoiseStageClose(nullptr);
}

// ---- in front of the row pipeline -------------------------------------------------------------

int ToPipeline(void* user, const RowRecord* row) { return RowPipelinePush(static_cast<RowPipeline*>(user), row); }

TEST_F(NoiseStageTest, FeedsTheRowPipelineRowByRow) {
  const Image in = NoisyImage(12, 9, 65535, 3);
  NoiseStageParams p = DefaultParams(in.width, in.height, 2);
  Collector direct;
  ASSERT_EQ(RunImage(p, in, &direct), 0);

  Collector sink;
  sink.depth = 2;
  sink.out = MakeImage(in.width, in.height);
  RowPipelineParams rp{};
  rp.inLow = rp.outLow = 0;
  rp.inHigh = rp.outHigh = 65535;
  rp.keyChannel = -1;
  rp.placement = kSharpenAuto;
  rp.width = in.width;
  rp.rows = in.height;
  rp.inDepth = rp.outDepth = 2;
  rp.callback = Collect;
  rp.callbackUser = &sink;
  rp.outPlanar = 1;
  rp.outOrder = kCCOrderIdentity;
  rp.channels = 3;
  rp.space = kCCSpaceRgb;
  RowPipeline* pipeline = nullptr;
  ASSERT_EQ(RowPipelineCreate(&rp, &pipeline), 0);
  p.callback = ToPipeline;
  NoiseStage* stage = nullptr;
  p.callbackUser = pipeline;
  ASSERT_EQ(NoiseStageOpen(&p, &stage), 0);
  std::vector<uint16_t> row(size_t(in.width) * 3);
  for (int r = 0; r < in.height; ++r) {
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < in.width; ++x) row[size_t(c) * in.width + x] = in.at(r, c, x);
    RowRecord rec{in.width, 3, kCCSpaceRgb, 1, kCCOrderIdentity, nullptr, row.data(), r};
    ASSERT_EQ(NoiseStagePush(stage, &rec), 0) << r;
  }
  NoiseStageClose(stage);
  RowPipelineFree(pipeline);
  ASSERT_EQ(int(sink.rows.size()), in.height);
  EXPECT_EQ(sink.out.px, direct.out.px);
}

// ---- pinned output ----------------------------------------------------------------------------

namespace golden {

// A gradient with a texture and noise on top, so that some neighbours fall
// inside the tolerance and some outside, and medians are not trivial.
Image TexturedImage(int width, int height, int depth, uint32_t seed) {
  Image im = MakeImage(width, height);
  uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int y = 0; y < height; ++y)
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < width; ++x) {
        int v = (x * 7 + y * 5 + c * 40) % 180 + int((x / 6 + y / 4) % 3) * 20 + int(next() % 41) - 20;
        if (next() % 29 == 0) v = int(next() % 256);  // speckles
        v = std::clamp(v, 0, 255);
        const int wide = std::clamp(v * 257 + int(next() % 257) - 128, 0, 65535);
        im.at(y, c, x) = uint16_t(depth == 2 ? wide : v);
      }
  return im;
}

uint64_t Hash(const Image& im) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (uint16_t v : im.px) {
    h = (h ^ (v & 0xFF)) * 1099511628211ull;
    h = (h ^ (v >> 8)) * 1099511628211ull;
  }
  return h;
}

struct Case {
  int width, height, depth, yuv, shape, planar;
  int radius[3], level[3];
  uint64_t hash;
};

// Hashes taken from the straightforward per-pixel gather-and-select filter;
// any change of a single output sample changes them.
const Case kCases[] = {
    {45, 23, 1, 1, kNoiseShapeSparseDisc, 1, {0, 16, 16}, {0, 16, 16}, 0xcdcb688b36cdb543ull},
    {45, 23, 2, 1, kNoiseShapeSparseDisc, 1, {0, 16, 16}, {0, 16, 16}, 0xd917df864320ef88ull},
    {61, 35, 2, 0, kNoiseShapeSparseDisc, 0, {3, 7, 16}, {0, 100, 255}, 0xdf1978546a67f340ull},
    {37, 20, 1, 0, kNoiseShapeSquare, 1, {16, 16, 16}, {8, 32, 255}, 0xcb38d10cec598de9ull},
    {37, 20, 2, 1, kNoiseShapeSquare, 1, {16, 1, 2}, {255, 16, 3}, 0x4679904ef2f80d77ull},
    {53, 19, 2, 1, kNoiseShapeDisc, 1, {3, 16, 9}, {255, 4, 60}, 0x5a0ba57162930484ull},
    {53, 19, 1, 0, kNoiseShapeDisc, 0, {16, 16, 16}, {16, 16, 16}, 0x9841a71233bc063ull},
    {29, 18, 2, 0, kNoiseShapeDiamond, 1, {16, 0, 5}, {20, 20, 20}, 0xbc16785a539bc72eull},
    {41, 17, 1, 1, kNoiseShapeCross, 1, {16, 16, 16}, {1, 64, 128}, 0x6056e48006b2c424ull},
    {39, 21, 1, 1, kNoiseShapeStar, 1, {16, 16, 16}, {16, 40, 255}, 0x13ba867d2c5ea76aull},
    {39, 21, 2, 0, kNoiseShapeStar, 1, {16, 8, 16}, {0, 16, 255}, 0xd0193dd228bbcf5cull},
    {1, 3, 1, 1, kNoiseShapeSquare, 1, {16, 16, 16}, {16, 16, 16}, 0x6f13e95b5ee5f315ull},
    {3, 40, 2, 1, kNoiseShapeSparseDisc, 1, {16, 16, 16}, {255, 255, 255}, 0x3094396539556355ull},
    {130, 9, 1, 1, kNoiseShapeDiamond, 1, {16, 16, 16}, {0, 0, 0}, 0x7f26645689eea7bcull},
};

NoiseStageParams CaseParams(const Case& k) {
  NoiseStageParams p = DefaultParams(k.width, k.height, k.depth);
  p.yuv = k.yuv;
  p.shape = k.shape;
  p.outPlanar = k.planar;
  for (int c = 0; c < 3; ++c) {
    p.radius[c] = k.radius[c];
    p.level[c] = k.level[c];
  }
  return p;
}

}  // namespace golden

TEST_F(NoiseStageTest, OutputMatchesThePinnedHashes) {
  int index = 0;
  for (const golden::Case& k : golden::kCases) {
    const Image in = golden::TexturedImage(k.width, k.height, k.depth, 977u + uint32_t(index));
    const NoiseStageParams p = golden::CaseParams(k);
    Collector sink;
    ASSERT_EQ(RunImage(p, in, &sink), 0) << index;
    ASSERT_EQ(int(sink.rows.size()), k.height) << index;
    EXPECT_EQ(golden::Hash(sink.out), k.hash)
        << "case " << index << ": 0x" << std::hex << golden::Hash(sink.out);
    ++index;
  }
}

// The vector path must give the scalar path's output sample for sample, on
// the pinned cases and on a row whose values reach the 32-bit ends.
TEST_F(NoiseStageTest, VectorPathMatchesTheScalarPath) {
  VALLO_NEED_KERNEL_LEVEL(kCpuAvx2);
  int index = 0;
  for (const golden::Case& k : golden::kCases) {
    const Image in = golden::TexturedImage(k.width, k.height, k.depth, 977u + uint32_t(index));
    const NoiseStageParams p = golden::CaseParams(k);
    Collector scalar, vector;
    {
      ScopedCpuLevel level(kCpuScalar);
      ASSERT_EQ(RunImage(p, in, &scalar), 0) << index;
    }
    {
      ScopedCpuLevel level(kCpuAvx2);
      ASSERT_EQ(RunImage(p, in, &vector), 0) << index;
    }
    ASSERT_EQ(scalar.out.px.size(), vector.out.px.size()) << index;
    for (size_t i = 0; i < scalar.out.px.size(); ++i)
      ASSERT_EQ(scalar.out.px[i], vector.out.px[i]) << "case " << index << " sample " << i;
    ++index;
  }

  const int r = kNoiseMaxRadius, width = 45;
  NoiseRandom random;
  NoiseRandomSeed(&random, 5);
  NoiseMask mask;
  ASSERT_EQ(NoiseMaskBuild(kNoiseShapeSparseDisc, r, &random, mask), 0);
  std::vector<std::vector<int32_t>> window(2 * r + 1, std::vector<int32_t>(width + 2 * r));
  uint32_t state = 11;
  const int32_t ends[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 0, -1};
  for (const int32_t level : {0, 1, 300, 1 << 20, INT32_MAX}) {
    for (auto& row : window)
      for (int32_t& v : row) {
        state = state * 1664525u + 1013904223u;
        v = (state >> 28) == 0 ? ends[(state >> 8) % 6] : int32_t(state >> 4) % 2000 - 1000;
      }
    const int32_t* rows[2 * r + 1];
    for (int y = 0; y <= 2 * r; ++y) rows[y] = window[y].data() + r;
    std::vector<int32_t> scalar(width), vector(width);
    {
      ScopedCpuLevel cpu(kCpuScalar);
      NoiseFilterRow(rows, width, r, level, kNoiseShapeSparseDisc, mask, scalar.data());
    }
    {
      ScopedCpuLevel cpu(kCpuAvx2);
      NoiseFilterRow(rows, width, r, level, kNoiseShapeSparseDisc, mask, vector.data());
    }
    EXPECT_EQ(scalar, vector) << "level " << level;
  }
}

}  // namespace
