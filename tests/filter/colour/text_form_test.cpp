// Text form of the edit record and the stream layer under it: the exact "v5"
// bytes, round trips through memory and disk, older files, line endings and
// malformed input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "filter/colour/colour.h"

namespace {

// Writes into a 64 KiB memory block that starts with length 0; afterwards spec.length is the
// number of bytes written.
std::string WriteToString(const EditPars& p) {
  std::vector<unsigned char> block(64 * 1024);
  FileSpec spec;
  EXPECT_EQ(FileSpecSetMemory(&spec, block.data(), block.size(), 0), 0);
  EXPECT_EQ(EditParsWriteText(&p, &spec), 0);
  return std::string(reinterpret_cast<char*>(block.data()), spec.length);
}

// Taken by value so the buffer outlives the read; the text size is given as both the block's
// capacity and its length.
int ReadFromString(EditPars* p, std::string text) {
  FileSpec spec;
  FileSpecSetMemory(&spec, text.data(), text.size(), text.size());
  return EditParsReadText(p, &spec);
}

// Splits only on CR LF and drops anything after the last CR LF, so LF-only or CR-only text yields
// no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  return lines;
}

class TextFormTest : public testing::Test {
 protected:
  void SetUp() override {
    // A non-default working space keeps the stored gamma, white and primaries apart from the
    // defaults.
    WorkingSpace ws{1.8f, {0.9642f, 1.0f, 0.8249f}, {0.7347f, 0.2653f, 0.1596f, 0.8404f, 0.0366f, 0.0001f}};
    ASSERT_EQ(EditParsInit(&p, &ws), 0);
    p.linear = 1;
    p.balBin[0] = LumaBin{{0.01f, 0.02f, 0.03f}, 1};
    p.blackPoint = -0.1f;
    p.whitePoint = 1.7f;
    p.hue[1].hueShift = -12.5f;
    p.hue[5].hueBin[19] = LumaBin{{2.9f, 2.8f, 2.7f}, 3};
    p.balanceTarget[0] = 12.0f;
    p.balanceTarget[1] = 80.0f;
    p.balanceTarget[2] = -0.25f;
    p.toneRGB[0] = 0.6f;
  }
  EditPars p;
};

TEST_F(TextFormTest, V5BlockGolden) {
  const std::string text = WriteToString(p);
  const auto lines = Lines(text);
  // 154 lines in all: the marker, linear, 20 balance bins, the points, the five scalars, and six
  // hue entries of 21 lines each (a scalar line plus 20 bins). Then come two working-space lines,
  // the balance targets and the tone.
  ASSERT_EQ(lines.size(), 154u);
  EXPECT_EQ(text.size(), text.find_last_of('\n') + 1) << "every line ends in CR LF";
  EXPECT_EQ(lines[0], "v5");
  EXPECT_EQ(lines[1], "1");
  EXPECT_EQ(lines[2], "0.010000 0.020000 0.030000 1");
  EXPECT_EQ(lines[3], "0.000000 0.000000 0.000000 0");
  // The points line holds black, grey and white; grey keeps its default 0.5.
  EXPECT_EQ(lines[22], "-0.100000 0.500000 1.700000");
  EXPECT_EQ(lines[23], "0.500000 0.500000 0.500000 0.500000 0.500000");
  EXPECT_EQ(lines[24], "0.000000 0.000000 0.500000 0.500000 6");
  // Entry 1 starts at 24 + 21 and holds base hue, shift, the two 0.5 fields and id 7.
  EXPECT_EQ(lines[45], "60.000000 -12.500000 0.500000 0.500000 7");
  // Entry 5 starts at 24 + 5 × 21 = 129, and its bin 19 is the twentieth line after that.
  EXPECT_EQ(lines[24 + 5 * 21 + 20], "2.900000 2.800000 2.700000 3");
  EXPECT_EQ(lines[150], "1.800000 0.964200 1.000000 0.824900");
  EXPECT_EQ(lines[151], "0.734700 0.265300 0.159600 0.840400 0.036600 0.000100");
  EXPECT_EQ(lines[152], "12.000000 80.000000 -0.250000");
  EXPECT_EQ(lines[153], "0.600000 0.500000 0.500000");
}

TEST(FormatReal, MatchesPrintfRounding) {
  const float values[] = {0.9999999f, -0.0000004f, 123456.789f, 0.5f, 1e-7f, -2.5f, 0.0000005f};
  for (float v : values) {
    char ours[64], theirs[64];
    FormatReal(v, ours, sizeof ours);
    // The expected text is printf's %f applied to the value widened to double.
    std::snprintf(theirs, sizeof theirs, "%f", double(v));
    EXPECT_STREQ(ours, theirs);
  }
  char buf[64];
  FormatReal(0.9999999f, buf, sizeof buf);
  // 0.9999999f rounds up with a carry into the integer digit.
  EXPECT_STREQ(buf, "1.000000");
}

TEST_F(TextFormTest, RoundTripThroughMemoryAndDisk) {
  EditPars back;
  ASSERT_EQ(ReadFromString(&back, WriteToString(p)), 0);
  EXPECT_EQ(back.linear, 1);
  EXPECT_FLOAT_EQ(back.blackPoint, -0.1f);
  EXPECT_FLOAT_EQ(back.hue[1].hueShift, -12.5f);
  EXPECT_EQ(back.hue[5].hueBin[19].count, 3);
  EXPECT_FLOAT_EQ(back.refRGB.xyzWhite[2], 0.8249f);
  EXPECT_FLOAT_EQ(back.balanceTarget[2], -0.25f);
  EXPECT_FLOAT_EQ(back.toneRGB[0], 0.6f);
  // Reading the text leaves the balance tables stale, just as loading the flat form does.
  EXPECT_EQ(back.balanceTablesValid, 0);

  // The process id keeps concurrent runs from sharing a file.
  const std::string path = testing::TempDir() + "/tintbay_text_form_" + std::to_string(getpid()) + ".txt";
  FileSpec spec;
  ASSERT_EQ(FileSpecSetPath(&spec, path.c_str()), 0);
  ASSERT_EQ(EditParsWriteText(&p, &spec), 0);
  EditPars fromDisk;
  ASSERT_EQ(EditParsReadText(&fromDisk, &spec), 0);
  EXPECT_FLOAT_EQ(fromDisk.whitePoint, 1.7f);
  EXPECT_EQ(StreamDelete(&spec), 0);
  // Once the file is gone, opening it for reading fails with -4.
  EXPECT_EQ(EditParsReadText(&fromDisk, &spec), -4);
}

TEST_F(TextFormTest, OlderFileWithoutMarker) {
  auto lines = Lines(WriteToString(p));
  std::string old;
  for (size_t i = 1; i < 152; ++i) old += lines[i] + "\r\n";
  EditPars back;
  ASSERT_EQ(ReadFromString(&back, old), 0);
  EXPECT_EQ(back.linear, 1);
  // Fields absent from the older layout keep their defaults.
  EXPECT_EQ(back.balanceTarget[0], 0.0f);
  EXPECT_EQ(back.toneRGB[0], 0.5f);
  EXPECT_FLOAT_EQ(back.refRGB.primaries[5], 0.0001f);
}

TEST_F(TextFormTest, AnyLineEndingIsAccepted) {
  const std::string crlf = WriteToString(p);
  for (const char* ending : {"\n", "\r"}) {
    std::string text;
    // Rebuilds the same lines ended with LF only, then with CR only.
    for (const auto& line : Lines(crlf)) text += line + ending;
    EditPars back;
    ASSERT_EQ(ReadFromString(&back, text), 0) << int(ending[0]);
    EXPECT_FLOAT_EQ(back.toneRGB[0], 0.6f);
  }
}

TEST_F(TextFormTest, MalformedAndTruncatedInput) {
  auto lines = Lines(WriteToString(p));
  auto join = [](const std::vector<std::string>& ls) {
    std::string t;
    for (const auto& l : ls) t += l + "\r\n";
    return t;
  };
  EditPars back;
  auto bad = lines;
  bad[26] = "0.1 0.2 0.3";  // a hueBin line with three items
  EXPECT_EQ(ReadFromString(&back, join(bad)), -8);
  EXPECT_FLOAT_EQ(back.blackPoint, -0.1f) << "what was read before the fault stays";
  EXPECT_EQ(back.hue[5].hueBin[19].count, 0);
  bad = lines;
  bad[22] = "-0.1 1.5 1.7";  // grey point above 1
  // A value that parses but is out of range gives -1, distinct from the parse fault's -8.
  EXPECT_EQ(ReadFromString(&back, join(bad)), -1);
  bad = lines;
  // A negative bin count is refused in the same way.
  bad[3] = "0 0 0 -4";
  EXPECT_EQ(ReadFromString(&back, join(bad)), -1);
  bad = lines;
  bad.resize(100);
  // Input that ends before the last line gives -5, and so does empty input.
  EXPECT_EQ(ReadFromString(&back, join(bad)), -5);
  EXPECT_EQ(ReadFromString(&back, ""), -5);
  // A single 5000-character line with no ending gives -8.
  EXPECT_EQ(ReadFromString(&back, std::string(5000, '7')), -8);
  bad = lines;
  bad[1] = "1e-3";  // read as 1
  ASSERT_EQ(ReadFromString(&back, join(bad)), 0);
  EXPECT_EQ(back.linear, 1);
}

TEST(ParseTextLine, ItemsAndStops) {
  int32_t ints[4];
  float reals[4];
  // Spaces and tabs both separate items; the return value is the number of items stored.
  EXPECT_EQ(ParseTextLine("  1.5\t-2 7", "%f %d %d", ints, reals), 3);
  EXPECT_FLOAT_EQ(reals[0], 1.5f);
  EXPECT_EQ(ints[0], -2);
  EXPECT_EQ(ints[1], 7);
  EXPECT_EQ(ParseTextLine("1e-3", "%f", ints, reals), 1);
  EXPECT_FLOAT_EQ(reals[0], 1.0f);
  // Parsing stops at an item that does not end at whitespace: 1e-3 yields 1, and the 2 after it is
  // never reached.
  EXPECT_EQ(ParseTextLine("1e-3 2", "%f %f", ints, reals), 1);
  // A lone minus sign is not a number, so nothing is stored.
  EXPECT_EQ(ParseTextLine("- 1", "%d", ints, reals), 0);
  EXPECT_EQ(ParseTextLine("99999999999", "%d", ints, reals), 1);
  // Integers out of range saturate to INT32_MAX.
  EXPECT_EQ(ints[0], INT32_MAX);
  EXPECT_EQ(ParseTextLine("2.5", "%d", ints, reals), 1);
  // %d keeps only the digits before the point.
  EXPECT_EQ(ints[0], 2);
}

TEST(Stream, MemoryBlockBounds) {
  unsigned char block[8];
  FileSpec spec;
  // A capacity of 8 bytes with an initial length of 0.
  ASSERT_EQ(FileSpecSetMemory(&spec, block, sizeof block, 0), 0);
  EXPECT_TRUE(FileSpecIsMemory(&spec));
  FileStream s;
  ASSERT_EQ(StreamOpen(&s, &spec, "wb"), 0);
  EXPECT_EQ(StreamWrite(&s, "abcdef", 6), 0);
  // 6 + 3 bytes exceed the 8-byte block, giving -6.
  EXPECT_EQ(StreamWrite(&s, "ghi", 3), -6);
  // Seeking is limited by the written length of 6, not the capacity, so position 7 fails.
  EXPECT_EQ(StreamSeek(&s, 7, kSeekSet), -2);
  // Two bytes back from the end of 6 puts the position at 4, so XY overwrites e and f.
  EXPECT_EQ(StreamSeek(&s, -2, kSeekEnd), 0);
  EXPECT_EQ(StreamWrite(&s, "XY", 2), 0);
  EXPECT_EQ(StreamClose(&s), 0);
  EXPECT_EQ(spec.length, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 6), "abcdXY");
  ASSERT_EQ(StreamOpen(&s, &spec, "rb"), 0);
  char buf[8];
  // A stream opened for reading refuses writes.
  EXPECT_EQ(StreamWrite(&s, "a", 1), -6);
  EXPECT_EQ(StreamRead(&s, buf, 4), 0);
  // Only two bytes remain, so a four-byte read fails with -5.
  EXPECT_EQ(StreamRead(&s, buf, 4), -5);
  StreamClose(&s);
}

TEST(Stream, ReadLineLimitsAndEndings) {
  std::string text = "abcdefgh\r\nxy\rz\n\nlast";
  FileSpec spec;
  FileSpecSetMemory(&spec, text.data(), text.size(), text.size());
  FileStream s;
  ASSERT_EQ(StreamOpen(&s, &spec, "rb"), 0);
  // Six bytes hold at most four characters here, so a longer line comes back in pieces; the CR LF
  // after "efgh" is consumed with the second piece.
  char buf[6];  // at most 4 characters a line
  // LF, CR and CR LF each end one line; a blank line yields an empty string, and the final line
  // needs no ending.
  const char* expected[] = {"abcd", "efgh", "xy", "z", "", "last"};
  for (const char* e : expected) {
    ASSERT_EQ(StreamReadLine(&s, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, e);
  }
  // At the end of the data, the next call gives -5.
  EXPECT_EQ(StreamReadLine(&s, buf, sizeof buf), -5);
  StreamClose(&s);
}

TEST(Stream, FilesOpenSeekAndFail) {
  FileSpec spec;
  ASSERT_EQ(FileSpecSetPath(&spec, "/nonexistent-dir/x"), 0);
  FileStream s;
  // Neither read nor update mode can open a path whose directory is missing.
  EXPECT_EQ(StreamOpen(&s, &spec, "rb"), -4);
  EXPECT_EQ(StreamOpen(&s, &spec, "r+b"), -4);
  // A 2000-character path is refused when the spec is set, before any open.
  EXPECT_EQ(FileSpecSetPath(&spec, std::string(2000, 'a').c_str()), -1);
  const std::string path = testing::TempDir() + "/tintbay_stream_" + std::to_string(getpid()) + ".bin";
  ASSERT_EQ(FileSpecSetPath(&spec, path.c_str()), 0);
  std::remove(path.c_str());
  ASSERT_EQ(StreamOpen(&s, &spec, "r+b"), 0) << "update falls back to creating";
  EXPECT_EQ(StreamWriteText(&s, "one\ntwo"), 0);
  EXPECT_EQ(StreamSeek(&s, 0, kSeekSet), 0);
  char buf[16];
  EXPECT_EQ(StreamRead(&s, buf, 5), 0);
  // Text writes expand LF to CR LF.
  EXPECT_EQ(std::string(buf, 5), "one\r\n");
  // A negative absolute position gives -7.
  EXPECT_EQ(StreamSeek(&s, -1, kSeekSet), -7);
  EXPECT_EQ(StreamClose(&s), 0);
  EXPECT_EQ(StreamDelete(&spec), 0);
}

}  // namespace
