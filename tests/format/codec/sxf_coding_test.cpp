// Coefficient coding behaviour seen through whole files: quality and byte
// budgets, key protection, regions, truncated files, row ranges, bad
// parameters, the photographs, and golden bytes that pin the format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "format/codec/sxf_coder.h"
#include "format/codec/sxf_transform.h"
#include "tests/format/codec/sxf_photos.h"
#include "tests/format/codec/sxf_test_util.h"

using namespace sxftest;

namespace {

// 16-bit, four-channel and Lab-like images derived from an 8-bit photograph.
Image Derive(const Image& rgb, int16_t type) {
  // Extra channels beyond the source's take 255 minus the first channel. A 16-bit sample is v*128
  // plus i%97, so v = 255 at pixel 96 gives 32640 + 96 = 32736. Samples are stored in native byte
  // order.
  Image out;
  out.width = rgb.width;
  out.height = rgb.height;
  out.pixelType = type;
  out.bytes.resize(out.RowBytes() * out.height);
  const int ch = out.Channels();
  const size_t pixels = static_cast<size_t>(rgb.width) * rgb.height;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = rgb.bytes.data() + i * rgb.Channels();
    for (int c = 0; c < ch; ++c) {
      const uint8_t v = c < rgb.Channels() ? p[c] : static_cast<uint8_t>(255 - p[0]);
      if (out.SampleBytes() == 2) {
        const uint16_t s = static_cast<uint16_t>(std::min<size_t>(32768u, v * 128u + (i % 97)));
        std::memcpy(out.bytes.data() + 2 * (i * ch + c), &s, 2);
      } else {
        out.bytes[i * ch + c] = v;
      }
    }
  }
  return out;
}

// 64-bit FNV-1a over all the bytes.
uint64_t Fnv(const std::vector<uint8_t>& b) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t v : b) h = (h ^ v) * 1099511628211ull;
  return h;
}

struct PhotoCase {
  const char* file;
  int colourCode;
  int16_t derivedType;  // 0: as loaded
  bool striped;
};

TEST(SxfPhotos, LosslessRoundTripOfPhotographsAndDerivedImages) {
  const PhotoCase cases[] = {
      {"astronaut.png", 2, 0, true},           {"chelsea.png", 2, 0, false},
      {"coffee.png", 6, 0, true},              {"camera.png", 1, 0, true},
      {"camera.png", 1, 0, false},             {"chelsea.png", 19, kSxfRgb16, true},
      {"coffee.png", 7, kSxfCmyk8, true},      {"astronaut.png", 21, kSxfCmyk16, false},
      {"chelsea.png", 8, kSxfLab8, true},      {"coffee.png", 20, kSxfLab16, true},
      {"camera.png", 17, kSxfGrey16, true},
  };
  for (const PhotoCase& c : cases) {
    Image src = Photo(c.file);
    if (c.derivedType == kSxfGrey16) {
      Image grey = src;
      src = Derive(grey, kSxfGrey16);
    } else if (c.derivedType != 0) {
      src = Derive(src, c.derivedType);
    }
    EncodeOptions eo;
    eo.colourCode = c.colourCode;
    eo.striped = c.striped;
    // 16-bit images declare 32768 as their largest value; 8-bit ones pass 0, and the header then
    // reports 255, as checked below.
    eo.largest = src.SampleBytes() == 2 ? 32768 : 0;
    EncodeResult enc = Encode(src, eo);
    ASSERT_EQ(enc.status, 0) << c.file << " code " << c.colourCode;
    DecodeResult dec = Decode(enc.file, {});
    ASSERT_EQ(dec.status, 0) << c.file << " code " << c.colourCode;
    EXPECT_TRUE(dec.image.bytes == src.bytes) << c.file << " code " << c.colourCode;
    EXPECT_EQ(dec.header.largestValue, src.SampleBytes() == 2 ? 32768u : 255u);
  }
}

TEST(SxfCoding, ConstantGreyCodesNoPlanesAndMinimalStripes) {
  Image img = Synthetic(100, 150, kSxfGrey8, 1);
  std::fill(img.bytes.begin(), img.bytes.end(), 128);
  EncodeOptions eo;
  eo.striped = true;
  EncodeResult enc = Encode(img, eo);
  ASSERT_EQ(enc.status, 0);
  DecodeResult dec = Decode(enc.file, {});
  ASSERT_EQ(dec.status, 0);
  // 150 rows make three stripes of at most 64 rows.
  EXPECT_EQ(dec.header.stripeCount, 3);
  // Each stripe: the 5-bit plane count K = 0 padded to one word, then the end word.
  const size_t d = dec.header.dataStart;
  ASSERT_EQ(enc.file.size(), d + 3 * 8);
  for (int s = 0; s < 3; ++s) {
    const uint8_t expected[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(enc.file.data() + d + 8 * s, expected, 8)) << "stripe " << s;
  }
  // An encode without a quality setting is recorded as 1024.
  EXPECT_EQ(dec.header.quality, 1024);
  EXPECT_TRUE(dec.image.bytes == img.bytes);
}

// PSNR must rise strictly with decoding quality and stay below 99 dB, so no step is exact. At
// quality 1000 it must exceed 40 dB.
TEST(SxfCoding, LowerDecodingQualityGivesACoarserImage) {
  const Image src = Crop(Photo("astronaut.png"), 100, 100, 256, 200);
  EncodeOptions eo;
  eo.colourCode = 2;
  eo.striped = true;
  EncodeResult enc = Encode(src, eo);
  ASSERT_EQ(enc.status, 0);
  double previous = 0;
  for (int q : {200, 500, 700, 900, 1000}) {
    DecodeOptions d;
    d.quality = q;
    DecodeResult dec = Decode(enc.file, d);
    ASSERT_EQ(dec.status, 0) << q;
    const double psnr = Psnr(src, dec.image, 255);
    EXPECT_GT(psnr, previous) << "quality " << q;
    EXPECT_LT(psnr, 99.0) << "quality " << q;
    previous = psnr;
  }
  EXPECT_GT(previous, 40.0);
}

TEST(SxfCoding, EncodingQualityIsReportedAndDecodes) {
  const Image src = Crop(Photo("chelsea.png"), 0, 0, 300, 140);
  EncodeOptions eo;
  eo.colourCode = 2;
  eo.striped = true;
  eo.quality = 600;
  EncodeResult enc = Encode(src, eo);
  ASSERT_EQ(enc.status, 0);
  // The reached quality may fall short of the requested 600 but must stay above 500, and the
  // header stores the reached value.
  EXPECT_GT(enc.qualityReached, 500);
  EXPECT_LE(enc.qualityReached, 600);
  DecodeResult dec = Decode(enc.file, {});
  ASSERT_EQ(dec.status, 0);
  EXPECT_EQ(dec.header.quality, enc.qualityReached);
  EXPECT_GT(Psnr(src, dec.image, 255), 25.0);
}

// Each file must land between 90% of its budget and the budget plus 3 bytes. For 2000 that is more
// than 1800 and at most 2003 bytes. PSNR must rise with each larger budget.
TEST(SxfCoding, ByteBudgetsAreHonoured) {
  const Image src = Crop(Photo("coffee.png"), 0, 0, 400, 300);
  for (bool striped : {false, true}) {
    double previous = 0;
    for (int32_t budget : {2000, 8000, 30000, 120000}) {
      EncodeOptions eo;
      eo.colourCode = 2;
      eo.striped = striped;
      eo.budget = budget;
      EncodeResult enc = Encode(src, eo);
      ASSERT_EQ(enc.status, 0);
      EXPECT_LE(enc.file.size(), static_cast<size_t>(budget) + 3) << budget << (striped ? " striped" : "");
      EXPECT_GT(enc.file.size(), static_cast<size_t>(budget) * 9 / 10) << budget;
      DecodeResult dec = Decode(enc.file, {});
      ASSERT_EQ(dec.status, 0);
      const double psnr = Psnr(src, dec.image, 255);
      EXPECT_GT(psnr, previous) << budget;
      previous = psnr;
    }
  }
}

TEST(SxfCoding, SpentBudgetLeavesLaterStripesEmptyInsteadOfUnlimited) {
  const Image src = Crop(Photo("coffee.png"), 0, 0, 400, 300);
  EncodeOptions eo;
  eo.colourCode = 2;
  eo.striped = true;
  eo.budget = 60;  // less than the header
  EncodeResult enc = Encode(src, eo);
  ASSERT_EQ(enc.status, 0);
  DecodeResult dec = Decode(enc.file, {});
  ASSERT_EQ(dec.status, 0);
  // Once the budget is spent, each stripe takes exactly 4 bytes after the header.
  EXPECT_EQ(enc.file.size(), dec.header.dataStart + 4u * dec.header.stripeCount);
}

// A free quality of 400: decoding without the key stops there, and decoding with the right key
// text is lossless.
TEST(SxfCoding, KeyProtection) {
  const Image src = Crop(Photo("astronaut.png"), 0, 0, 200, 130);
  SxfKeyBlock key{};
  key.freeQuality = 400;
  std::strcpy(key.text, "Sesame 42");
  EncodeOptions eo;
  eo.colourCode = 2;
  eo.striped = true;
  eo.key = &key;
  EncodeResult enc = Encode(src, eo);
  ASSERT_EQ(enc.status, 0);

  DecodeResult open = Decode(enc.file, {});
  ASSERT_EQ(open.status, 0);
  EXPECT_EQ(open.header.freeQuality, 400);
  // The header stores a check derived from the key text.
  EXPECT_EQ(open.header.keyCheck, SxfKeyCheck("Sesame 42"));
  DecodeOptions capped;
  capped.quality = 400;
  DecodeResult free400 = Decode(enc.file, capped);
  // Decoding without a key gives the same bytes as capping at quality 400.
  EXPECT_TRUE(open.image.bytes == free400.image.bytes);  // stops at the free quality
  EXPECT_LT(Psnr(src, open.image, 255), 35.0);

  DecodeOptions withKey;
  withKey.key = &key;
  DecodeResult full = Decode(enc.file, withKey);
  ASSERT_EQ(full.status, 0);
  EXPECT_TRUE(full.image.bytes == src.bytes);

  SxfKeyBlock wrong = key;
  std::strcpy(wrong.text, "Sesame 43");
  withKey.key = &wrong;
  EXPECT_EQ(Decode(enc.file, withKey).status, kSxfWrongKey);

  // A wrong pre-computed key word passes the header check and fails at the
  // first key word inside a stripe.
  SxfKeyBlock wordOnly{};
  // Flips the lowest bit of the right key word.
  wordOnly.keyWord = SxfKeyWord("Sesame 42") ^ 1u;
  withKey.key = &wordOnly;
  EXPECT_EQ(Decode(enc.file, withKey).status, kSxfWrongKey);
}

TEST(SxfCoding, RegionWithBoostReachesFullPrecisionFirst) {
  const Image src = Crop(Photo("astronaut.png"), 150, 60, 256, 256);
  SxfRegionList regions{};
  regions.count = 1;
  regions.boost = 3;
  regions.regions[0] = {64, 64, 100, 100};
  EncodeOptions eo;
  eo.colourCode = 2;
  eo.striped = true;
  eo.regions = &regions;
  EncodeResult enc = Encode(src, eo);
  ASSERT_EQ(enc.status, 0);
  DecodeResult lossless = Decode(enc.file, {});
  ASSERT_EQ(lossless.status, 0);
  EXPECT_TRUE(lossless.image.bytes == src.bytes);
  EXPECT_EQ(lossless.header.regionCount, 1);
  EXPECT_EQ(lossless.header.regionBoost, 3);

  // Mean absolute error over the samples inside the window 80..149 on both axes, or over the frame
  // outside 40..199. Pixels in between are skipped.
  auto errors = [&](const Image& img, bool inside) {
    double sum = 0;
    size_t n = 0;
    for (int32_t y = 0; y < src.height; ++y) {
      for (int32_t x = 0; x < src.width; ++x) {
        // Stay clear of the region border, where filters mix both sides.
        const bool in = x >= 80 && x < 150 && y >= 80 && y < 150;
        const bool out = x < 40 || x >= 200 || y < 40 || y >= 200;
        if (inside ? !in : !out) continue;
        for (int c = 0; c < 3; ++c) {
          const size_t i = (static_cast<size_t>(y) * src.width + x) * 3 + c;
          sum += std::abs(int(img.bytes[i]) - int(src.bytes[i]));
          ++n;
        }
      }
    }
    return sum / n;
  };
  int exactInside = -1;
  // The first quality, in steps of 4 from 700, at which the inner window becomes exact must come
  // before 1000, while the outside still averages an error above 0.5.
  for (int q = 700; q <= 1024; q += 4) {
    DecodeOptions d;
    d.quality = q;
    DecodeResult dec = Decode(enc.file, d);
    ASSERT_EQ(dec.status, 0);
    if (errors(dec.image, true) == 0) {
      exactInside = q;
      EXPECT_GT(errors(dec.image, false), 0.5) << "the rest is still coarse at quality " << q;
      break;
    }
  }
  EXPECT_GT(exactInside, 0);
  EXPECT_LT(exactInside, 1000);
}

TEST(SxfCoding, TruncatedFileDecodesTheRowsItHolds) {
  const Image src = Crop(Photo("chelsea.png"), 0, 0, 400, 300);
  EncodeOptions eo;
  eo.colourCode = 2;
  eo.striped = true;
  EncodeResult enc = Encode(src, eo);
  ASSERT_EQ(enc.status, 0);
  DecodeResult full = Decode(enc.file, {});
  ASSERT_EQ(full.status, 0);
  std::vector<uint32_t> ends;
  // Stripe ends are running sums of the stripe lengths from the start of the data.
  uint32_t at = full.header.dataStart;
  // Stripe lengths from the "ST" chunk, read again with a table.
  SxfHeader h{};
  // Room for 16 stripe lengths; 300 rows need fewer.
  std::vector<uint32_t> lengths(16);
  {
    MemoryFile f;
    f.bytes = enc.file;
    std::vector<uint8_t> buffer(4096);
    SxfDecodeState ds{};
    SxfStreamInitRead(&ds.stream, buffer.data(), 4096, 0, MemFill, MemSeek, &f);
    h.stripeLengths = lengths.data();
    h.stripeLengthCapacity = 16;
    // Only the header is read here, with no workspace.
    ASSERT_EQ(SxfReadHeader(&h, &ds, nullptr), 0);
  }
  for (int s = 0; s < h.stripeCount; ++s) ends.push_back(at += lengths[s]);
  ASSERT_EQ(ends.back(), enc.file.size());
  for (bool seekable : {true, false}) {
    // Cut in the middle of stripe 3: rows of stripes 0 and 1 are complete.
    std::vector<uint8_t> cut(enc.file.begin(), enc.file.begin() + (ends[2] + ends[3]) / 2);
    DecodeOptions d;
    d.seekable = seekable;
    DecodeResult dec = Decode(cut, d);
    ASSERT_EQ(dec.status, 0);
    // Two stripes of 64 rows of 1200 bytes each, 153600 bytes, must match the source exactly.
    const size_t exactBytes = static_cast<size_t>(2 * 64) * src.RowBytes();
    EXPECT_TRUE(std::equal(src.bytes.begin(), src.bytes.begin() + exactBytes, dec.image.bytes.begin()));
    EXPECT_FALSE(dec.image.bytes == src.bytes);
  }
  // A missing end word where the table says it is ends decoding quietly too.
  std::vector<uint8_t> broken = enc.file;
  // ends[1] - 1 is the last byte of stripe 1, inside its end word. Only stripe 0's 64 rows are
  // then checked.
  broken[ends[1] - 1] = 0;
  DecodeResult dec = Decode(broken, {});
  ASSERT_EQ(dec.status, 0);
  EXPECT_TRUE(std::equal(src.bytes.begin(), src.bytes.begin() + 64 * src.RowBytes(), dec.image.bytes.begin()));
}

// With the stripe table the decoder stores a well-filled stripe in plain node
// order and a sparse one with its coarse nodes apart; without the table it
// always keeps them apart. Both orders must give the same pixels, at every rate.
TEST(SxfCoding, BothNodeOrdersDecodeTheSamePixels) {
  const Image src = Synthetic(150, 140, kSxfRgb8, 5);
  struct Case {
    int quality;
    int32_t budget;
  };
  // The last case is lossless quality with a budget of 150*140/8 = 2625 bytes.
  for (const Case c : {Case{1024, 0}, Case{900, 0}, Case{600, 0}, Case{1024, 150 * 140 / 8}}) {
    for (bool striped : {false, true}) {
      SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", budget " << c.budget << ", striped " << striped);
      EncodeOptions eo;
      eo.colourCode = 2;
      eo.striped = striped;
      eo.quality = c.quality;
      eo.budget = c.budget;
      const EncodeResult enc = Encode(src, eo);
      ASSERT_EQ(enc.status, 0);
      DecodeOptions withTable, without;
      // withTable keeps its default; only `without` is non-seekable.
      without.seekable = false;
      const DecodeResult a = Decode(enc.file, withTable), b = Decode(enc.file, without);
      ASSERT_EQ(a.status, 0);
      ASSERT_EQ(b.status, 0);
      EXPECT_EQ(a.image.bytes, b.image.bytes);
      // Only the lossless, unbudgeted case is compared with the source.
      if (c.quality == 1024 && c.budget == 0) {
        EXPECT_EQ(a.image.bytes, src.bytes);
      }
    }
  }
}

// A period-2 pattern makes every finest detail the same nonzero value: long
// runs of ones, so data words that must be escaped. The decoder reads ahead
// of its bits and must hand such words, fillers and the buffer's end to the
// stream reader wherever they fall.
TEST(SxfCoding, EscapedWordsDecodeExactlyAtAnyReadChunk) {
  // x & y & 1 is 1 only where both coordinates are odd, so one pixel in four is 135 and the rest
  // are 128.
  Image src;
  src.width = 64;
  src.height = 64;
  src.pixelType = kSxfGrey8;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) src.bytes.push_back(static_cast<uint8_t>(128 + 7 * (x & y & 1)));
  for (bool striped : {false, true}) {
    EncodeOptions eo;
    eo.striped = striped;
    const EncodeResult enc = Encode(src, eo);
    ASSERT_EQ(enc.status, 0);
    int escapes = 0;
    // Counts FF FF FF 00 sequences, one per escaped word.
    for (size_t i = 0; i + 4 <= enc.file.size(); ++i)
      escapes +=
          enc.file[i] == 0xFF && enc.file[i + 1] == 0xFF && enc.file[i + 2] == 0xFF && enc.file[i + 3] == 0;
    ASSERT_GT(escapes, 10) << "the pattern no longer produces escaped words";
    // Chunks of 5 to 8 bytes move the buffer's end to every offset within a 4-byte word.
    for (size_t chunk : {size_t{4096}, size_t{5}, size_t{6}, size_t{7}, size_t{8}}) {
      DecodeOptions d;
      d.readChunk = chunk;
      const DecodeResult dec = Decode(enc.file, d);
      ASSERT_EQ(dec.status, 0) << chunk;
      EXPECT_EQ(dec.image.bytes, src.bytes) << "striped " << striped << ", chunk " << chunk;
    }
  }
}

TEST(SxfCoding, RowRangesAndSeekingDoNotChangeTheBytes) {
  const Image src = Synthetic(90, 200, kSxfRgb8, 9);
  EncodeOptions eo;
  eo.colourCode = 2;
  eo.striped = true;
  eo.quality = 800;
  const std::vector<uint8_t> reference = Encode(src, eo).file;
  // The encode must match the reference for every band height. Decoding reads 3 bytes per band
  // row, for example 21 bytes for band 7.
  for (int32_t band : {1, 7, 64, 200}) {
    eo.band = band;
    EXPECT_EQ(Encode(src, eo).file, reference) << band;
    DecodeOptions d;
    d.band = band;
    d.readChunk = static_cast<size_t>(band) * 3;
    EXPECT_EQ(Decode(reference, d).image.bytes, Decode(reference, {}).image.bytes) << band;
  }
  // Without a seek routine there is no stripe table and no quality chunk.
  eo.band = 32;
  // Band 32 as well, so this file differs from the reference in more than the missing seek
  // routine.
  eo.seekable = false;
  EncodeResult once = Encode(src, eo);
  ASSERT_EQ(once.status, 0);
  DecodeResult dec = Decode(once.file, {});
  ASSERT_EQ(dec.status, 0);
  EXPECT_EQ(dec.header.quality, 1024);  // absent
  EXPECT_EQ(dec.header.stripeLengthSum, 0u);
  EXPECT_EQ(dec.image.bytes, Decode(reference, {}).image.bytes);
}

TEST(SxfCoding, StripedTransformEqualsTheWholeImageTransform) {
  const int32_t W = 128, H = 320, L = 6;
  std::vector<int32_t> image(static_cast<size_t>(W) * H);
  uint32_t seed = 7;
  // A linear congruential sequence; the top 8 bits minus 128 gives values in -128..127.
  for (auto& v : image) v = static_cast<int32_t>((seed = seed * 1664525u + 1013904223u) >> 24) - 128;
  auto transform = [&](int32_t stripeHeight) {
    // Two planes of stripeHeight rows each.
    std::vector<int32_t> buffers(2 * static_cast<size_t>(stripeHeight) * W);
    std::vector<int32_t> state(sxf::PipelineStateSamples(L, W, 1));
    std::vector<int32_t> out(image.size());
    sxf::Planes planes{{buffers.data(), buffers.data() + static_cast<size_t>(stripeHeight) * W}, stripeHeight, W, 1};
    sxf::Pipeline p;
    sxf::PipelineInit(p, L, H, W, 1, state.data());
    // Copies the rows of stripe s out of the planes, addressed by their image row numbers.
    auto save = [&](int32_t s) {
      for (int32_t y = s * stripeHeight; y < (s + 1) * stripeHeight; ++y) {
        std::memcpy(out.data() + static_cast<size_t>(y) * W, planes.Row(0, y), W * 4);
      }
    };
    for (int32_t r = 0; r < H; ++r) {
      std::memcpy(planes.Row(0, r), image.data() + static_cast<size_t>(r) * W, W * 4);
      sxf::ForwardPushRow(p, planes, r);
      // At the end of stripe s, stripe s - 1 is saved; on the last row, stripe s is saved too.
      // With a stripe height of H, the single stripe is saved only at the end.
      if ((r + 1) % stripeHeight == 0) {
        const int32_t s = (r + 1) / stripeHeight - 1;
        if (s >= 1) save(s - 1);
        if (r + 1 == H) save(s);
      }
    }
    return out;
  };
  EXPECT_EQ(transform(64), transform(H));
}

// A captureless lambda converts to this function pointer.
struct BadParamCase {
  const char* name;
  int16_t expected;
  void (*change)(EncodeOptions&, Image&);
};

TEST(SxfCoding, BadParametersAreRefused) {
  // Colour code 1 is the one-channel code used for camera.png above, and 19 the code used for
  // 16-bit RGB. Levels 3 and 7 and 5 raw planes are accepted in the last test, so 2, 9 and 6 lie
  // just outside.
  const BadParamCase cases[] = {
      {"colour code of another channel count", kSxfInvalidColorspace, [](EncodeOptions& o, Image&) { o.colourCode = 1; }},
      {"unknown colour code", kSxfInvalidColorspace, [](EncodeOptions& o, Image&) { o.colourCode = 3; }},
      {"16-bit code for 8-bit samples", kSxfInvalidSourceFormat, [](EncodeOptions& o, Image&) { o.colourCode = 19; }},
      {"largest value above 255", kSxfInvalidSourceFormat, [](EncodeOptions& o, Image&) { o.largest = 256; }},
      {"quality above 1024", kSxfInvalidCodingParams, [](EncodeOptions& o, Image&) { o.quality = 1025; }},
      {"too many levels", kSxfLevelTooHigh, [](EncodeOptions& o, Image&) { o.levels = 9; }},
      {"too few levels", kSxfLevelTooHigh, [](EncodeOptions& o, Image&) { o.levels = 2; }},
      {"raw planes above the root weights", kSxfInvalidCodingParams, [](EncodeOptions& o, Image&) { o.rawPlanes = 6; }},
      {"empty image", kSxfInvalidImageSize, [](EncodeOptions&, Image& i) { i.height = 0; }},
  };
  for (const BadParamCase& c : cases) {
    EncodeOptions o;
    o.colourCode = 2;
    Image img = Synthetic(20, 20, kSxfRgb8, 1);
    c.change(o, img);
    EXPECT_EQ(Encode(img, o).status, c.expected) << c.name;
  }
}

// Each of 200 trials changes 1 to 5 bytes at offsets from 56 on, and every third trial also
// truncates the file there. Every decode must still report 0.
TEST(SxfCoding, DamagedStripesNeverFail) {
  const Image src = Synthetic(70, 140, kSxfRgb8, 4);
  EncodeOptions eo;
  eo.colourCode = 6;
  eo.striped = true;
  const std::vector<uint8_t> good = Encode(src, eo).file;
  uint32_t seed = 11;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<uint8_t> bad = good;
    for (int k = 0; k < 1 + trial % 5; ++k) {
      seed = seed * 1664525u + 1013904223u;
      // An offset in [56, size).
      const size_t at = 56 + (seed >> 8) % (bad.size() - 56);
      bad[at] = static_cast<uint8_t>(seed >> 3);
    }
    if (trial % 3 == 0) bad.resize(56 + (seed >> 12) % (bad.size() - 56));
    DecodeResult dec = Decode(bad, {});
    EXPECT_EQ(dec.status, 0) << "trial " << trial;
  }
}

// Size and FNV-1a hash of the lossy golden file below; they change whenever its bytes do.
constexpr size_t GOLDEN_PHOTO_SIZE = 3692;
constexpr uint64_t GOLDEN_PHOTO_HASH = 6047226946711271957ull;

// Golden files: any change to these bytes changes the format.
TEST(SxfGolden, SmallFilesKeepTheirBytes) {
  Image grey;
  grey.width = 9;
  grey.height = 5;
  grey.pixelType = kSxfGrey8;
  for (int y = 0; y < 5; ++y) {
    // For example x = 0, y = 0 gives 100, and x = 8, y = 4 gives 100 + 72 - 28 + 2 = 146.
    for (int x = 0; x < 9; ++x) grey.bytes.push_back(static_cast<uint8_t>(100 + 9 * x - 7 * y + (x * y) % 5));
  }
  EncodeOptions eo;
  eo.quality = 600;
  const std::vector<uint8_t> expected = {
#include "golden_grey_9x5.inc"
  };
  EXPECT_EQ(Encode(grey, eo).file, expected);

  // A lossy, striped, key-protected photograph with a region: size and hash.
  const Image src = Crop(Photo("coffee.png"), 200, 100, 130, 140);
  SxfRegionList regions{};
  regions.count = 1;
  regions.boost = 3;
  regions.regions[0] = {30, 40, 50, 60};
  SxfKeyBlock key{};
  key.freeQuality = 300;
  std::strcpy(key.text, "golden");
  EncodeOptions lossy;
  lossy.colourCode = 2;
  lossy.striped = true;
  lossy.quality = 850;
  lossy.regions = &regions;
  lossy.key = &key;
  // 300 shifted into the upper 16 bits for each axis.
  lossy.resolutionX = lossy.resolutionY = 300u << 16;
  EncodeResult enc = Encode(src, lossy);
  ASSERT_EQ(enc.status, 0);
  EXPECT_EQ(enc.file.size(), GOLDEN_PHOTO_SIZE);
  EXPECT_EQ(Fnv(enc.file), GOLDEN_PHOTO_HASH);
}

}  // namespace

namespace {

// Each level and raw-plane pair must decode losslessly, both unstriped and striped, and the header
// must record the level count.
TEST(SxfCoding, OtherLevelAndRawPlaneCountsStayLossless) {
  const Image src = Synthetic(150, 140, kSxfRgb8, 8);
  struct Case {
    int levels;
    int rawPlanes;
  };
  for (const Case c : {Case{6, 0}, Case{6, 5}, Case{3, 2}, Case{7, 2}, Case{4, 3}}) {
    for (bool striped : {false, true}) {
      EncodeOptions eo;
      eo.colourCode = 6;
      eo.levels = c.levels;
      eo.rawPlanes = c.rawPlanes;
      eo.striped = striped;
      EncodeResult enc = Encode(src, eo);
      ASSERT_EQ(enc.status, 0) << c.levels << "/" << c.rawPlanes;
      DecodeResult dec = Decode(enc.file, {});
      ASSERT_EQ(dec.status, 0);
      EXPECT_EQ(dec.header.levels, c.levels);
      EXPECT_TRUE(dec.image.bytes == src.bytes) << "levels " << c.levels << " raw planes " << c.rawPlanes;
    }
  }
}

}  // namespace
