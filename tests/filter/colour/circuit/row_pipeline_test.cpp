// The row pipeline: emission order with and without sharpening, the unsharp
// mask against a direct 5 x 5 computation, key channel and lightness spaces,
// circuits in the pipeline, layouts, depth conversion and bad parameters.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "filter/colour/circuit/circuit_internal.h"
#include "filter/colour/circuit/unsharp.h"
#include "platform/sys/cpu_level.h"
#include "tests/filter/colour/circuit/circuit_reference.h"

namespace {

// One callback invocation as seen by the sink: the row number the pipeline reported, the push
// count at that moment, and a copy of the row's samples.
struct Emitted {
  int row;
  // Copied from Sink::pushes when the callback runs; PushAll increments that count before each
  // push, so a value of k means the row came out during the k-th push, which shows how far
  // emission lags input.
  int pushesSoFar;
  std::vector<uint32_t> samples;  // as laid out in the output row
};

struct Sink {
  int pushes = 0;
  // Index into rows whose callback returns -6; the default -1 never matches because the first
  // stored index is 0.
  int failAt = -1;
  std::vector<Emitted> rows;
};

// Reads data16 when it is non-null and otherwise data8, taking width times channels samples in
// whatever layout the pipeline produced.
int Collect(void* user, const RowRecord* row) {
  auto* sink = static_cast<Sink*>(user);
  Emitted e{row->row, sink->pushes, {}};
  const size_t n = size_t(row->width) * size_t(row->channels);
  for (size_t i = 0; i < n; ++i) e.samples.push_back(row->data16 ? row->data16[i] : row->data8[i]);
  sink->rows.push_back(e);
  // rows.size() - 1 is the index of the entry just appended, so exactly the failAt-th emission
  // reports -6.
  return int(sink->rows.size()) - 1 == sink->failAt ? -6 : 0;
}

// Baseline parameters: input and output ranges span the full scale of the depth (255 or 65535), so
// no range mapping happens; planar output in identity order, three channels, space 1 and no key
// channel.
RowPipelineParams Params(Sink* sink, int width, int rows, int amount, int depth = 1) {
  RowPipelineParams p{};
  const int full = depth == 2 ? 65535 : 255;
  p.inLow = p.outLow = 0;
  p.inHigh = p.outHigh = full;
  p.sharpenAmount = amount;
  p.keyChannel = -1;
  p.width = width;
  p.rows = rows;
  p.inDepth = p.outDepth = depth;
  p.callback = Collect;
  p.callbackUser = sink;
  p.outPlanar = 1;
  p.outOrder = kCCOrderIdentity;
  p.channels = 3;
  p.space = 1;
  return p;
}

// Planar image: image[row][channel * width + x].
using Image = std::vector<std::vector<uint32_t>>;

// Converts each planar image row into an input row, planar or interleaved, and pushes it; stops at
// the first nonzero status and returns either the creation status or that push status.
int PushAll(const RowPipelineParams& p, const Image& image, Sink* sink, int planar = 1) {
  RowPipeline* pipe = nullptr;
  int status = RowPipelineCreate(&p, &pipe);
  if (status) return status;
  // A channel count of 0 in the parameters still pushes three-channel rows.
  const int channels = p.channels ? p.channels : 3;
  for (size_t y = 0; y < image.size() && status == 0; ++y) {
    // Both buffers are filled, but only the one that matches inDepth is handed over; the other
    // pointer stays null.
    std::vector<uint8_t> d8(image[y].size());
    std::vector<uint16_t> d16(image[y].size());
    for (int c = 0; c < channels; ++c)
      for (int x = 0; x < p.width; ++x) {
        const uint32_t v = image[y][size_t(c) * p.width + x];
        // With width 8, channel 1 at x = 2 goes to 10 when planar and to 2 * 3 + 1 = 7 when
        // interleaved.
        const size_t at = planar ? size_t(c) * p.width + x : size_t(x) * channels + c;
        d8[at] = uint8_t(v), d16[at] = uint16_t(v);
      }
    RowRecord r{p.width, channels, p.space ? p.space : 1, planar, kCCOrderIdentity,
                p.inDepth == 1 ? d8.data() : nullptr, p.inDepth == 2 ? d16.data() : nullptr, int32_t(y)};
    // Incremented before the push so callbacks fired inside this push see it counted.
    ++sink->pushes;
    status = RowPipelinePush(pipe, &r);
  }
  RowPipelineFree(pipe);
  return status;
}

Image Uniform(int rows, int width, uint32_t v) { return Image(size_t(rows), std::vector<uint32_t>(size_t(width) * 3, v)); }

std::vector<std::pair<int, int>> Order(const Sink& s) {
  std::vector<std::pair<int, int>> o;
  for (const auto& e : s.rows) o.push_back({e.row, e.pushesSoFar});
  return o;
}

// With 5 rows, rows 0 and 1 come out on their own pushes; row 2 waits until row 4 has arrived
// (push 5), and rows 3 and 4 are flushed by that last push. With 7 rows, row k from 2 to 4 comes
// out at push k + 3.
TEST(RowPipeline, EmitsRowsInOrderWithTheTwoRowDelay) {
  Sink five;
  ASSERT_EQ(PushAll(Params(&five, 8, 5, 6), Uniform(5, 8, 90), &five), 0);
  const std::vector<std::pair<int, int>> want5 = {{0, 1}, {1, 2}, {2, 5}, {3, 5}, {4, 5}};
  EXPECT_EQ(Order(five), want5);

  Sink seven;
  ASSERT_EQ(PushAll(Params(&seven, 8, 7, 6), Uniform(7, 8, 90), &seven), 0);
  const std::vector<std::pair<int, int>> want7 = {{0, 1}, {1, 2}, {2, 5}, {3, 6}, {4, 7}, {5, 7}, {6, 7}};
  EXPECT_EQ(Order(seven), want7);

  // Four rows, or amount 0: no sharpening, every row at once.
  for (auto [rows, amount] : {std::pair{4, 6}, std::pair{5, 0}}) {
    Sink s;
    RowPipeline* pipe = nullptr;
    RowPipelineParams p = Params(&s, 8, rows, amount);
    ASSERT_EQ(RowPipelineCreate(&p, &pipe), 0);
    // Mode 0 is the undelayed path; each row below must then be emitted during its own push.
    EXPECT_EQ(RowPipelineMode(pipe), 0);
    RowPipelineFree(pipe);
    ASSERT_EQ(PushAll(p, Uniform(rows, 8, 90), &s), 0);
    for (int y = 0; y < rows; ++y) EXPECT_EQ(Order(s)[size_t(y)], (std::pair{y, y + 1}));
  }
}

// Each 5 x 5 window mean equals q, so sharpening must return q exactly. For amount 6 at depth 1
// and q = 173: weight is 7864, (4325 * 7864 + 16384) >> 15 = 1038, and (4325 - 1038 + 9) / 19 =
// 173.
TEST(RowPipeline, UniformAreasStayUnchangedForEveryAmount) {
  for (int depth = 1; depth <= 2; ++depth)
    for (int amount = 1; amount <= 24; ++amount) {
      const uint32_t v = depth == 2 ? 51234 : 173;
      Sink s;
      ASSERT_EQ(PushAll(Params(&s, 9, 6, amount, depth), Uniform(6, 9, v), &s), 0);
      ASSERT_EQ(s.rows.size(), 6u);
      for (const auto& e : s.rows)
        for (uint32_t x : e.samples) ASSERT_EQ(x, v) << "amount " << amount << " depth " << depth;
    }
}

// Sharpened value straight from the 5 x 5 window with a real division.
int32_t Direct(const Image& img, int y, int c, int x, int width, int amount, int depth, int lo, int hi) {
  // Sums the 25 samples of one channel around (y, x); callers keep y and x at least two away from
  // every edge.
  int64_t s = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) s += img[size_t(y + dy)][size_t(c) * width + x + dx];
  const int64_t q = img[size_t(y)][size_t(c) * width + x];
  // Fixed-point bits: 15 for 8-bit samples, 22 for 16-bit. Adding 12 rounds amount / 25 to the
  // nearest step, and R is half a step for the shift.
  const int B = depth == 2 ? 22 : 15;
  const int64_t weight = ((int64_t(amount) << B) + 12) / 25;
  const int64_t R = int64_t(1) << (B - 1);
  const int64_t d = 25 - amount;
  // (s * weight) >> B approximates amount times the window mean, so this equals q + amount * (q -
  // mean) / (25 - amount), rounded by adding d / 2. Amount 24 therefore gives a gain of 24.
  int64_t v = (25 * q - ((s * weight + R) >> B) + d / 2) / d;
  return int32_t(v < lo ? lo : v > hi ? hi : v);
}

// Both builds of the unsharp loops (baseline and, where the processor has
// it, AVX2), on a narrow row and on one long enough for whole vectors.
TEST(RowPipeline, UnsharpMaskMatchesTheWindowFormula) {
  // A fixed seed makes any failure repeat.
  std::mt19937 rng(21);
  for (int wide = 0; wide <= 1; ++wide)
  for (int width : {23, 301})
  for (int depth = 1; depth <= 2; ++depth)
    for (int amount : {1, 6, 13, 24}) {
      SCOPED_TRACE(testing::Message() << "wide " << wide << " width " << width);
      // wide 0 pins the scalar level; wide 1 takes whatever level the processor supports, for the
      // rest of this iteration.
      ScopedCpuLevel level(wide == 1 ? CpuLevelSupported() : kCpuScalar);
      // Nine rows leave five rows (2 to 6) with a full window.
      const int rows = 9, full = depth == 2 ? 65535 : 255;
      Image img(rows, std::vector<uint32_t>(size_t(width) * 3));
      for (auto& row : img)
        for (auto& v : row) v = rng() % uint32_t(full + 1);
      Sink s;
      RowPipelineParams p = Params(&s, width, rows, amount, depth);
      // At depth 1 these are 31 and 224. Border samples are expected unchanged even outside these
      // bounds, so only sharpened samples are clamped.
      p.outLow = full / 8, p.outHigh = full - full / 8;  // clamp bounds
      p.inLow = p.outLow, p.inHigh = p.outHigh;
      ASSERT_EQ(PushAll(p, img, &s), 0);
      ASSERT_EQ(s.rows.size(), size_t(rows));
      for (const auto& e : s.rows)
        for (int c = 0; c < 3; ++c)
          for (int x = 0; x < width; ++x) {
            const uint32_t got = e.samples[size_t(c) * width + x];
            // Only pixels whose whole 5 x 5 window lies inside the image are sharpened; the
            // two-pixel frame passes through as pushed.
            const bool sharpened = e.row >= 2 && e.row < rows - 2 && x >= 2 && x < width - 2;
            const uint32_t want = sharpened ? uint32_t(Direct(img, e.row, c, x, width, amount, depth, p.outLow, p.outHigh))
                                            : img[size_t(e.row)][size_t(c) * width + x];
            ASSERT_EQ(got, want) << "row " << e.row << " c " << c << " x " << x << " amount " << amount;
          }
    }
  // The reciprocal division is exact over the whole numerator range.
  for (int amount = 1; amount <= 24; ++amount)
    for (int depth = 1; depth <= 2; ++depth) {
      const UnsharpParams u = UnsharpSetup(amount, depth, 0, 65535, -1);
      const int32_t full = depth == 2 ? 65535 : 255;
      // At 16 bits, steps of 257 give the 256 values 0, 257, ..., 65535.
      for (int32_t q = 0; q <= full; q += depth == 2 ? 257 : 1)
        for (int32_t s : {0, 25 * full, 24 * q, 25 * q, int32_t(rng() % uint32_t(25 * full + 1))}) {
          // The product is formed in 64 bits because 25 * 65535 times a 22-bit weight overflows 32
          // bits.
          const int64_t mean = int64_t((uint64_t(s) * u.weight + u.round) >> u.shift);
          ASSERT_EQ(UnsharpSample(u, q, s), int32_t((25 * int64_t(q) - mean + u.divisor / 2) / u.divisor));
        }
    }
}

TEST(RowPipeline, AmountTwentyFourGivesGainTwentyFour) {
  const int width = 9, rows = 5;
  Image img = Uniform(rows, width, 100);
  // Channel 0 at x = 4 of the middle row, so its window is entirely inside the image.
  img[2][4] = 103;  // a small bump on channel 0
  Sink s;
  ASSERT_EQ(PushAll(Params(&s, width, rows, 24), img, &s), 0);
  const auto& centre = s.rows[2];
  ASSERT_EQ(centre.row, 2);
  // q - mean = 3 - 3/25 = 2.88; 24 times that is 69.12 above q.
  EXPECT_EQ(centre.samples[4], 172u);
  // At x = 3 the window still holds the bump: q = 100, mean = 100.12, and 100 - 24 * 0.12 = 97.12,
  // which rounds to 97.
  EXPECT_EQ(centre.samples[3], 97u);  // neighbours pushed down by 24 x 0.12
  EXPECT_EQ(centre.samples[width + 4], 100u);  // other channels untouched
  // The mean becomes 101.6, and 140 + 24 * 38.4 is far above 255, so the result is clamped to
  // outHigh.
  img[2][4] = 140;  // far beyond the range: clamped
  Sink c;
  ASSERT_EQ(PushAll(Params(&c, width, rows, 24), img, &c), 0);
  EXPECT_EQ(c.rows[2].samples[4], 255u);
}

TEST(RowPipeline, KeyChannelAndLightnessSpaces) {
  const int width = 7, rows = 5;
  Image img = Uniform(rows, width, 100);
  img[2][3] = 110;            // channel 0 bump
  img[2][width * 2 + 3] = 50;  // channel 2 edge at the same pixel
  Sink key;
  RowPipelineParams p = Params(&key, width, rows, 12);
  p.keyChannel = 0;
  ASSERT_EQ(PushAll(p, img, &key), 0);
  // For amount 12: weight 15729, mean term (2510 * 15729 + 16384) >> 15 = 1205, (2750 - 1205 + 6)
  // / 13 = 119, so corr = 9.
  const int32_t corr = Direct(img, 2, 0, 3, width, 12, 1, 0, 255) - 110;
  EXPECT_EQ(key.rows[2].samples[3], uint32_t(110 + corr));
  // With a key channel, channel 0's correction is added to every channel at that pixel: 100 + 9 =
  // 109 and 50 + 9 = 59.
  EXPECT_EQ(key.rows[2].samples[width + 3], uint32_t(100 + corr));
  EXPECT_EQ(key.rows[2].samples[2 * width + 3], uint32_t(50 + corr));

  Sink lab;
  p = Params(&lab, width, rows, 12);
  p.space = 7;
  ASSERT_EQ(PushAll(p, img, &lab), 0);
  // In space 7 channel 0 gets the same 119, while the other channels keep their input.
  EXPECT_EQ(lab.rows[2].samples[3], uint32_t(110 + corr));
  EXPECT_EQ(lab.rows[2].samples[2 * width + 3], 50u);  // only lightness is sharpened
}

TEST(RowPipeline, CircuitModesLayoutsAndDepths) {
  std::mt19937 rng(31);
  RefCircuit r = RandomCircuit(rng, 3, 3, 1, 2, 1, 1, false);
  ColorCircuit* raw = nullptr;
  ASSERT_EQ(BuildCircuit(r, 1, 1, &raw), 0);
  CircuitPtr cc(raw);
  // The built circuit is written into this memory block, and the pipeline reads it back through
  // circuitSpec.
  std::vector<uint8_t> block(300000);
  FileSpec spec;
  ASSERT_EQ(FileSpecSetMemory(&spec, block.data(), block.size(), 0), 0);
  ASSERT_EQ(CCWriteFile(raw, &spec), 0);

  const int width = 11, rows = 6;
  Image img(rows, std::vector<uint32_t>(size_t(width) * 3));
  for (auto& row : img)
    for (auto& v : row) v = rng() % 65536;
  // Mode 1, 16 bits in and out, interleaved output in B, G, R order.
  Sink s;
  RowPipelineParams p = Params(&s, width, rows, 0, 2);
  p.circuitSpec = &spec;
  p.outPlanar = 0;
  // Two-bit fields per output position; channel c is then expected at interleaved position 2 - c,
  // as checked below.
  p.outOrder = 2 | 1 << 2 | 0 << 4;
  p.channels = 0;
  ASSERT_EQ(PushAll(p, img, &s, 0), 0);
  // The reference circuit is switched to 16 bits in and out, matching the pipeline, before it is
  // evaluated.
  r.inDepth = r.outDepth = 2;
  for (int k = 0; k < 3; ++k) r.outHigh[k] = 65535;
  for (const auto& e : s.rows)
    for (int x = 0; x < width; ++x) {
      uint32_t px[3], want[3];
      for (int c = 0; c < 3; ++c) px[c] = img[size_t(e.row)][size_t(c) * width + x];
      RefEvaluate(r, px, want);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(e.samples[size_t(x) * 3 + (2 - c)], want[c]);
    }

  // Placement picks the mode; a space of 7 sends automatic placement before.
  struct ModeCase {
    // Amount 0 with a circuit yields mode 1; with sharpening, placement 1 yields mode 4 and
    // placements 0 and 2 yield mode 3.
    int amount, placement, want;
  } modes[] = {{0, 0, 1}, {5, 0, 3}, {5, 1, 4}, {5, 2, 3}};
  for (const ModeCase& m : modes) {
    Sink t;
    RowPipelineParams q = Params(&t, width, rows, m.amount, 1);
    q.circuitSpec = &spec;
    q.placement = m.placement;
    q.channels = 0;
    RowPipeline* pipe = nullptr;
    ASSERT_EQ(RowPipelineCreate(&q, &pipe), 0);
    EXPECT_EQ(RowPipelineMode(pipe), m.want);
    RowPipelineFree(pipe);
    // Every mode must still deliver all rows.
    ASSERT_EQ(PushAll(q, Uniform(rows, width, 77), &t), 0);
    EXPECT_EQ(t.rows.size(), size_t(rows));
  }

  // Mode 0, 16 bits to 8 through the depth table.
  Sink d;
  // One row of four pixels in three planes. The expected values match rounding v * 255 / 65535 to
  // nearest: 128 gives 0, 129 gives 1, 32767 gives 127, 32768 gives 128.
  RowPipelineParams q = Params(&d, 4, 1, 0, 2);
  q.outDepth = 1;
  // Lowered to the 8-bit full scale; outHigh 70000 is among the rejected edits below.
  q.outHigh = 255;
  Image one(1, std::vector<uint32_t>{0, 128, 129, 65535, 32767, 32768, 257, 258, 1, 2, 3, 65534});
  ASSERT_EQ(PushAll(q, one, &d), 0);
  const uint32_t want[] = {0, 0, 1, 255, 127, 128, 1, 1, 0, 0, 0, 255};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(d.rows[0].samples[size_t(i)], want[i]) << i;
}

TEST(RowPipeline, RefusesBadParametersRowsAndStopsOnCallbackStatus) {
  Sink s;
  const RowPipelineParams good = Params(&s, 8, 6, 6);
  auto create = [](RowPipelineParams p) {
    RowPipeline* pipe = nullptr;
    int status = RowPipelineCreate(&p, &pipe);
    RowPipelineFree(pipe);
    return status;
  };
  EXPECT_EQ(create(good), 0);
  // Each edit alone must make creation fail with -1: amounts outside 0 to 24, key channel 3 or 4
  // with three channels, zero size, no callback, and out-of-range flags, depths, orders, channel
  // count or outHigh.
  std::vector<void (*)(RowPipelineParams&)> edits = {
      [](RowPipelineParams& p) { p.sharpenAmount = 25; }, [](RowPipelineParams& p) { p.sharpenAmount = -1; },
      [](RowPipelineParams& p) { p.keyChannel = 4; },     [](RowPipelineParams& p) { p.keyChannel = 3; },
      [](RowPipelineParams& p) { p.width = 0; },          [](RowPipelineParams& p) { p.rows = 0; },
      [](RowPipelineParams& p) { p.callback = nullptr; }, [](RowPipelineParams& p) { p.outPlanar = 2; },
      [](RowPipelineParams& p) { p.placement = 3; },      [](RowPipelineParams& p) { p.inDepth = 3; },
      [](RowPipelineParams& p) { p.outDepth = 0; },       [](RowPipelineParams& p) { p.outOrder = 0; },
      [](RowPipelineParams& p) { p.outOrder = 3 | 1 << 2 | 0 << 4; },  // position 3 of three
      [](RowPipelineParams& p) { p.channels = 2; },       [](RowPipelineParams& p) { p.outHigh = 70000; },
  };
  for (size_t i = 0; i < edits.size(); ++i) {
    RowPipelineParams p = good;
    edits[i](p);
    EXPECT_EQ(create(p), -1) << "edit " << i;
  }
  // 200 bytes that are not a written circuit; creation must report -8 rather than -1.
  std::vector<uint8_t> junk(200, 7);
  FileSpec spec;
  ASSERT_EQ(FileSpecSetMemory(&spec, junk.data(), junk.size(), junk.size()), 0);
  RowPipelineParams p = good;
  p.circuitSpec = &spec;
  EXPECT_EQ(create(p), -8);

  RowPipeline* pipe = nullptr;
  ASSERT_EQ(RowPipelineCreate(&good, &pipe), 0);
  std::vector<uint8_t> row(8 * 3, 9);
  RowRecord r{8, 3, 1, 1, kCCOrderIdentity, row.data(), nullptr, 0};
  RowRecord wrongWidth = r, wrongSpace = r, wrongDepth = r;
  // Each copy breaks one match with the pipeline: width 9 against 8, space 7 against 1, and no
  // 8-bit data at depth 1.
  wrongWidth.width = 9, wrongSpace.space = 7, wrongDepth.data8 = nullptr;
  EXPECT_EQ(RowPipelinePush(pipe, &wrongWidth), -1);
  EXPECT_EQ(RowPipelinePush(pipe, &wrongSpace), -1);
  EXPECT_EQ(RowPipelinePush(pipe, &wrongDepth), -1);
  // s is the callback user of good, so this changes the live pipeline. With amount 6, rows 0 and 1
  // come out on their own pushes, so the second push hits index 1.
  s.failAt = 1;
  EXPECT_EQ(RowPipelinePush(pipe, &r), 0);
  EXPECT_EQ(RowPipelinePush(pipe, &r), -6);  // the callback's status comes back
  RowPipelineFree(pipe);
}

}  // namespace
