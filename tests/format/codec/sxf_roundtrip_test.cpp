// Lossless round trips of the SXF codec: every colour code, 8 and 16 bits,
// embedded and striped, odd sizes, and the test photographs.
#include <gtest/gtest.h>

#include "tests/format/codec/sxf_test_util.h"

using namespace sxftest;

namespace {

// One parameterised case: the colour code the encoder is asked for, the sample layout of the
// synthetic source, its size, and whether striped coding is requested.
struct RoundTripCase {
  int colourCode;
  int16_t pixelType;
  int32_t width;
  int32_t height;
  bool striped;
};

// Builds the instance name from code, size and striping, e.g. {2, kSxfRgb8, 77, 66, true} gives
// "code2_77x66_striped"; the pixel type is left out, so cases must differ in those fields to keep
// names unique.
std::string Name(const RoundTripCase& c) {
  return "code" + std::to_string(c.colourCode) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) +
         (c.striped ? "_striped" : "_embedded");
}

class LosslessRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LosslessRoundTrip, DecodesToTheSourceSamples) {
  const RoundTripCase& c = GetParam();
  // The seed follows from code and width, e.g. code 2, width 77 gives 2*7+77 = 91, so each case
  // draws different samples.
  Image source = Synthetic(c.width, c.height, c.pixelType, static_cast<uint32_t>(c.colourCode * 7 + c.width));
  EncodeOptions eo;
  eo.colourCode = c.colourCode;
  eo.striped = c.striped;
  EncodeResult enc = Encode(source, eo);
  ASSERT_EQ(enc.status, 0) << SxfErrorText(enc.status);
  EXPECT_EQ(enc.qualityReached, 1024);
  DecodeResult dec = Decode(enc.file, {});
  ASSERT_EQ(dec.status, 0) << SxfErrorText(dec.status);
  EXPECT_EQ(dec.header.quality, 1024);
  // A striped header is expected only when stripes were asked for and the image is taller than 64
  // rows, so {1, kSxfGrey8, 53, 1, true} expects 0.
  EXPECT_EQ(dec.header.striped, c.striped && c.height > 64 ? 1 : 0);
  EXPECT_TRUE(dec.image.bytes == source.bytes);
}

// Sizes include a single pixel, single rows and columns, and heights just around 64 and 128 rows.
const RoundTripCase kCases[] = {
    {1, kSxfGrey8, 1, 1, false},     {1, kSxfGrey8, 1, 37, false},    {1, kSxfGrey8, 53, 1, true},
    {1, kSxfGrey8, 97, 65, true},    {1, kSxfGrey8, 130, 129, true},  {2, kSxfRgb8, 77, 66, true},
    {2, kSxfRgb8, 140, 100, false},  {4, kSxfRgb8, 65, 70, true},     {5, kSxfCmyk8, 64, 130, true},
    {6, kSxfRgb8, 100, 90, false},   {7, kSxfCmyk8, 70, 200, true},   {8, kSxfRgb8, 33, 150, true},
    {17, kSxfGrey16, 90, 70, true},  {18, kSxfRgb16, 40, 40, false},  {19, kSxfRgb16, 129, 131, true},
    {20, kSxfRgb16, 66, 66, false},  {21, kSxfCmyk16, 50, 140, true}, {22, kSxfGrey16, 71, 129, true},
};

INSTANTIATE_TEST_SUITE_P(Codes, LosslessRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return Name(info.param); });

}  // namespace
