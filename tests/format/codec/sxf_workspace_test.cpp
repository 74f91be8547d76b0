// The codec must never read workspace memory it has not written: the format
// module leaves the workspace uncleared. Every mode is coded and decoded
// with the workspace filled with one pattern and then with another; the
// bytes and pixels must be the same. A read of an unwritten byte shows as a
// difference (or, for the reading of stale state, as a status that differs).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/format/codec/sxf_test_util.h"

using namespace sxftest;

namespace {

TEST(SxfWorkspace, BytesAndPixelsDoNotDependOnWhatTheWorkspaceHeld) {
  SxfKeyBlock key{};
  key.freeQuality = 300;
  std::strcpy(key.text, "Pattern 7");
  SxfRegionList regions{};
  regions.count = 1;
  regions.boost = 3;
  regions.regions[0] = {20, 12, 40, 30};
  struct Case {
    const char* name;
    int16_t pixelType;
    int colourCode;
    int32_t width, height;
    EncodeOptions encode;
    DecodeOptions decode;
  };
  auto encode = [](int code, int quality, int32_t budget, bool striped, int32_t band) {
    EncodeOptions o;
    o.colourCode = code;
    o.quality = quality;
    o.budget = budget;
    o.striped = striped;
    o.band = band;
    return o;
  };
  auto decode = [](int quality, int32_t band, int32_t outWidth, int32_t outHeight, bool seekable) {
    DecodeOptions o;
    o.quality = quality;
    o.band = band;
    o.outWidth = outWidth;
    o.outHeight = outHeight;
    o.seekable = seekable;
    return o;
  };
  std::vector<Case> cases = {
      {"grey lossless embedded", kSxfGrey8, 1, 97, 75, encode(1, 1024, 0, false, 32),
       decode(1024, 32, 0, 0, true)},
      {"grey lossless striped", kSxfGrey8, 1, 130, 140, encode(1, 1024, 0, true, 17),
       decode(1024, 9, 0, 0, true)},
      {"rgb quality striped", kSxfRgb8, 2, 120, 90, encode(2, 520, 0, true, 32), decode(400, 32, 0, 0, true)},
      {"rgb budget embedded", kSxfRgb8, 6, 111, 64, encode(6, 1024, 900, false, 64),
       decode(1024, 13, 0, 0, false)},
      {"rgb reduced size", kSxfRgb8, 2, 128, 96, encode(2, 1024, 0, false, 32),
       decode(1024, 32, 32, 24, true)},
      {"cmyk lossless", kSxfCmyk8, 5, 70, 50, encode(5, 1024, 0, false, 32), decode(700, 32, 0, 0, true)},
      {"grey16 quality", kSxfGrey16, 17, 90, 66, encode(17, 600, 0, true, 20), decode(1024, 32, 0, 0, true)},
      {"rgb16 lossless", kSxfRgb16, 19, 64, 64, encode(19, 1024, 0, false, 32), decode(1024, 32, 0, 0, true)},
      {"rgb region boost", kSxfRgb8, 2, 100, 80, encode(2, 1024, 1200, false, 32),
       decode(1024, 32, 0, 0, true)},
      {"grey with key", kSxfGrey8, 1, 80, 80, encode(1, 1024, 0, true, 32), decode(1024, 32, 0, 0, true)},
  };
  cases[8].encode.regions = &regions;
  cases[9].encode.key = &key;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image source =
        Synthetic(c.width, c.height, c.pixelType, static_cast<uint32_t>(c.width * 31 + c.colourCode));
    std::vector<uint8_t> files[2];
    std::vector<uint8_t> pixels[2];
    for (int run = 0; run < 2; ++run) {
      const uint8_t fill = run == 0 ? kWorkspacePattern : kWorkspaceSecondPattern;
      EncodeOptions eo = c.encode;
      eo.workspaceFill = fill;
      const EncodeResult enc = Encode(source, eo);
      ASSERT_EQ(enc.status, 0) << "fill " << int(fill);
      files[run] = enc.file;
      DecodeOptions dopts = c.decode;
      dopts.workspaceFill = fill;
      // Both decodes read the same file, so that only the workspace differs.
      const DecodeResult dec = Decode(files[0], dopts);
      ASSERT_EQ(dec.status, 0) << "fill " << int(fill);
      pixels[run] = dec.image.bytes;
    }
    EXPECT_TRUE(files[0] == files[1]) << "the coded bytes depend on the workspace";
    EXPECT_TRUE(pixels[0] == pixels[1]) << "the decoded pixels depend on the workspace";
  }
}

}  // namespace
