// The noise stage's output pinned by hashes, and its vector path checked
// sample for sample against the scalar path.
#include "filter/noise/noise_stage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/sys/cpu_level.h"
#include "tests/filter/noise/noise_stage_fixture.h"
#include "tests/support/kernel_families.h"

using namespace noisetest;

namespace {

// ---- pinned output ----------------------------------------------------------------------------

namespace golden {

// A gradient with a texture and noise on top, so that some neighbours fall
// inside the tolerance and some outside, and medians are not trivial.
Image TexturedImage(int width, int height, int depth, uint32_t seed) {
  Image im = MakeImage(width, height);
  uint32_t state = seed;
  // Each call advances the state by one linear congruential step and returns it without its 8 low
  // bits, whose period is short; the seed fixes the whole sequence.
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  // The loop order (row, then channel, then x) sets which draws land on which sample, so
  // reordering these loops changes every pinned hash.
  for (int y = 0; y < height; ++y)
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < width; ++x) {
        // Base ramp plus a 6x4 block texture plus noise in -20..20; for x = 6, y = 4, c = 1 the
        // ramp is (42 + 20 + 40) % 180 = 102 and the block term is (1 + 1) % 3 * 20 = 40, giving
        // 142 before noise.
        int v = (x * 7 + y * 5 + c * 40) % 180 + int((x / 6 + y / 4) % 3) * 20 + int(next() % 41) - 20;
        // About one sample in 29 becomes a uniform 0..255 speckle; that extra draw happens only
        // here, so later samples shift along the sequence.
        if (next() % 29 == 0) v = int(next() % 256);  // speckles
        v = std::clamp(v, 0, 255);
        // Computed at both depths so 8-bit and 16-bit images from one seed consume the same draws;
        // the 16-bit value spreads v by 257 (255 maps to 65535) with jitter of -128..128, then
        // clamps.
        const int wide = std::clamp(v * 257 + int(next() % 257) - 128, 0, 65535);
        im.at(y, c, x) = uint16_t(depth == 2 ? wide : v);
      }
  return im;
}

uint64_t Hash(const Image& im) {
  // Each 16-bit sample is fed as two bytes, low then high, so 8-bit images still hash a zero high
  // byte.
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

// DefaultParams sets only channels 1 and 2, so the case's radius[0] and level[0] are what the
// first channel gets.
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
    // The case index also seeds the image, so every case filters its own input, and both tests
    // build identical inputs for a given case.
    const Image in = golden::TexturedImage(k.width, k.height, k.depth, 977u + uint32_t(index));
    const NoiseStageParams p = golden::CaseParams(k);
    Collector sink;
    ASSERT_EQ(RunImage(p, in, &sink), 0) << index;
    ASSERT_EQ(int(sink.rows.size()), k.height) << index;
    // On mismatch the message prints the actual hash in hex, the form kCases stores.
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
      // Open and every push run inside the scope, so the whole image goes through the scalar
      // level.
      ScopedCpuLevel level(kCpuScalar);
      ASSERT_EQ(RunImage(p, in, &scalar), 0) << index;
    }
    {
      ScopedCpuLevel level(kCpuAvx2);
      ASSERT_EQ(RunImage(p, in, &vector), 0) << index;
    }
    ASSERT_EQ(scalar.out.px.size(), vector.out.px.size()) << index;
    // ASSERT stops at the first differing sample, so one bad case reports a single line rather
    // than every sample.
    for (size_t i = 0; i < scalar.out.px.size(); ++i)
      ASSERT_EQ(scalar.out.px[i], vector.out.px[i]) << "case " << index << " sample " << i;
    ++index;
  }

  // Calls NoiseFilterRow directly at the largest radius, feeding values far outside what 8- or
  // 16-bit pixels produce.
  const int r = kNoiseMaxRadius, width = 45;
  NoiseRandom random;
  NoiseRandomSeed(&random, 5);
  NoiseMask mask;
  ASSERT_EQ(NoiseMaskBuild(kNoiseShapeSparseDisc, r, &random, mask), 0);
  // Each window row has r samples of padding on both sides, and rows[y] points past the left
  // padding, so x - r .. x + r stays inside for every x in 0..width-1.
  std::vector<std::vector<int32_t>> window(2 * r + 1, std::vector<int32_t>(width + 2 * r));
  uint32_t state = 11;
  const int32_t ends[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 0, -1};
  // Levels run from 0 to INT32_MAX, where v - level and v + level leave the int32 range for the
  // extreme samples.
  for (const int32_t level : {0, 1, 300, 1 << 20, INT32_MAX}) {
    for (auto& row : window)
      for (int32_t& v : row) {
        state = state * 1664525u + 1013904223u;
        // When the top 4 state bits are zero (about one in 16) the sample is one of the int32
        // ends; otherwise state >> 4 fits in 28 bits, so the value falls in -1000..999.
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
