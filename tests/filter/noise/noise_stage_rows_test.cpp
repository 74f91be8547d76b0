// The noise stage's rows: the delay with its edges checked against a plain
// clamped-coordinate reference, the checks that refuse bad parameters before
// allocating, failures that stop a push, and the stage in front of the row
// pipeline.
#include "filter/noise/noise_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "filter/base/guarded_alloc.h"
#include "filter/colour/circuit/circuit.h"
#include "tests/filter/noise/noise_stage_fixture.h"

using namespace noisetest;

namespace {

// ---- rows: delay, edges, flush ----------------------------------------------------------------

// The filter written the slow way: coordinates clamped into the image
// instead of a ring with replicated edges.
Image Reference(const Image& in, const NoiseStageParams& p) {
  // The reference always works in YUV, matching the yuv = 1 that DefaultParams sets and this test
  // keeps.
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
  // Clamping both coordinates makes a neighbour above row 0 read row 0 and one left of column 0
  // read column 0, which is what replicated ring edges must reproduce.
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
        // Channel 0 keeps DefaultParams' radius 0 and level 0, so its only candidate is the centre
        // and it passes through unchanged.
        const int rad = p.radius[c];
        const int32_t v = value(c, r, x);
        // The tolerance scales the level per sample unit: level 40 gives 40 * 16384 = 655360 at
        // depth 1 and 655360 * 257 = 168427520 at depth 2, kept in 64 bits.
        const int64_t t = int64_t(p.level[c]) * 16384 * (p.depth == 2 ? 257 : 1);
        std::vector<int32_t> vals;
        for (int dy = -rad; dy <= rad; ++dy)
          for (int dx = -rad; dx <= rad; ++dx) {
            // Only the disc shape is modelled, which is why the test sets kNoiseShapeDisc; radius
            // 0 leaves just the centre.
            if (dx * dx + dy * dy > rad * rad) continue;  // the disc
            const int32_t u = value(c, r + dy, x + dx);
            // The centre always passes (u equals v), so vals is never empty and the indexing below
            // is in range.
            if (u >= v - t && u <= v + t) vals.push_back(u);
          }
        std::sort(vals.begin(), vals.end());
        // Two survivors are averaged, rounding down, with the sum in 64 bits so two large values
        // cannot overflow; otherwise the middle is taken, the upper middle for even counts (four
        // values give index 2).
        f[c] = vals.size() == 2 ? int32_t((int64_t(vals[0]) + vals[1]) >> 1) : vals[vals.size() / 2];
      }
      int32_t rgb[3];
      NoiseYuvToRgb(f, maxValue, rgb);
      for (int c = 0; c < 3; ++c) out.at(r, c, x) = uint16_t(rgb[c]);
    }
  return out;
}

// Cases cover a single row, a single column, radii larger than the image (5x3 with radius 8) and
// radius 0 on channel 2, where edge handling is easiest to get wrong.
TEST_F(NoiseStageTest, RowsMatchTheClampedReferenceAtEveryHeight) {
  struct Case {
    int width, height, r1, r2, depth;
  } cases[] = {
      {13, 9, 5, 3, 1}, {7, 1, 4, 2, 1}, {5, 3, 8, 1, 1}, {17, 12, 2, 6, 2}, {9, 20, 3, 3, 1}, {1, 6, 2, 0, 1},
  };
  for (const Case& c : cases) {
    // The seed comes from the dimensions, so each case has its own data and reruns reproduce it.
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
      // Rows must reach the sink in order, once each, as well as with the right samples.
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

// After push r the stage has delivered max(0, r + 1 - R) rows, and the last push flushes the rest:
// with h = 10 and R = 8, pushes 0..6 deliver nothing, push 7 gives 0 rows, push 8 gives 1, push 9
// gives all 10.
TEST_F(NoiseStageTest, RowsComeOutOnceInOrderLateByTheLargestRadius) {
  const int heights[] = {1, 3, 10, 16, 17, 40};
  const int radii[][2] = {{0, 0}, {8, 4}, {3, 16}};
  for (int h : heights)
    for (const auto& rad : radii) {
      NoiseStageParams p = DefaultParams(6, h, 1);
      p.radius[1] = rad[0];
      p.radius[2] = rad[1];
      // Channel 0 keeps radius 0, so the delay comes from the larger chroma radius.
      const int R = std::max(rad[0], rad[1]);
      Counter counter;
      p.callback = Count;
      p.callbackUser = &counter;
      NoiseStage* stage = nullptr;
      ASSERT_EQ(NoiseStageOpen(&p, &stage), 0);
      // 18 bytes hold one 6-pixel, 3-channel planar row.
      std::vector<uint8_t> buf(18, 100);
      // The same record, with row field 0, is pushed every time, yet rows arrive numbered 0..h-1:
      // delivered indices come from the stage's own count.
      RowRecord rec{6, 3, kCCSpaceRgb, 1, kCCOrderIdentity, buf.data(), nullptr, 0};
      for (int r = 0; r < h; ++r) {
        ASSERT_EQ(NoiseStagePush(stage, &rec), 0);
        const int expected = r == h - 1 ? h : std::max(0, r + 1 - R);
        ASSERT_EQ(int(counter.rows.size()), expected) << "h " << h << " R " << R << " after row " << r;
      }
      for (int r = 0; r < h; ++r) EXPECT_EQ(counter.rows[size_t(r)], r);
      // Once all h rows are in, a further push is refused with -1 and delivers nothing.
      EXPECT_EQ(NoiseStagePush(stage, &rec), -1) << "a row after the last";
      EXPECT_EQ(int(counter.rows.size()), h);
      NoiseStageClose(stage);
    }
}

// The sparse-disc shape uses a random mask, so this checks that two fresh stages with equal
// settings still agree.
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
  // Counters are compared across all refusals together, so an open that allocated and then freed
  // still shows up.
  const GuardedCounters before = GuardedGetCounters();
  for (const Case& c : cases) {
    NoiseStageParams p = DefaultParams(10, 10, 1);
    c.apply(p);
    // The out-pointer is preset to a non-null value so the test sees that a refused open writes
    // nullptr rather than leaving it alone.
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
  // -9 marks parameters that pass validation but name a model the stage does not filter, as
  // distinct from -1.
  EXPECT_EQ(NoiseStageOpen(&p, &stage), -9);
  p = DefaultParams(10, 10, 1);
  p.model = kCCSpaceLightness;
  EXPECT_EQ(NoiseStageOpen(&p, &stage), -9);
  // These refusals allocate nothing either.
  EXPECT_EQ(GuardedGetCounters().serial, before.serial);

  // Sparse-disc limits do not bind the other shapes; radius 0 is allowed.
  p = DefaultParams(10, 10, 1);
  p.shape = kNoiseShapeDisc;
  p.radius[1] = 1;
  p.radius[2] = 0;
  ASSERT_EQ(NoiseStageOpen(&p, &stage), 0);
  NoiseStageClose(stage);
}

// At the widest allowed row, depth 2 and radius 16, the window needs more than the allocator
// grants; the open must return -3, leave stage null, and the fixture's TearDown confirms no block
// survives.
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
  // With radius 3 the first row comes out at the fourth push (3 + 1 - 3 = 1).
  p.radius[1] = 3;
  p.radius[2] = 3;
  Collector sink;
  sink.out = MakeImage(4, 6);
  // Collect returns -6 for row 1 before recording it, so only row 0 reaches sink.rows.
  sink.failAt = 1;
  p.callbackUser = &sink;
  NoiseStage* stage = nullptr;
  ASSERT_EQ(NoiseStageOpen(&p, &stage), 0);
  std::vector<uint8_t> buf(12, 50);
  std::vector<uint16_t> buf16(12, 50);
  RowRecord good{4, 3, kCCSpaceRgb, 1, kCCOrderIdentity, buf.data(), nullptr, 0};
  // Each misfit differs from good in one field: width 5 instead of 4, 16-bit data for a depth-1
  // stage, and interleaved input, which the stage refuses.
  RowRecord wrongWidth = good, wrongDepth = good, interleaved = good;
  wrongWidth.width = 5;
  wrongDepth.data8 = nullptr;
  wrongDepth.data16 = buf16.data();
  interleaved.planar = 0;
  // Refused rows are not counted, which is why row 0 still appears only at the fourth good push.
  EXPECT_EQ(NoiseStagePush(stage, &wrongWidth), -1);
  EXPECT_EQ(NoiseStagePush(stage, &wrongDepth), -1);
  EXPECT_EQ(NoiseStagePush(stage, &interleaved), -1);
  EXPECT_EQ(NoiseStagePush(stage, nullptr), -1);
  EXPECT_EQ(NoiseStagePush(nullptr, &good), -1);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(NoiseStagePush(stage, &good), 0);  // row 0 out at the fourth push
  // The callback's status is passed back from the push unchanged.
  EXPECT_EQ(NoiseStagePush(stage, &good), -6);                             // row 1 refused
  EXPECT_EQ(NoiseStagePush(stage, &good), -6) << "a failed stage stays failed";
  EXPECT_EQ(sink.rows, std::vector<int>{0});
  NoiseStageClose(stage);
  // Close accepts a null stage.
  NoiseStageClose(nullptr);
}

// ---- in front of the row pipeline -------------------------------------------------------------

int ToPipeline(void* user, const RowRecord* row) { return RowPipelinePush(static_cast<RowPipeline*>(user), row); }

// Output through the stage and then the pipeline must equal the stage's direct output, with both
// pipeline ranges at 0..65535 and both depths at 2.
TEST_F(NoiseStageTest, FeedsTheRowPipelineRowByRow) {
  const Image in = NoisyImage(12, 9, 65535, 3);
  NoiseStageParams p = DefaultParams(in.width, in.height, 2);
  Collector direct;
  ASSERT_EQ(RunImage(p, in, &direct), 0);

  Collector sink;
  // RunImage is not used on this path, so the sink is prepared by hand.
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
    // Unlike the counting test, each record carries its own row index r.
    RowRecord rec{in.width, 3, kCCSpaceRgb, 1, kCCOrderIdentity, nullptr, row.data(), r};
    ASSERT_EQ(NoiseStagePush(stage, &rec), 0) << r;
  }
  // The stage is closed before the pipeline is freed, since the stage's callbackUser points at the
  // pipeline.
  NoiseStageClose(stage);
  RowPipelineFree(pipeline);
  // Every row made it through both stages.
  ASSERT_EQ(int(sink.rows.size()), in.height);
  EXPECT_EQ(sink.out.px, direct.out.px);
}

}  // namespace
