// The define-colour and preset-colour text files: what is accepted, what a
// damaged file gives (a format error and an untouched record), and what is
// written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "filter/base/status.h"
#include "filter/editor/colour_files.h"
#include "tests/support/fuzz_replay.h"
#include "tests/support/special_files.h"

namespace {

// Builds a path under /tmp that includes the process id, so two copies of the test binary running
// at once write different files.
std::string TempPath(const char* name) {
  return "/tmp/vallo_colour_files_" + std::to_string(getpid()) + "_" + name;
}

// Reads the file in binary mode, so a written "\r\n" would show up in the exact comparisons below
// rather than being translated.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each slider value v in -100..100 becomes the position (v + 100) / 200, so -100, 25 and 100 give
// 0, 0.625 and 1, and 10, -20 and 30 give 0.55, 0.4 and 0.65; out-of-range, missing, extra,
// fractional, overflowing and suffixed values are format errors.
TEST(DefineColourFile, ReadsThreeSliderValuesAndRejectsAnythingElse) {
  const struct {
    const char* text;
    int status;
    float positions[3];
  } cases[] = {
      {"0 0 0\n", kOk, {0.5f, 0.5f, 0.5f}},
      {"-100 25 100\r\nignored second line\n", kOk, {0.0f, 0.625f, 1.0f}},
      {"  10\t-20  30", kOk, {0.55f, 0.4f, 0.65f}},
      {"101 0 0\n", kErrFormat, {}},
      {"0 -101 0\n", kErrFormat, {}},
      {"10 20\n", kErrFormat, {}},
      {"10 20 30 40\n", kErrFormat, {}},
      {"10 20 30x\n", kErrFormat, {}},
      {"10 2.5 30\n", kErrFormat, {}},
      {"99999999999999999999 0 0\n", kErrFormat, {}},
      {"", kErrFormat, {}},
      {"\n0 0 0\n", kErrFormat, {}},
      // Three good values, but the line is longer than the 50 bytes read.
      {"10 20 30                                              \n", kErrFormat, {}},
  };
  for (const auto& c : cases) {
    // Prefilled with 0.25 so a rejected case can be seen to leave every position untouched.
    float positions[3] = {0.25f, 0.25f, 0.25f};
    // The length comes from strlen, so the parser is handed an explicit byte count rather than
    // relying on a terminator.
    EXPECT_EQ(DefineColourParse(c.text, std::strlen(c.text), positions), c.status) << c.text;
    for (int k = 0; k < 3; ++k)
      EXPECT_FLOAT_EQ(positions[k], c.status == kOk ? c.positions[k] : 0.25f) << c.text << " value " << k;
  }
}

// A NUL byte is not a number, wherever it is in a token.
TEST(DefineColourFile, TokensWithNulBytesAreDamage) {
  // Built with explicit lengths so each embedded NUL stays inside the std::string instead of
  // ending it.
  const std::string cases[] = {
      std::string("0 \0 0\n", 6),
      std::string("\0 0 0\n", 6),
      std::string("5\0 0 0\n", 7),
      std::string("0 0 -\0\n", 7),
  };
  for (const std::string& text : cases) {
    float positions[3] = {0.25f, 0.25f, 0.25f};
    EXPECT_EQ(DefineColourParse(text.data(), text.size(), positions), kErrFormat) << text.size();
    // The middle position is checked even when the NUL sits in another token, so a rejection must
    // come before any value is stored.
    EXPECT_FLOAT_EQ(positions[1], 0.25f);
  }
}

// Writing maps position p to p * 200 - 100 rounded with halves up: 0.0625 gives -87.5, written as
// -87, and 0.9375 gives 87.5, written as 88; reading back gives (−87 + 100) / 200 = 0.065 and (88
// + 100) / 200 = 0.94.
TEST(DefineColourFile, WritesRoundedValuesWithHalvesUpAndReadsThemBack) {
  const std::string path = TempPath("define.txt");
  // 0.0625 and 0.9375 sit exactly on halves (12.5 and 187.5 before the shift).
  const float positions[3] = {0.0625f, 0.9375f, 0.5f};
  ASSERT_EQ(DefineColourWrite(path.c_str(), positions), kOk);
  EXPECT_EQ(ReadAll(path), "-87 88 0\n");
  float back[3] = {};
  ASSERT_EQ(DefineColourRead(path.c_str(), back), kOk);
  EXPECT_FLOAT_EQ(back[0], 0.065f);
  EXPECT_FLOAT_EQ(back[1], 0.94f);
  EXPECT_FLOAT_EQ(back[2], 0.5f);
  std::remove(path.c_str());
  // Positions outside 0..1 are written as the ends of the sliders.
  EXPECT_EQ(DefineColourValueOf(-0.3f), -100);
  EXPECT_EQ(DefineColourValueOf(1.7f), 100);
  // A file that does not exist is an open error, kept apart from the format errors of a damaged
  // file.
  EXPECT_EQ(DefineColourRead(TempPath("missing.txt").c_str(), back), kErrOpen);
}

// A record with recognisable values, built from a zeroed record the same way every time, so two
// sentinels compare equal byte for byte.
MemoryColour Sentinel() {
  MemoryColour m{};
  m.enabled = 0;
  m.chroma = 7;
  m.hueAngle = 8;
  m.amount = 0.25f;
  std::strcpy(m.name, "old");
  std::strcpy(m.tag, "o");
  return m;
}

TEST(PresetColourFile, ReadsTheTwoLinesAndRejectsDamagedOnesUntouched) {
  const std::string longName(40, 'n');
  // A 40-byte name, twice the 20 bytes the record keeps.
  const std::string withLongName = "1  45  32  0.0 " + longName + "\nL\n";
  const struct {
    std::string text;
    int status;
    float hue, chroma, amount;
    const char* name;
    char tag;
  } cases[] = {
      {"1  45  32  0.0 Skin\nS\n", kOk, 45, 32, 0, "Skin", 'S'},
      {"1 258  40 -0.7 Blue Sky\r\nB", kOk, 258, 40, -0.7f, "Blue Sky", 'B'},
      // Values are held in their ranges; hue 360 is hue 0.
      {"1 400 150 -3.5 Wide\nW\n", kOk, 0, 100, -1, "Wide", 'W'},
      {"1 12.6 7.25 0.5\tTabbed\nT\n", kOk, 12.6f, 7.25f, 0.5f, "Tabbed", 'T'},
      // Control characters become spaces in the name and the tag.
      {std::string("1 10 10 0.0 A\x01" "B\n\x02\n"), kOk, 10, 10, 0, "A B", ' '},
      {std::string("1 10 10 0.0 \0B\nC\n", 17), kOk, 10, 10, 0, " B", 'C'},
      // A long name is cut to 20 bytes; the tag still comes from line 2.
      {withLongName, kOk, 45, 32, 0, "nnnnnnnnnnnnnnnnnnnn", 'L'},
      {"1  45  32  0.0\nS\n", kErrFormat, 0, 0, 0, "", 0},
      {"1  45  32  0.0   \nS\n", kErrFormat, 0, 0, 0, "", 0},
      {"1  45  32  0.0 Skin", kErrFormat, 0, 0, 0, "", 0},
      {"1  45  32\n", kErrFormat, 0, 0, 0, "", 0},
      {"2  45  32  0.0 Skin\nS\n", kErrFormat, 0, 0, 0, "", 0},
      {"1  45x 32  0.0 Skin\nS\n", kErrFormat, 0, 0, 0, "", 0},
      {"1  45  32  0,5 Skin\nS\n", kErrFormat, 0, 0, 0, "", 0},
      {"", kErrFormat, 0, 0, 0, "", 0},
  };
  for (const auto& c : cases) {
    MemoryColour m = Sentinel();
    EXPECT_EQ(PresetColourParse(c.text.data(), c.text.size(), &m), c.status) << c.text;
    // A failing parse must leave the whole record byte-identical to the sentinel, so the parser
    // cannot store fields before it has checked the whole text.
    if (c.status != kOk) {
      const MemoryColour untouched = Sentinel();
      EXPECT_EQ(std::memcmp(&m, &untouched, sizeof m), 0) << c.text;
      continue;
    }
    EXPECT_EQ(m.enabled, 1) << c.text;
    EXPECT_FLOAT_EQ(m.hueAngle, c.hue) << c.text;
    EXPECT_FLOAT_EQ(m.chroma, c.chroma) << c.text;
    EXPECT_FLOAT_EQ(m.amount, c.amount) << c.text;
    EXPECT_STREQ(m.name, c.name) << c.text;
    EXPECT_EQ(m.tag[0], c.tag) << c.text;
    // The tag is one character followed by its terminator.
    EXPECT_EQ(m.tag[1], 0) << c.text;
  }
}

// Each character is three bytes, so 20 bytes hold six whole characters (18 bytes) and two bytes of
// the seventh; that partial character is dropped rather than kept as broken UTF-8.
TEST(PresetColourFile, ANameCutInsideAChineseCharacterDropsThatCharacter) {
  // Eight three-byte characters: 20 bytes end inside the seventh.
  const std::string text = "1 30 20 0.0 肤色肤色肤色肤色\nF\n";
  MemoryColour m = Sentinel();
  ASSERT_EQ(PresetColourParse(text.data(), text.size(), &m), kOk);
  EXPECT_STREQ(m.name, "肤色肤色肤色");
}

TEST(PresetColourFile, WritesTheFormatAndReadsItBack) {
  const std::string path = TempPath("preset.txt");
  MemoryColour sky{};
  sky.enabled = 1;
  sky.chroma = 40;
  sky.hueAngle = 258;
  sky.amount = -0.7f;
  std::strcpy(sky.name, "Blue Sky");
  std::strcpy(sky.tag, "B");
  ASSERT_EQ(PresetColourWrite(path.c_str(), sky), kOk);
  // The written text is compared exactly, including the width padding before 40.
  EXPECT_EQ(ReadAll(path), "1 258  40 -0.7 Blue Sky\nB\n");
  MemoryColour back = Sentinel();
  ASSERT_EQ(PresetColourRead(path.c_str(), &back), kOk);
  EXPECT_FLOAT_EQ(back.hueAngle, 258);
  EXPECT_FLOAT_EQ(back.chroma, 40);
  EXPECT_FLOAT_EQ(back.amount, -0.7f);
  EXPECT_STREQ(back.name, "Blue Sky");
  EXPECT_STREQ(back.tag, "B");
  std::remove(path.c_str());
}

// A chooser can name anything: a folder, a FIFO nobody writes to, a
// socket or a device is an open error, at once, and the record stays.
TEST(ColourFiles, SpecialFilesAreOpenErrorsWithoutWaiting) {
  const std::string dir = TempPath("special");
  // Clears what an earlier run left before making the special files again.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<specialfiles::Special> specials;
  ASSERT_TRUE(specialfiles::Make(dir, "", &specials));
  for (const specialfiles::Special& s : specials) {
    // Each check returns its own code, so the failure message tells which read misbehaved; the
    // message also gives -1 for a run that did not finish within the limit.
    const int exit = specialfiles::ExitCodeWithin(20, [&] {
      float positions[3] = {0.25f, 0.5f, 0.75f};
      if (DefineColourRead(s.path.c_str(), positions) != kErrOpen) return 10;
      if (positions[0] != 0.25f || positions[2] != 0.75f) return 11;
      MemoryColour colour = Sentinel();
      if (PresetColourRead(s.path.c_str(), &colour) != kErrOpen) return 12;
      return std::strcmp(colour.name, "old") == 0 ? 0 : 13;
    });
    EXPECT_EQ(exit, 0) << s.what << ": 10/12 not an open error, 11/13 record changed, -1 hung";
  }
  std::filesystem::remove_all(dir);
}

TEST(ColourFilesFuzzReplay, SeedsAndCrashersReadSafely) { ReplayFuzzInputs("colour_files"); }

}  // namespace
