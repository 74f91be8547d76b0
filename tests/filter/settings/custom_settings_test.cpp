// Custom settings files: the colour block and the sharpen/noise trailer go
// out and come back; older and trailer-less files still load; a damaged
// file loads nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "filter/settings/settings.h"

namespace {

// Binary mode keeps "\r\n" intact for the tests that check line endings. A file that cannot be
// opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binary mode and truncation, so the bytes written are exactly the text, with no newline
// translation and no leftover tail from a longer earlier file.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Splits on "\r\n" only, and a final ending adds no empty line: "a\r\nb\r\n" gives {"a", "b"}.
// Bare "\n" or "\r" stay inside a line.
std::vector<std::string> SplitCrlf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The ending follows every line, the last included, so joining with "\r\n" after SplitCrlf gives
// back a file that ended in "\r\n".
std::string JoinWith(const std::vector<std::string>& lines, const char* ending) {
  std::string out;
  for (const auto& l : lines) out += l + ending;
  return out;
}

// The sharpen/noise lines of a custom settings text, from the marker on.
std::string TrailerOf(const std::string& text) {
  // Everything from the first "-----" on, or an empty string when the text has no marker.
  const size_t at = text.find("-----");
  return at == std::string::npos ? std::string() : text.substr(at);
}

// Lets trailers be compared whatever line ending each was written with.
std::string WithoutCr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

class CustomSettings : public ::testing::Test {
 protected:
  // Naming the file after the current test keeps each test on its own file. saved_ gets
  // non-default values in both the colour block and the sharpen/noise record, while target_ starts
  // from the EditParsInit defaults.
  void SetUp() override {
    path_ = std::string(VALLO_BUILD_DIR) + "/tests/custom_settings_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    saved_ = std::make_unique<EditPars>();
    ASSERT_EQ(EditParsInit(saved_.get(), nullptr), 0);
    saved_->brightness = 0.625f;
    saved_->contrast = 0.375f;
    saved_->blackPoint = 0.02f;
    saved_->balanceTarget[0] = 12.5f;
    saved_->balanceTarget[1] = 70.0f;
    saved_->toneRGB[0] = 0.4f;
    saved_->sharpenNoise.sharpenOn = 1;
    saved_->sharpenNoise.sharpenAmount = 10;
    saved_->sharpenNoise.sharpenKeyChannel = 2;
    saved_->sharpenNoise.noiseOn = 1;
    saved_->sharpenNoise.noiseYuv = 0;
    saved_->sharpenNoise.noiseShape = 2;
    saved_->sharpenNoise.noiseRadius[1] = 5;
    saved_->sharpenNoise.noiseRadius[2] = 6;
    saved_->sharpenNoise.noiseLevel[1] = 20;
    saved_->sharpenNoise.noiseLevel[2] = 30;
    target_ = std::make_unique<EditPars>();
    ASSERT_EQ(EditParsInit(target_.get(), nullptr), 0);
  }
  // Removes the test's file even when the test failed part-way.
  void TearDown() override { std::remove(path_.c_str()); }

  // The block alone, as an older writer left it.
  std::string BlockOnly() {
    // Writes through a FileSpec with CustomSettingsWrite, which leaves out the trailer, and
    // returns the text so a test can edit it further.
    FileSpec spec{};
    EXPECT_EQ(FileSpecSetPath(&spec, path_.c_str()), 0);
    EXPECT_EQ(CustomSettingsWrite(saved_.get(), &spec), 0);
    return ReadAll(path_);
  }

  std::string path_;
  std::unique_ptr<EditPars> saved_, target_;
};

TEST_F(CustomSettings, RoundTripCarriesColourAndSharpenNoise) {
  ASSERT_EQ(CustomSettingsSave(saved_.get(), path_.c_str()), 0);
  const std::string text = ReadAll(path_);
  // rfind with start 0 only matches at the very beginning, so this checks the file opens with the
  // "v5" line.
  EXPECT_EQ(text.rfind("v5\r\n", 0), 0u);
  // The trailer follows saved_: "1 10 2" is sharpenOn, amount and key channel; "1 0 2" is noiseOn,
  // noiseYuv and shape; then the four radii and the four levels, with entries 0 and 3 at 0.
  EXPECT_NE(text.find("-----\r\n1 10 2\r\n1 0 2\r\n0 5 6 0\r\n0 20 30 0\r\n"), std::string::npos) << text;

  ASSERT_EQ(CustomSettingsLoad(target_.get(), path_.c_str()), 0);
  EXPECT_FLOAT_EQ(target_->brightness, 0.625f);
  EXPECT_FLOAT_EQ(target_->contrast, 0.375f);
  EXPECT_FLOAT_EQ(target_->blackPoint, 0.02f);
  EXPECT_FLOAT_EQ(target_->balanceTarget[0], 12.5f);
  EXPECT_FLOAT_EQ(target_->balanceTarget[1], 70.0f);
  EXPECT_FLOAT_EQ(target_->toneRGB[0], 0.4f);
  EXPECT_EQ(target_->sharpenNoise.sharpenOn, 1);
  EXPECT_EQ(target_->sharpenNoise.sharpenAmount, 10);
  EXPECT_EQ(target_->sharpenNoise.sharpenKeyChannel, 2);
  EXPECT_EQ(target_->sharpenNoise.noiseOn, 1);
  EXPECT_EQ(target_->sharpenNoise.noiseYuv, 0);
  EXPECT_EQ(target_->sharpenNoise.noiseShape, 2);
  EXPECT_EQ(target_->sharpenNoise.noiseRadius[1], 5);
  EXPECT_EQ(target_->sharpenNoise.noiseRadius[2], 6);
  EXPECT_EQ(target_->sharpenNoise.noiseLevel[1], 20);
  EXPECT_EQ(target_->sharpenNoise.noiseLevel[2], 30);
  EXPECT_EQ(EditParsValidate(target_.get()), 0);
}

TEST_F(CustomSettings, FileWithoutTrailerKeepsTheRecordsSharpenNoise) {
  // The file has no trailer, and 9 and 44 are planted so the load can be seen to leave the
  // record's sharpen/noise fields alone.
  BlockOnly();
  target_->sharpenNoise.sharpenAmount = 9;
  target_->sharpenNoise.noiseLevel[1] = 44;
  FileSpec spec{};
  ASSERT_EQ(FileSpecSetPath(&spec, path_.c_str()), 0);
  int state = -1;
  EXPECT_EQ(CustomSettingsReadTrailer(target_.get(), &spec, &state), 0);
  EXPECT_EQ(state, kCustomTrailerAbsent);

  ASSERT_EQ(CustomSettingsLoad(target_.get(), path_.c_str()), 0);
  EXPECT_FLOAT_EQ(target_->brightness, 0.625f);
  // sharpenOn keeps target_'s initial value rather than saved_'s 1, because no trailer was read.
  EXPECT_EQ(target_->sharpenNoise.sharpenOn, 0);
  EXPECT_EQ(target_->sharpenNoise.sharpenAmount, 9);
  EXPECT_EQ(target_->sharpenNoise.noiseLevel[1], 44);
}

TEST_F(CustomSettings, OlderFileLoadsWithDefaultBalanceTargetAndTone) {
  // Older writers had no marker line and stopped after the working space.
  std::vector<std::string> lines = SplitCrlf(BlockOnly());
  // Drops the "v5" line and the last two lines of the block before rewriting the file.
  ASSERT_GT(lines.size(), 4u);
  ASSERT_EQ(lines.front(), "v5");
  lines.erase(lines.begin());
  lines.resize(lines.size() - 2);
  WriteAll(path_, JoinWith(lines, "\r\n"));

  auto defaults = std::make_unique<EditPars>();
  ASSERT_EQ(EditParsInit(defaults.get(), nullptr), 0);
  // Non-default values here show that the load resets these fields to the defaults rather than
  // leaving them as they were.
  target_->balanceTarget[0] = 99.0f;
  target_->toneRGB[2] = 0.9f;
  ASSERT_EQ(CustomSettingsLoad(target_.get(), path_.c_str()), 0);
  EXPECT_FLOAT_EQ(target_->brightness, 0.625f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(target_->balanceTarget[i], defaults->balanceTarget[i]) << i;
    EXPECT_FLOAT_EQ(target_->toneRGB[i], defaults->toneRGB[i]) << i;
  }

  FileSpec spec{};
  ASSERT_EQ(FileSpecSetPath(&spec, path_.c_str()), 0);
  int state = -1;
  // Without the "v5" line the trailer reader returns kErrFormat and reports kCustomTrailerNotV5
  // instead of kCustomTrailerAbsent.
  EXPECT_EQ(CustomSettingsReadTrailer(target_.get(), &spec, &state), kErrFormat);
  EXPECT_EQ(state, kCustomTrailerNotV5);
}

TEST_F(CustomSettings, DamagedFileLoadsNothing) {
  ASSERT_EQ(CustomSettingsSave(saved_.get(), path_.c_str()), 0);
  const std::string good = ReadAll(path_);
  const size_t trailer = good.find("-----");
  ASSERT_NE(trailer, std::string::npos);
  const std::string block = good.substr(0, trailer);
  const struct {
    const char* why;
    std::string text;
  } cases[] = {
      {"a line with too few values", block + "-----\r\n1 10\r\n1 0 2\r\n0 5 6 0\r\n0 20 30 0\r\n"},
      {"a trailer cut short", block + "-----\r\n1 10 2\r\n1 0 2\r\n"},
      {"a separator and nothing more", block + "-----\r\n"},
      {"a noise radius the stage cannot run", block + "-----\r\n1 10 2\r\n1 0 2\r\n0 500 6 0\r\n0 20 30 0\r\n"},
      {"a block cut short", good.substr(0, trailer / 2)},
      {"an empty file", ""},
  };
  // Each damaged text must fail to load and leave target_ byte for byte as the copy taken just
  // before.
  for (const auto& c : cases) {
    WriteAll(path_, c.text);
    auto before = std::make_unique<EditPars>(*target_);
    EXPECT_NE(CustomSettingsLoad(target_.get(), path_.c_str()), 0) << c.why;
    EXPECT_EQ(std::memcmp(before.get(), target_.get(), sizeof(EditPars)), 0) << c.why;
  }
  // A missing file and an empty path fail with their own codes, kErrOpen and kErrParam.
  EXPECT_EQ(CustomSettingsLoad(target_.get(), (path_ + ".missing").c_str()), kErrOpen);
  EXPECT_EQ(CustomSettingsLoad(target_.get(), ""), kErrParam);
}

// Each value of a custom settings file at both ends of its range loads and
// reads back; one step past either end loads nothing. The ranges are the
// edit record's, written out here. A value is put in by replacing a sentinel
// the writer left in the text.
TEST_F(CustomSettings, EveryValueLoadsAtItsEndsAndNothingLoadsPastThem) {
  // A field is reached either by a member pointer or, for array elements, by the accessor; low and
  // high are the inclusive ends that must load.
  struct Field {
    const char* name;
    float EditPars::*scalar;  // null: reached through `at`
    float* (*at)(EditPars*);
    float low, high;
    const char* field;  // how a refusal names it
  };
  const Field fields[] = {
      {"blackPoint", &EditPars::blackPoint, nullptr, -1.0f, 1.0f, "blackPoint ="},
      {"grayPoint", &EditPars::grayPoint, nullptr, 0.0f, 1.0f, "grayPoint ="},
      {"whitePoint", &EditPars::whitePoint, nullptr, 0.0f, 2.0f, "whitePoint ="},
      {"brightness", &EditPars::brightness, nullptr, 0.0f, 1.0f, "brightness ="},
      {"shadow", &EditPars::shadow, nullptr, 0.0f, 1.0f, "shadow ="},
      {"highlight", &EditPars::highlight, nullptr, 0.0f, 1.0f, "highlight ="},
      {"contrast", &EditPars::contrast, nullptr, 0.0f, 1.0f, "contrast ="},
      {"saturation", &EditPars::saturation, nullptr, 0.0f, 1.0f, "saturation ="},
      {"balance chroma", nullptr, [](EditPars* p) { return &p->balanceTarget[0]; }, 0.0f, 100.0f, "balanceTarget[0]"},
      {"balance hue", nullptr, [](EditPars* p) { return &p->balanceTarget[1]; }, 0.0f, 360.0f, "balanceTarget[1]"},
      {"balance slope", nullptr, [](EditPars* p) { return &p->balanceTarget[2]; }, -1.0f, 1.0f, "balanceTarget[2]"},
      {"tone red", nullptr, [](EditPars* p) { return &p->toneRGB[0]; }, 0.0f, 1.0f, "toneRGB[0]"},
      {"tone green", nullptr, [](EditPars* p) { return &p->toneRGB[1]; }, 0.0f, 1.0f, "toneRGB[1]"},
      {"tone blue", nullptr, [](EditPars* p) { return &p->toneRGB[2]; }, 0.0f, 1.0f, "toneRGB[2]"},
      {"hue 2 base", nullptr, [](EditPars* p) { return &p->hue[2].baseHue; }, 0.0f, 360.0f, "hue[2].baseHue"},
      {"hue 3 brightness", nullptr, [](EditPars* p) { return &p->hue[3].brightness; }, 0.0f, 1.0f,
       "hue[3].brightness"},
      {"hue 4 saturation", nullptr, [](EditPars* p) { return &p->hue[4].saturation; }, 0.0f, 1.0f,
       "hue[4].saturation"},
  };
  auto slot = [](EditPars* p, const Field& f) { return f.scalar ? &(p->*f.scalar) : f.at(p); };
  // The writer prints 0.123457f as this text. The uniqueness check below makes sure the splice
  // replaces only the field under test.
  const char* kSentinel = "0.123457";
  for (const Field& f : fields) {
    auto pars = std::make_unique<EditPars>(*saved_);
    *slot(pars.get(), f) = 0.123457f;
    ASSERT_EQ(CustomSettingsSave(pars.get(), path_.c_str()), 0) << f.name;
    const std::string text = ReadAll(path_);
    const size_t at = text.find(kSentinel);
    ASSERT_NE(at, std::string::npos) << f.name;
    ASSERT_EQ(text.find(kSentinel, at + 1), std::string::npos) << f.name << ": the sentinel is not unique";
    // One step is 0.1% of the range. For balance hue (0 to 360) that is 0.36, so the failing
    // probes are -0.360000 and 360.360000. For blackPoint (-1 to 1) they are -1.002000 and
    // 1.002000.
    const float step = (f.high - f.low) * 0.001f;
    const std::pair<float, bool> probes[] = {{f.low, true}, {f.high, true}, {f.low - step, false}, {f.high + step, false}};
    for (const auto& [value, loads] : probes) {
      char number[32];
      std::snprintf(number, sizeof number, "%f", double(value));
      WriteAll(path_, text.substr(0, at) + number + text.substr(at + std::strlen(kSentinel)));
      // A fresh default record for each probe, so an earlier probe's load cannot carry into this
      // one.
      auto target = std::make_unique<EditPars>();
      ASSERT_EQ(EditParsInit(target.get(), nullptr), 0);
      const auto before = std::make_unique<EditPars>(*target);
      char why[256];
      const int status = CustomSettingsLoad(target.get(), path_.c_str(), why, sizeof why);
      if (loads) {
        EXPECT_EQ(status, 0) << f.name << " " << number;
        EXPECT_FLOAT_EQ(*slot(target.get(), f), value) << f.name << " " << number;
      } else {
        // A format error that says which value, not a general problem.
        EXPECT_EQ(status, kErrFormat) << f.name << " " << number;
        // The refusal text must contain the field's own name, so a maintainer renaming a field in
        // the message must update the table.
        EXPECT_NE(std::string(why).find(f.field), std::string::npos) << f.name << ": " << why;
        EXPECT_EQ(std::memcmp(before.get(), target.get(), sizeof(EditPars)), 0) << f.name << " " << number;
      }
    }
  }
  // The sharpen/noise trailer: amount 1 to 24, key channel -1 to 3, shape 0
  // to 5, radius 1 and 2 from 3 to 16, level 1 and 2 from 1 to 50, radius
  // and level 0 always 0.
  ASSERT_EQ(CustomSettingsSave(saved_.get(), path_.c_str()), 0);
  const std::string good = ReadAll(path_);
  // The colour block alone, which each trailer row below is appended to.
  const std::string block = good.substr(0, good.find("-----"));
  // The first two rows hold every trailer value at its low and high end. Each failing row starts
  // from {6, -1, 4, 8, 4, 16, 16, 0, 0} and moves exactly one value one past its range.
  struct Trailer {
    int amount, key, shape, radius1, radius2, level1, level2, radius0, level0;
    bool loads;
  } trailers[] = {
      {1, -1, 0, 3, 3, 1, 1, 0, 0, true},      {24, 3, 5, 16, 16, 50, 50, 0, 0, true},
      {0, -1, 4, 8, 4, 16, 16, 0, 0, false},   {25, -1, 4, 8, 4, 16, 16, 0, 0, false},
      {6, -2, 4, 8, 4, 16, 16, 0, 0, false},   {6, 4, 4, 8, 4, 16, 16, 0, 0, false},
      {6, -1, -1, 8, 4, 16, 16, 0, 0, false},  {6, -1, 6, 8, 4, 16, 16, 0, 0, false},
      {6, -1, 4, 2, 4, 16, 16, 0, 0, false},   {6, -1, 4, 8, 17, 16, 16, 0, 0, false},
      {6, -1, 4, 8, 4, 0, 16, 0, 0, false},    {6, -1, 4, 8, 4, 16, 51, 0, 0, false},
      {6, -1, 4, 8, 4, 16, 16, 1, 0, false},   {6, -1, 4, 8, 4, 16, 16, 0, 1, false},
  };
  for (const Trailer& t : trailers) {
    char tail[200];
    // The line layout matches the one checked in the round-trip test, with noiseOn and noiseYuv
    // both set to 1 and the fourth radius and level fixed at 0.
    std::snprintf(tail, sizeof tail, "-----\r\n1 %d %d\r\n1 1 %d\r\n%d %d %d 0\r\n%d %d %d 0\r\n", t.amount, t.key,
                  t.shape, t.radius0, t.radius1, t.radius2, t.level0, t.level1, t.level2);
    WriteAll(path_, block + tail);
    auto target = std::make_unique<EditPars>();
    ASSERT_EQ(EditParsInit(target.get(), nullptr), 0);
    const int status = CustomSettingsLoad(target.get(), path_.c_str());
    if (t.loads) {
      EXPECT_EQ(status, 0) << tail;
      // What was loaded, as the module writes it out again.
      ASSERT_EQ(CustomSettingsSave(target.get(), path_.c_str()), 0) << tail;
      // Saving again and comparing trailers without CRs shows every accepted value is kept
      // exactly, not just accepted.
      EXPECT_EQ(WithoutCr(TrailerOf(ReadAll(path_))), WithoutCr(tail)) << tail;
    } else {
      EXPECT_NE(status, 0) << tail;
    }
  }
}

TEST_F(CustomSettings, AcceptsLfAndCrLineEndings) {
  ASSERT_EQ(CustomSettingsSave(saved_.get(), path_.c_str()), 0);
  const std::vector<std::string> lines = SplitCrlf(ReadAll(path_));
  // The same lines, rejoined with LF, then CR, then CRLF, must all load the same values.
  // int(ending[0]) tags a failure with 10 or 13.
  for (const char* ending : {"\n", "\r", "\r\n"}) {
    WriteAll(path_, JoinWith(lines, ending));
    auto loaded = std::make_unique<EditPars>();
    ASSERT_EQ(EditParsInit(loaded.get(), nullptr), 0);
    ASSERT_EQ(CustomSettingsLoad(loaded.get(), path_.c_str()), 0) << int(ending[0]);
    EXPECT_FLOAT_EQ(loaded->brightness, 0.625f);
    EXPECT_EQ(loaded->sharpenNoise.sharpenAmount, 10);
    EXPECT_EQ(loaded->sharpenNoise.noiseLevel[2], 30);
  }
}

}  // namespace
