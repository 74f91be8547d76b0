// Reductions of a real photograph, 8 and 16 bits, compared sample for sample
// with the whole-image restatement of the arithmetic in reference_reduction.
// The crops make either axis the one that sets the scale; random small
// images add the corner cases.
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

// Reduces into a separate box and checks that nothing outside the result's
// corner of the box was touched.
template <typename T>
PlanarImage Reduce(const PlanarImage& image, int boxW, int boxH, int& w, int& h) {
  auto src = MakeInterleaved<T>(image);
  const T fill = T(0x5A);
  auto dst = MakePlanarBox<T>(image.channels, boxW, boxH, fill);
  EXPECT_EQ(IPScaleImageDown2(&src.view, &dst.view, &w, &h), kOk);
  EXPECT_LE(w, boxW);
  EXPECT_LE(h, boxH);
  EXPECT_TRUE(OnlyCornerWritten(dst, w, h, fill));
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

namespace {

// Small random images and boxes reach the corners the photographs do not:
// two-pixel outputs, one axis barely reduced, odd phases; each result must
// match the reference and reducing in place must give the same.
TEST(RandomReduction, SmallImagesMatchTheReferenceAlsoInPlace) {
  uint32_t seed = 12345;
  auto next = [&seed](int below) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(below));
  };
  int reduced = 0;
  for (int round = 0; round < 300; ++round) {
    const bool words = round % 2 == 1;
    constexpr int kChannelChoices[] = {1, 3, 4};
    const int channels = kChannelChoices[next(3)];
    PlanarImage image{2 + next(70), 2 + next(70), channels, {}};
    image.at.resize(size_t(image.width) * image.height * channels);
    for (int& v : image.at) v = next(words ? 65536 : 256);
    const int boxW = 2 + next(70), boxH = 2 + next(70);
    int expectW = 0, expectH = 0;
    if (IPReducedSize(image.width, image.height, boxW, boxH, &expectW, &expectH) != kOk) continue;
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << image.width << "x" << image.height << " into "
                                    << boxW << "x" << boxH);
    reduced += expectW < image.width;
    const PlanarImage expected = ReferenceReduce(image, words ? 65535 : 255, boxW, boxH);
    int w = 0, h = 0;
    const PlanarImage got = words ? Reduce<uint16_t>(image, boxW, boxH, w, h) : Reduce<uint8_t>(image, boxW, boxH, w, h);
    ASSERT_EQ(got.at, expected.at);

    PlanarImage inPlace;
    if (words) {
      auto buf = MakeInterleaved<uint16_t>(image);
      IPImage box = buf.view;
      box.width = boxW;
      box.height = boxH;
      ASSERT_EQ(IPScaleImageDown2(&buf.view, &box, &w, &h), kOk);
      inPlace = ReadBack(buf.view, w, h);
    } else {
      auto buf = MakeInterleaved<uint8_t>(image);
      IPImage box = buf.view;
      box.width = boxW;
      box.height = boxH;
      ASSERT_EQ(IPScaleImageDown2(&buf.view, &box, &w, &h), kOk);
      inPlace = ReadBack(buf.view, w, h);
    }
    ASSERT_EQ(inPlace.at, expected.at);
  }
  EXPECT_GT(reduced, 100);  // most rounds must really reduce
}

}  // namespace
