// Stripes coded and decoded side by side must give the bytes and pixels of
// one thread: every thread count, size, depth, channel count, coding, key
// and region is compared with the one-thread run. The workspace holds the
// tests' pattern, so a thread reading what it did not write shows as a
// difference; a second pattern catches what the first happens to hide.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/format/codec/sxf_test_util.h"

using namespace sxftest;

namespace {

struct Case {
  const char* name;
  int16_t pixelType;
  int colourCode;
  int32_t width, height;
  int quality;
  bool striped;
  bool key;
  bool region;
};

const Case kCases[] = {
    {"grey 8 lossless striped, odd size", kSxfGrey8, 1, 131, 197, 1024, true, false, false},
    {"grey 8 lossy striped", kSxfGrey8, 1, 200, 300, 600, true, false, false},
    {"grey 8 lossless embedded", kSxfGrey8, 1, 77, 150, 1024, false, false, false},
    {"rgb 8 transform A striped", kSxfRgb8, 2, 150, 333, 1024, true, false, false},
    {"rgb 8 transform B striped", kSxfRgb8, 6, 97, 260, 1024, true, false, false},
    {"rgb 8 lossy with region and key", kSxfRgb8, 2, 160, 270, 700, true, true, true},
    {"two stripes", kSxfRgb8, 2, 64, 65, 1024, true, false, false},
    {"one column", kSxfGrey8, 1, 1, 400, 1024, true, false, false},
    {"cmyk 8 striped", kSxfCmyk8, 7, 90, 210, 1024, true, false, false},
    {"grey 16 striped", kSxfGrey16, 17, 70, 199, 1024, true, false, false},
    {"rgb 16 striped lossy", kSxfRgb16, 19, 83, 256, 800, true, false, false},
    {"cmyk 16 striped", kSxfCmyk16, 21, 65, 300, 1024, true, false, false},
};

class SideBySide : public ::testing::TestWithParam<Case> {};

TEST_P(SideBySide, EveryThreadCountGivesTheBytesAndPixelsOfOne) {
  const Case& c = GetParam();
  const Image image = Synthetic(c.width, c.height, c.pixelType, 7);
  SxfKeyBlock key{};
  key.freeQuality = 400;
  std::strcpy(key.text, "side by side");
  SxfRegionList regions{};
  regions.count = 2;
  regions.boost = 3;
  regions.regions[0] = {10, 20, 40, 90};
  regions.regions[1] = {60, 150, 30, 60};
  EncodeOptions e;
  e.colourCode = c.colourCode;
  e.quality = c.quality;
  e.striped = c.striped;
  e.key = c.key ? &key : nullptr;
  e.regions = c.region ? &regions : nullptr;
  const EncodeResult one = Encode(image, e);
  ASSERT_EQ(one.status, 0);
  DecodeOptions d;
  d.key = e.key;
  const DecodeResult oneBack = Decode(one.file, d);
  ASSERT_EQ(oneBack.status, 0);
  if (c.quality == 1024 && !c.key) {
    EXPECT_EQ(oneBack.image.bytes, image.bytes);
  }
  for (int threads : {2, 3, 5}) {
    for (uint8_t fill : {kWorkspacePattern, kWorkspaceSecondPattern}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, workspace fill " + std::to_string(fill));
      e.threads = threads;
      e.workspaceFill = fill;
      const EncodeResult many = Encode(image, e);
      ASSERT_EQ(many.status, 0);
      EXPECT_EQ(many.file, one.file);
      EXPECT_EQ(many.qualityReached, one.qualityReached);
      d.threads = threads;
      d.workspaceFill = fill;
      const DecodeResult back = Decode(one.file, d);
      ASSERT_EQ(back.status, 0);
      EXPECT_EQ(back.image.bytes, oneBack.image.bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SideBySide, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

Image Photo(const std::string& name) { return LoadPng(std::string(VALLO_TEST_DATA) + "/" + name); }

// Photographs, the bands a host asks for, a decoding quality below the
// file's, no key offered for a protected file, and a wrong one.
TEST(SideBySideCalls, PhotographsBandsQualitiesAndKeys) {
  const Image photo = Photo("coffee.png");
  ASSERT_GT(photo.width, 0);
  SxfKeyBlock key{};
  key.freeQuality = 300;
  std::strcpy(key.text, "coffee");
  for (int code : {2, 6}) {
    EncodeOptions e;
    e.colourCode = code;
    e.striped = true;
    e.key = &key;
    const EncodeResult one = Encode(photo, e);
    ASSERT_EQ(one.status, 0);
    for (int32_t band : {7, 32, 64, 400}) {
      e.band = band;
      e.threads = 2;
      EXPECT_EQ(Encode(photo, e).file, one.file) << "band " << band;
    }
    SxfKeyBlock wrong = key;
    std::strcpy(wrong.text, "tea");
    for (const SxfKeyBlock* offered : {static_cast<const SxfKeyBlock*>(&key), static_cast<const SxfKeyBlock*>(nullptr)}) {
      for (int quality : {1024, 500}) {
        DecodeOptions d;
        d.key = offered;
        d.quality = quality;
        d.band = 32;
        const DecodeResult ref = Decode(one.file, d);
        d.threads = 2;
        const DecodeResult many = Decode(one.file, d);
        EXPECT_EQ(many.status, ref.status);
        EXPECT_EQ(many.image.bytes, ref.image.bytes) << "quality " << quality;
      }
    }
    DecodeOptions d;
    d.key = &wrong;
    const int16_t refStatus = Decode(one.file, d).status;
    d.threads = 2;
    EXPECT_EQ(Decode(one.file, d).status, refStatus);
  }
}

// Cut and damaged files: the rows decoded before the break, the status and
// the break itself are those of one thread, whatever the thread count.
TEST(SideBySideCalls, CutAndDamagedFilesDecodeAsWithOneThread) {
  const Image photo = Photo("chelsea.png");
  EncodeOptions e;
  e.colourCode = 2;
  e.striped = true;
  const EncodeResult one = Encode(photo, e);
  ASSERT_EQ(one.status, 0);
  std::vector<std::vector<uint8_t>> files;
  for (size_t cut : {one.file.size() / 3, one.file.size() / 2 + 5, one.file.size() - 4}) {
    files.emplace_back(one.file.begin(), one.file.begin() + static_cast<ptrdiff_t>(cut));
  }
  for (size_t at : {one.file.size() / 4, one.file.size() / 2, one.file.size() - 9}) {
    std::vector<uint8_t> damaged = one.file;
    for (size_t i = at; i < at + 8 && i < damaged.size(); ++i) damaged[i] = 0xFF;
    files.push_back(damaged);
    damaged = one.file;
    damaged[at] ^= 0x5A;
    files.push_back(damaged);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    DecodeOptions d;
    const DecodeResult ref = Decode(files[i], d);
    for (int threads : {2, 4}) {
      d.threads = threads;
      const DecodeResult many = Decode(files[i], d);
      EXPECT_EQ(many.status, ref.status);
      EXPECT_EQ(many.image.bytes, ref.image.bytes);
    }
  }
}

// A byte budget shares bytes from stripe to stripe: such files are coded by
// one thread whatever the request, and a reader without a way to seek
// decodes alone; both still give the one-thread results.
TEST(SideBySideCalls, BudgetsAndUnseekableStreamsStayWithOneThread) {
  const Image photo = Photo("astronaut.png");
  EncodeOptions e;
  e.colourCode = 2;
  e.striped = true;
  e.budget = 40000;
  const EncodeResult one = Encode(photo, e);
  e.threads = 2;
  EXPECT_EQ(Encode(photo, e).file, one.file);
  e.budget = 0;
  e.seekable = false;
  e.threads = 1;
  const EncodeResult noTable = Encode(photo, e);
  e.threads = 2;
  EXPECT_EQ(Encode(photo, e).file, noTable.file);
  DecodeOptions d;
  d.seekable = false;
  const DecodeResult ref = Decode(noTable.file, d);
  d.threads = 2;
  EXPECT_EQ(Decode(noTable.file, d).image.bytes, ref.image.bytes);
}

}  // namespace
