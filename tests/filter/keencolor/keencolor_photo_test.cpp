// KeenColor on a real photograph with an added colour cast: the colour
// balance it proposes must take most of the cast out of the areas that are
// neutral in the original.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "filter/keencolor/keencolor.h"
#include "tests/filter/keencolor/keencolor_image.h"

namespace {

// Reads an 8-bit RGB PNG into an image; false when the file is not one.
bool ReadPng(const std::string& path, std::unique_ptr<TestImage>* out) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return false;
  auto im = std::make_unique<TestImage>(int32_t(png.width), int32_t(png.height));
  std::copy(rgb.begin(), rgb.end(), im->bytes.begin());
  *out = std::move(im);
  return true;
}

// Mean (R - G, B - G) over the pixels selected by keep, after fn.
template <typename Keep, typename Fn>
void MeanCast(const TestImage& im, Keep keep, Fn fn, double cast[2]) {
  double sum[2] = {0, 0};
  long n = 0;
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      if (!keep(x, y)) continue;
      float c[3], o[3];
      im.Get(x, y, c);
      fn(c, o);
      sum[0] += o[0] - o[1];
      sum[1] += o[2] - o[1];
      ++n;
    }
  cast[0] = n ? sum[0] / double(n) : 0;
  cast[1] = n ? sum[1] / double(n) : 0;
}

TEST(KeenPhoto, CoffeeWithABlueCastIsMostlyNeutralised) {
  std::unique_ptr<TestImage> original;
  ASSERT_TRUE(ReadPng(std::string(VALLO_TEST_DATA) + "/coffee.png", &original));
  TestImage cast(original->width, original->height);
  cast.Fill([&](int x, int y, float c[3]) {
    original->Get(x, y, c);
    c[0] = c[0] * 0.86f;
    c[1] = c[1] * 0.95f;
    c[2] = c[2] * 0.92f + 0.08f;
  });
  // Areas that are near-neutral in the original: in this photograph mostly
  // the cup's white, which is where a cast shows most.
  auto neutral = [&](int x, int y) {
    float c[3];
    original->Get(x, y, c);
    const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
    const float luma = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
    return mx - mn < 0.1f && luma > 0.3f && luma < 0.98f;
  };
  auto pars = std::make_unique<EditPars>();
  ASSERT_EQ(EditParsInit(pars.get(), nullptr), 0);
  KeenColorInput in = DefaultInput(cast);
  in.keenColorSet = kKeenColorDefaultSet;
  KeenColorOutcome outcome{};
  ASSERT_EQ(KeenColorRun(&in, pars.get(), 0xFFFF, &outcome), 0);
  EXPECT_EQ(outcome.failedStep, kKeenStepNone);

  auto same = [](const float c[3], float o[3]) { std::copy(c, c + 3, o); };
  auto balanced = [&](const float c[3], float o[3]) { ApplyCorrection(pars.get(), kToolMaskBalance, c, o); };
  double ref[2], before[2], after[2];
  MeanCast(*original, neutral, same, ref);
  MeanCast(cast, neutral, same, before);
  MeanCast(cast, neutral, balanced, after);
  const double castBefore = std::hypot(before[0] - ref[0], before[1] - ref[1]);
  const double castAfter = std::hypot(after[0] - ref[0], after[1] - ref[1]);
  std::printf("neutral areas: cast %.4f before, %.4f after colour balance (R-G %.4f, B-G %.4f)\n", castBefore,
              castAfter, after[0] - ref[0], after[1] - ref[1]);
  EXPECT_GT(castBefore, 0.05);
  EXPECT_LT(castAfter, 0.4 * castBefore);
}

}  // namespace
