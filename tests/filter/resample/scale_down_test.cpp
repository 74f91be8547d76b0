// IPScaleImageDown2 as callers use it: rejected requests, plain copies when
// nothing needs reducing, a small case worked out by hand, flat images that
// must stay flat, reduction in place, and the memory held whatever the
// image height.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "filter/base/guarded_alloc.h"
#include "filter/resample/resample.h"
#include "test_images.h"

namespace {

// Every sample is set to value, so any weighting whose weights sum to the full weight must give
// value back.
PlanarImage Flat(int width, int height, int channels, int value) {
  return PlanarImage{width, height, channels, std::vector<int>(size_t(width) * height * channels, value)};
}

// A non-flat pattern that differs per channel and wraps at maxValue + 1, so swapped channels, rows
// or columns show up. At (1, 1), channel 0 holds 138.
PlanarImage Pattern(int width, int height, int channels, int maxValue) {
  PlanarImage im = Flat(width, height, channels, 0);
  for (int c = 0; c < channels; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) im(c, x, y) = (x * 37 + y * 101 + c * 53) % (maxValue + 1);
  return im;
}

// Each case spoils one field of otherwise valid views. A refusal must leave w at -5 and both
// destination boxes still filled with 7.
TEST(ScaleDown, RejectsBadRequestsAndLeavesTheDestinationAlone) {
  auto src = MakeInterleaved<uint8_t>(Pattern(40, 30, 3, 255));
  auto src16 = MakeInterleaved<uint16_t>(Pattern(40, 30, 3, 65535));
  struct Case {
    const char* what;
    void (*spoil)(IPImage& src, IPImage& dst);
    bool wordSource;
  };
  // In the last case a 40x2 source is put in a 10-wide box. tw = 400 exceeds the width, so the
  // width limits and the height becomes (10*2 + 20) / 40 = 1, a single output row.
  const Case cases[] = {
      {"destination width 1", [](IPImage&, IPImage& d) { d.width = 1; }, false},
      {"destination height 1", [](IPImage&, IPImage& d) { d.height = 1; }, false},
      {"destination depth 3", [](IPImage&, IPImage& d) { d.depth = 3; }, false},
      {"16-bit destination, 8-bit source", [](IPImage&, IPImage& d) { d.depth = 2; }, false},
      {"8-bit destination, 16-bit source", [](IPImage&, IPImage& d) { d.depth = 1; }, true},
      {"channel counts differ", [](IPImage& s, IPImage&) { s.channels = 4; s.planes[3] = s.planes[0]; }, false},
      {"colour types differ", [](IPImage&, IPImage& d) { d.colorType = 4; }, false},
      {"two channels", [](IPImage& s, IPImage& d) { s.channels = d.channels = 2; }, false},
      {"missing source plane", [](IPImage& s, IPImage&) { s.planes[1] = nullptr; }, false},
      {"missing destination plane", [](IPImage&, IPImage& d) { d.planes[2] = nullptr; }, false},
      {"one-pixel-wide source", [](IPImage& s, IPImage&) { s.width = 1; }, false},
      {"empty source", [](IPImage& s, IPImage&) { s.height = 0; }, false},
      {"source too large", [](IPImage& s, IPImage&) { s.width = kReduceMaxSide + 1; }, false},
      {"fitted height rounds to 1", [](IPImage& s, IPImage& d) { s.height = 2; d.width = 10; }, false},
  };
  for (const Case& c : cases) {
    auto dst = MakePlanarBox<uint8_t>(3, 20, 20, 7);
    auto dst16 = MakePlanarBox<uint16_t>(3, 20, 20, 7);
    // wordSource selects the 16-bit source and box, which the case pairing a 16-bit source with an
    // 8-bit destination needs.
    IPImage s = c.wordSource ? src16.view : src.view;
    IPImage d = c.wordSource ? dst16.view : dst.view;
    c.spoil(s, d);
    int w = -5, h = -5;
    EXPECT_EQ(IPScaleImageDown2(&s, &d, &w, &h), kErrParam) << c.what;
    EXPECT_EQ(w, -5) << c.what;
    for (const auto& plane : dst.planes)
      for (uint8_t v : plane) ASSERT_EQ(v, 7) << c.what;
    for (const auto& plane : dst16.planes)
      for (uint16_t v : plane) ASSERT_EQ(v, 7) << c.what;
  }
  auto dst = MakePlanarBox<uint8_t>(3, 20, 20, 7);
  int w = 0, h = 0;
  // Each null argument is refused on its own.
  EXPECT_EQ(IPScaleImageDown2(nullptr, &dst.view, &w, &h), kErrParam);
  EXPECT_EQ(IPScaleImageDown2(&src.view, nullptr, &w, &h), kErrParam);
  EXPECT_EQ(IPScaleImageDown2(&src.view, &dst.view, nullptr, &h), kErrParam);
  EXPECT_EQ(IPScaleImageDown2(&src.view, &dst.view, &w, nullptr), kErrParam);
}

// Three ways of already fitting are covered: smaller on both axes, a fitted width that reaches the
// source's, and an exact fit. Each must come back sample for sample at both depths.
TEST(ScaleDown, CopiesUnchangedWhenTheImageAlreadyFits) {
  struct Case {
    int srcW, srcH, boxW, boxH;
  };
  const Case cases[] = {{200, 100, 600, 600}, {300, 200, 300, 250}, {64, 48, 64, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " into " << c.boxW << "x" << c.boxH);
    const PlanarImage im8 = Pattern(c.srcW, c.srcH, 3, 255);
    auto src8 = MakeInterleaved<uint8_t>(im8);
    auto dst8 = MakePlanarBox<uint8_t>(3, c.boxW, c.boxH, 0);
    int w = 0, h = 0;
    ASSERT_EQ(IPScaleImageDown2(&src8.view, &dst8.view, &w, &h), kOk);
    EXPECT_EQ(w, c.srcW);
    EXPECT_EQ(h, c.srcH);
    EXPECT_EQ(ReadBack(dst8.view, w, h).at, im8.at);

    const PlanarImage im16 = Pattern(c.srcW, c.srcH, 3, 65535);
    auto src16 = MakeInterleaved<uint16_t>(im16);
    auto dst16 = MakePlanarBox<uint16_t>(3, c.boxW, c.boxH, 0);
    ASSERT_EQ(IPScaleImageDown2(&src16.view, &dst16.view, &w, &h), kOk);
    EXPECT_EQ(ReadBack(dst16.view, w, h).at, im16.at);
  }
}

// A source one pixel wider than the box whose height already fits: the
// result must stay inside a destination sized exactly to the box. The scale
// is 1.0 then, so the box takes the source's left columns unchanged.
TEST(ScaleDown, NeverWritesOutsideAnExactlySizedBox) {
  // For 1001x3 into 1000x3 the horizontal step exceeds 1.0 but the vertical one is exactly 1.0.
  // The smaller step wins, so the box is filled with the source's top-left pixels.
  for (bool wide : {true, false}) {
    const PlanarImage im = wide ? Pattern(1001, 3, 3, 255) : Pattern(3, 1001, 3, 255);
    const int boxW = wide ? 1000 : 3, boxH = wide ? 3 : 1000;
    auto src = MakeInterleaved<uint8_t>(im);
    // Each plane holds exactly boxW * boxH samples, so the destination has no slack past the box.
    std::vector<std::vector<uint8_t>> planes(3, std::vector<uint8_t>(size_t(boxW) * boxH, 0));
    IPImage box{3, 3, 1, boxW, boxH, 1, boxW, {planes[0].data(), planes[1].data(), planes[2].data()}};
    int w = 0, h = 0;
    ASSERT_EQ(IPScaleImageDown2(&src.view, &box, &w, &h), kOk);
    EXPECT_EQ(w, boxW);
    EXPECT_EQ(h, boxH);
    const PlanarImage got = ReadBack(box, w, h);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(got(c, x, y), im(c, x, y)) << x << "," << y;
  }
}

// 5 x 5 into 3 x 3 halves exactly: taps 1/4, 1/2, 1/4, and the edges repeat
// the border pixel, so a linear ramp stays linear with its ends pulled in by
// a quarter pixel.
TEST(ScaleDown, HalvingALinearRampMatchesTheHandResult) {
  // Scale 1 runs the 8-bit path and scale 100 the 16-bit one. The largest sample, 100 * (64 + 160)
  // = 22400, fits a word, so the same hand results times 100 must come out.
  for (int scale : {1, 100}) {
    PlanarImage ramp = Flat(5, 5, 1, 0);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) ramp(0, x, y) = scale * (16 * x + 40 * y);
    // Top-left worked out: horizontally 3/4 of x=0 plus 1/4 of x=1 gives 4, and vertically 3/4 of
    // row 0 plus 1/4 of row 1 gives 10, so 14. Top-right: 3/4 of 64 plus 1/4 of 48, plus 10, gives
    // 70. The centre, 112, is the source's (2, 2) unchanged.
    const std::vector<int> expected = {14, 42, 70, 84, 112, 140, 154, 182, 210};
    int w = 0, h = 0;
    PlanarImage got;
    if (scale == 1) {
      auto src = MakeInterleaved<uint8_t>(ramp);
      auto dst = MakePlanarBox<uint8_t>(1, 3, 3, 0);
      ASSERT_EQ(IPScaleImageDown2(&src.view, &dst.view, &w, &h), kOk);
      got = ReadBack(dst.view, w, h);
    } else {
      auto src = MakeInterleaved<uint16_t>(ramp);
      auto dst = MakePlanarBox<uint16_t>(1, 3, 3, 0);
      ASSERT_EQ(IPScaleImageDown2(&src.view, &dst.view, &w, &h), kOk);
      got = ReadBack(dst.view, w, h);
    }
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 3);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got.at[i], scale * expected[i]) << "scale " << scale << " at " << i;
  }
}

// Weights that sum to the full weight must return a flat image as the same value. The cases cover
// values 1, 255, 32768 and 65535, one, three and four channels, and boxes down to 2x2.
TEST(ScaleDown, AFlatImageStaysFlat) {
  struct Case {
    int srcW, srcH, boxW, boxH, channels, value;
    bool words;
  };
  const Case cases[] = {
      {3000, 2000, 600, 600, 3, 200, false}, {997, 331, 250, 250, 3, 1, false}, {640, 480, 7, 7, 1, 255, false},
      {100, 37, 98, 98, 4, 137, false},      {331, 997, 250, 250, 3, 65535, true}, {640, 480, 3, 2, 3, 32768, true},
      {100, 37, 98, 98, 3, 12345, true},     {512, 512, 2, 2, 3, 65535, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " into " << c.boxW << "x" << c.boxH << " value "
                                    << c.value);
    const PlanarImage flat = Flat(c.srcW, c.srcH, c.channels, c.value);
    int expectW = 0, expectH = 0;
    ASSERT_EQ(IPReducedSize(c.srcW, c.srcH, c.boxW, c.boxH, &expectW, &expectH), kOk);
    int w = 0, h = 0;
    PlanarImage got;
    if (c.words) {
      auto buf = MakeInterleaved<uint16_t>(flat);
      // The box shares the source's buffer, so the reduction runs in place.
      IPImage box = buf.view;
      box.width = c.boxW;
      box.height = c.boxH;
      ASSERT_EQ(IPScaleImageDown2(&buf.view, &box, &w, &h), kOk);
      got = ReadBack(buf.view, w, h);
    } else {
      auto buf = MakeInterleaved<uint8_t>(flat);
      IPImage box = buf.view;
      box.width = c.boxW;
      box.height = c.boxH;
      ASSERT_EQ(IPScaleImageDown2(&buf.view, &box, &w, &h), kOk);
      got = ReadBack(buf.view, w, h);
    }
    EXPECT_EQ(w, expectW);
    EXPECT_EQ(h, expectH);
    // Every case really reduces, so the plain-copy path is not what is checked here.
    EXPECT_LT(w, c.srcW);
    EXPECT_EQ(got.at, std::vector<int>(size_t(w) * h * c.channels, c.value));
  }
}

TEST(ScaleDown, InPlaceGivesTheSameResultAsASeparateBuffer) {
  const PlanarImage photo = LoadTestPhoto("coffee.png");
  ASSERT_EQ(photo.width, 600);
  // 599 is one less than the photo's width, so that axis is barely reduced; 3x3 reduces it to a
  // few pixels.
  const int boxes[][2] = {{250, 250}, {599, 399}, {3, 3}};
  for (bool words : {false, true}) {
    const PlanarImage image = words ? WidenTo16Bits(photo) : photo;
    for (const auto& box : boxes) {
      SCOPED_TRACE(testing::Message() << (words ? "16" : "8") << "-bit into " << box[0] << "x" << box[1]);
      int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
      PlanarImage separate, inPlace;
      if (words) {
        auto src = MakeInterleaved<uint16_t>(image);
        auto dst = MakePlanarBox<uint16_t>(3, box[0], box[1], 0);
        ASSERT_EQ(IPScaleImageDown2(&src.view, &dst.view, &w1, &h1), kOk);
        separate = ReadBack(dst.view, w1, h1);
        // The same source view is now reduced into itself through a view with the box's size.
        IPImage same = src.view;
        same.width = box[0];
        same.height = box[1];
        ASSERT_EQ(IPScaleImageDown2(&src.view, &same, &w2, &h2), kOk);
        inPlace = ReadBack(src.view, w2, h2);
      } else {
        auto src = MakeInterleaved<uint8_t>(image);
        auto dst = MakePlanarBox<uint8_t>(3, box[0], box[1], 0);
        ASSERT_EQ(IPScaleImageDown2(&src.view, &dst.view, &w1, &h1), kOk);
        separate = ReadBack(dst.view, w1, h1);
        IPImage same = src.view;
        same.width = box[0];
        same.height = box[1];
        ASSERT_EQ(IPScaleImageDown2(&src.view, &same, &w2, &h2), kOk);
        inPlace = ReadBack(src.view, w2, h2);
      }
      EXPECT_EQ(w1, w2);
      EXPECT_EQ(h1, h2);
      EXPECT_EQ(inPlace.at, separate.at);
    }
  }
}

// The peak of guarded memory during a reduction: the row slices, the bank
// and the accumulator rows, so a ten times taller image needs no more.
long PeakBytesReducing(int height) {
  const PlanarImage tall = Pattern(64, height, 3, 255);
  auto buf = MakeInterleaved<uint8_t>(tall);
  // A 64-wide source into a 32-wide, 1<<20-tall box means the width limits. h is then height / 2;
  // for 2000 rows, (32*2000 + 32) / 64 = 1000.
  IPImage box = buf.view;
  box.width = 32;
  box.height = 1 << 20;
  // Resetting here makes maxTotal the peak of this reduction alone.
  GuardedResetCounters();
  int w = 0, h = 0;
  EXPECT_EQ(IPScaleImageDown2(&buf.view, &box, &w, &h), kOk);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, height / 2);
  const GuardedCounters counters = GuardedGetCounters();
  // A total of 0 means every guarded block taken during the reduction was released before it
  // returned.
  EXPECT_EQ(counters.total, 0);
  return counters.maxTotal;
}

TEST(ScaleDown, MemoryHeldDoesNotGrowWithTheImageHeight) {
  ASSERT_EQ(GuardedGetCounters().nMallocs, 0) << "no guarded block may be live when the counters are reset";
  const long shortPeak = PeakBytesReducing(2000);
  const long tallPeak = PeakBytesReducing(20000);
  EXPECT_GT(shortPeak, 0);
  // Ten times the rows gives the same peak to the byte, so the memory held depends on widths and
  // taps and not on the height.
  EXPECT_EQ(tallPeak, shortPeak);
  // Slices of 64 and 32 pixels, a few taps, two 32-pixel accumulator rows.
  EXPECT_LT(tallPeak, 8 * 1024);
}

}  // namespace
