// Reductions of a real photograph, 8 and 16 bits, compared sample for sample
// with the whole-image restatement of the arithmetic in reference_reduction.
// The crops make either axis the one that sets the scale.
#include <gtest/gtest.h>

#include <cstdint>

#include "filter/resample/resample.h"
#include "reference_reduction.h"
#include "test_images.h"

namespace {

struct PhotoCase {
  int cropW, cropH, boxW, boxH;
};

const PhotoCase kCases[] = {
    {512, 512, 100, 100}, {512, 512, 173, 61}, {512, 512, 256, 256}, {512, 512, 511, 511}, {512, 512, 3, 3},
    {512, 512, 2, 2},     {512, 300, 200, 200}, {300, 512, 200, 200}, {511, 97, 150, 150}, {37, 509, 30, 40},
};

template <typename T>
PlanarImage Reduce(const PlanarImage& image, int boxW, int boxH, int& w, int& h) {
  auto src = MakeInterleaved<T>(image);
  auto dst = MakePlanarBox<T>(image.channels, boxW, boxH, 0);
  EXPECT_EQ(IPScaleImageDown2(&src.view, &dst.view, &w, &h), kIPOk);
  return ReadBack(dst.view, w, h);
}

class PhotoReduction : public testing::TestWithParam<bool> {};

TEST_P(PhotoReduction, MatchesTheReferenceExactly) {
  const bool words = GetParam();
  static const PlanarImage photo = LoadTestPhoto("astronaut.png");
  ASSERT_EQ(photo.width, 512);
  const PlanarImage full = words ? WidenTo16Bits(photo) : photo;
  const int maxValue = words ? 65535 : 255;
  for (const PhotoCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.cropW << "x" << c.cropH << " into " << c.boxW << "x" << c.boxH);
    const PlanarImage image = Crop(full, c.cropW, c.cropH);
    const PlanarImage expected = ReferenceReduce(image, maxValue, c.boxW, c.boxH);
    int w = 0, h = 0;
    const PlanarImage got = words ? Reduce<uint16_t>(image, c.boxW, c.boxH, w, h)
                                  : Reduce<uint8_t>(image, c.boxW, c.boxH, w, h);
    ASSERT_EQ(w, expected.width);
    ASSERT_EQ(h, expected.height);
    size_t differing = 0;
    for (size_t i = 0; i < got.at.size(); ++i) differing += got.at[i] != expected.at[i];
    EXPECT_EQ(differing, 0u) << "of " << got.at.size() << " samples";
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, PhotoReduction, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Bits16" : "Bits8"; });

// A reduced photograph is a faithful small version: each output pixel stays
// close to the mean of the source block it covers.
TEST(PhotoReductionQuality, ReducedPixelsFollowTheBlockMeans) {
  const PlanarImage photo = LoadTestPhoto("astronaut.png");
  int w = 0, h = 0;
  const PlanarImage got = Reduce<uint8_t>(photo, 128, 128, w, h);
  ASSERT_EQ(w, 128);
  double sumAbs = 0;
  for (int c = 0; c < 3; ++c)
    for (int y = 1; y < h - 1; ++y)
      for (int x = 1; x < w - 1; ++x) {
        // Output pixel x sits at source position x * 511 / 127.
        const int cx = int(x * 511.0 / 127 + 0.5), cy = int(y * 511.0 / 127 + 0.5);
        double mean = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) mean += photo(c, cx + dx, cy + dy);
        sumAbs += std::abs(got(c, x, y) - mean / 9);
      }
  EXPECT_LT(sumAbs / (3.0 * (w - 2) * (h - 2)), 8.0);
}

}  // namespace
