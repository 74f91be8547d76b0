// Preferences file: real encodings, the framing and writer order, every
// default surviving a round trip, and the reader's replacements, reports and
// stops on damaged files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "filter/base/stream.h"
#include "filter/settings/settings.h"

namespace {

// The callbacks in kServices capture nothing, so they record into this global; SetUp clears it
// before each test and each repeated case.
struct Captured {
  std::vector<std::string> log;
  std::vector<std::pair<int, std::string>> reports;
};
Captured gCaptured;

// Three services: a log line, a report of status and subject, and a text lookup by id. Ids 3026
// and 3027 give format strings and any other id gives an empty string, copied into buf truncated
// to size.
const PrefsServices kServices = {
    [](UiState*, const char* line) { gCaptured.log.push_back(line); },
    [](UiState*, int status, const char* subject) { gCaptured.reports.emplace_back(status, subject); },
    [](UiState*, int id, char* buf, size_t size) {
      const char* text = id == 3026 ? "读取首选项 %d" : id == 3027 ? "读取首选项 %d, 使用默认值" : "";
      std::snprintf(buf, size, "%s", text);
    },
};

using Bytes = std::vector<uint8_t>;

// Big-endian, high byte first, as the file reader expects: 0x0102 becomes bytes 1, 2.
void Put16(Bytes& b, int v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
// Every entry starts with this 8-byte header: 16-bit id, 16-bit type, then a 32-bit element count.
void Header(Bytes& b, int id, int type, uint32_t count) {
  Put16(b, id);
  Put16(b, type);
  Put32(b, count);
}
// Type 2 is one 32-bit integer, so the entry is 12 bytes in all.
void Int32Entry(Bytes& b, int id, int32_t v) {
  Header(b, id, 2, 1);
  Put32(b, uint32_t(v));
}
// Type 3 holds count reals of 4 bytes each, encoded by the module itself so the tests match its
// rounding.
void Real3Entry(Bytes& b, int id, const std::vector<float>& values) {
  Header(b, id, 3, uint32_t(values.size()));
  for (float v : values) {
    uint8_t e[4];
    PrefsEncodeReal(v, kPrefsReal3, e);
    b.insert(b.end(), e, e + 4);
  }
}
// Every hand-built file opens with entry 0 holding 1, the same head the writer produces.
Bytes Start() {
  Bytes b;
  Int32Entry(b, 0, 1);
  return b;
}
// Id 1 with type 0 and count 0 is the closing entry.
void End(Bytes& b) { Header(b, 1, 0, 0); }

class PrefsTest : public testing::Test {
 protected:
  void SetUp() override {
    gCaptured = Captured{};
    PrefsSetServices(&kServices);
    path = testing::TempDir() + "/tintbay_prefs_test_" + std::to_string(getpid()) + ".bin";
    // A leftover file is removed so each test starts with no file; the missing-file test depends
    // on this.
    std::remove(path.c_str());
    PrefsSetDefaults(&defaults);
    // prefs starts as the defaults, so any entry a file does not hold keeps its default value.
    prefs = defaults;
  }
  void TearDown() override {
    PrefsSetServices(nullptr);
    std::remove(path.c_str());
    std::remove((path + ".damaged").c_str());  // what a stopped read set aside
  }
  void WriteBytes(const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  Bytes ReadBytes() {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // prefs is both the starting record and the result, so absent entries keep what prefs held
  // before the call.
  int Read() { return PrefsReadFile(nullptr, path.c_str(), &prefs); }
  std::string path;
  PrefsRecord defaults;
  PrefsRecord prefs;
};

TEST(PrefsReal, EncodingGolden) {
  struct Case {
    float value;
    int type;
    uint8_t bytes[4];
  };
  const Case cases[] = {
      {0.8f, kPrefsReal3, {0x00, 0x66, 0x66, 0x67}},  // exponent 0, mantissa 6710887
      {1.0f, kPrefsReal3, {0x01, 0x40, 0x00, 0x00}},
      {-0.75f, kPrefsReal3, {0x00, 0xA0, 0x00, 0x00}},
      {0.0f, kPrefsReal3, {0x00, 0x00, 0x00, 0x00}},
      {0.8f, kPrefsReal4, {0x00, 0x0C, 0x35, 0x00}},  // 800000
      {-3.0f, kPrefsReal4, {0x02, 0xF4, 0x8E, 0x50}},  // -0.75 * 2^2 as -750000
  };
  for (const Case& c : cases) {
    uint8_t out[4];
    PrefsEncodeReal(c.value, c.type, out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.bytes[i]) << c.value << " byte " << i;
  }
  // Real3 keeps a signed 24-bit mantissa over 2^23, so 0x666667 reads back as 6710887/8388608,
  // slightly above 0.8.
  const uint8_t point8[4] = {0x00, 0x66, 0x66, 0x67};
  const float back = PrefsDecodeReal(point8, kPrefsReal3);
  char text[32];
  std::snprintf(text, sizeof text, "%.8f", double(back));
  EXPECT_STREQ(text, "0.80000007");
  // Mantissas beyond the limits are clamped on reading.
  const uint8_t minimum[4] = {0x00, 0x80, 0x00, 0x00};
  // 0x800000 is -8388608 as a signed 24-bit value; the reader clamps it one step up to -8388607.
  EXPECT_EQ(PrefsDecodeReal(minimum, kPrefsReal3), -8388607.0f / 8388608.0f);
  const uint8_t big4[4] = {0x00, 0x7F, 0xFF, 0xFF};
  // 0x7FFFFF is 8388607, which the reader clamps to 999999 and then divides by a million.
  EXPECT_FLOAT_EQ(PrefsDecodeReal(big4, kPrefsReal4), 0.999999f);
}

TEST_F(PrefsTest, DefaultFileFramingAndOrder) {
  ASSERT_EQ(PrefsWriteFile(nullptr, path.c_str(), &prefs), 0);
  const Bytes b = ReadBytes();
  // Entry 0, int32, count 1, value 1; then entry 55, byte, count 1, value 1.
  const Bytes head = {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 55, 0, 0, 0, 0, 0, 1, 1};
  ASSERT_GE(b.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin()));
  // The closing entry sits in the last 8 bytes, with nothing after it.
  const Bytes tail = {0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), b.end() - 8));
  std::vector<int> ids;
  // Walks the headers only; payload size is count times 1, 2 or 4 bytes for types 0, 1 and others.
  // For example, entry 0 with type 2 and count 1 advances 12 bytes.
  for (size_t at = 0; at + 8 <= b.size();) {
    const int id = (b[at] << 8) | b[at + 1];
    const int type = (b[at + 2] << 8) | b[at + 3];
    const uint32_t count = (uint32_t(b[at + 4]) << 24) | (b[at + 5] << 16) | (b[at + 6] << 8) | b[at + 7];
    ids.push_back(id);
    at += 8 + count * (type == 0 ? 1 : type == 1 ? 2 : 4);
  }
  // The writer's exact entry order, from the opening entry 0 to the closing entry 1.
  const std::vector<int> order = {0,  55, 52, 95, 94, 58, 56, 57, 61,  109, 110, 83,  85,  84, 86, 71,
                                  53, 64, 78, 72, 77, 99, 63, 62, 79,  81,  80,  82,  107, 106, 50, 91,
                                  51, 103, 105, 108, 104, 54, 90, 74, 73, 88, 96, 97, 75, 102, 66, 67,
                                  68, 69, 59, 89, 98, 76, 70, 111, 1};
  EXPECT_EQ(ids, order);
}

TEST_F(PrefsTest, MissingFileIsCreatedFromTheRecordAndReadBack) {
  prefs.gridLevel = 3;
  std::strcpy(prefs.customName, "mine");
  prefs.memoryColours[4].enabled = 1;
  prefs.memoryColours[4].chroma = 55.5f;
  std::strcpy(prefs.memoryColours[4].name, "Sand");
  std::strcpy(prefs.memoryColours[4].tag, "D");
  prefs.previousPars.blackPoint = 0.125f;
  prefs.sharpenNoise.noiseRadius[1] = 12;
  prefs.sepiaTone[0] = 0.75f;
  // A missing file counts as success: the reader logs the open error and writes the given record
  // out.
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(gCaptured.log.front(), "Ui_Prefs_ReadAll: FLOpen error -4");
  EXPECT_EQ(gCaptured.log[2], "Write out defaults instead.");
  PrefsRecord back;
  PrefsSetDefaults(&back);
  // A second read of the file just written, into a fresh defaults record, shows which edits
  // reached the file.
  ASSERT_EQ(PrefsReadFile(nullptr, path.c_str(), &back), 0);
  EXPECT_EQ(back.gridLevel, 3);
  EXPECT_STREQ(back.customName, "mine");
  EXPECT_EQ(back.memoryColours[4].enabled, 1);
  EXPECT_NEAR(back.memoryColours[4].chroma, 55.5f, 1e-5);
  EXPECT_STREQ(back.memoryColours[4].name, "Sand");
  EXPECT_STREQ(back.memoryColours[4].tag, "D");
  // Colour 1 was never edited, so its default name has to survive the write.
  EXPECT_STREQ(back.memoryColours[1].name, "Foliage");
  EXPECT_FLOAT_EQ(back.previousPars.blackPoint, 0.125f);
  EXPECT_EQ(back.sharpenNoise.noiseRadius[1], 12);
  EXPECT_FLOAT_EQ(back.sepiaTone[0], 0.75f);
  EXPECT_STREQ(back.nameSuffix, "-Kv");
  EXPECT_TRUE(gCaptured.reports.empty());
}

TEST_F(PrefsTest, DefaultsSurviveTheirOwnFile) {
  ASSERT_EQ(PrefsWriteFile(nullptr, path.c_str(), &prefs), 0);
  PrefsRecord back;
  PrefsSetDefaults(&back);
  // Non-default values in back must be overwritten by the file's defaults, 2 and 32.
  back.startWith = 1;
  back.memoryColours[0].chroma = 99;
  ASSERT_EQ(PrefsReadFile(nullptr, path.c_str(), &back), 0);
  EXPECT_TRUE(gCaptured.reports.empty());
  EXPECT_EQ(back.startWith, 2);
  // The tolerance allows for rounding in the file's real encoding.
  EXPECT_NEAR(back.memoryColours[0].chroma, 32.0f, 1e-5);
  EXPECT_NEAR(back.preferredSaturation, 0.8f, 1e-6);
  EXPECT_TRUE(RefRgbMatch(&back.previousPars.refRGB, &defaults.previousPars.refRGB));
  float a[kFlatCount], b[kFlatCount];
  EditParsStoreFlat(&back.customPars, a, kFlatCount);
  EditParsStoreFlat(&defaults.customPars, b, kFlatCount);
  for (int i = 0; i < kFlatCount; ++i) EXPECT_NEAR(a[i], b[i], 1e-6) << i;
}

TEST_F(PrefsTest, OnlyFramingKeepsEveryDefault) {
  Bytes b = Start();
  End(b);
  WriteBytes(b);
  ASSERT_EQ(Read(), 0);
  // A file holding only framing must leave every byte of the record as it was.
  EXPECT_EQ(std::memcmp(&prefs, &defaults, sizeof prefs), 0);
}

TEST_F(PrefsTest, TouchCreatesOnlyFraming) {
  ASSERT_EQ(PrefsTouchFile(nullptr, path.c_str()), 0);
  // 20 bytes: the entry 0 head and the closing entry, nothing else.
  const Bytes expected = {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ReadBytes(), expected);
  // Touching a file that already exists still succeeds.
  EXPECT_EQ(PrefsTouchFile(nullptr, path.c_str()), 0);
  // An unopenable path returns -4, the same code the reader logs for an open failure.
  EXPECT_EQ(PrefsTouchFile(nullptr, "/nonexistent-dir/prefs"), -4);
}

TEST_F(PrefsTest, ReplacementsAreReportedAndReadingGoesOn) {
  struct Case {
    int id;
    int32_t value;
    // A member pointer lets one loop check a different int32 field in each case.
    int32_t PrefsRecord::*field;
    int32_t expected;
  };
  const Case cases[] = {
      {64, 5, &PrefsRecord::startWith, 0},        {52, 3, &PrefsRecord::sampleSize, 0},
      {53, -1, &PrefsRecord::readoutMode, 1},     {61, 4, &PrefsRecord::okAction, 0},
      {51, 8, &PrefsRecord::gridLevel, 7},        {70, 15, &PrefsRecord::workingSpaceIndex, 13},
      {88, 2, &PrefsRecord::outputFormat, 0},     {99, 65057, &PrefsRecord::memoryColourSet, 65056},
      {98, 65088, &PrefsRecord::keenColorSet, 65087}, {83, 4, &PrefsRecord::embeddedProfilePolicy, 3},
      {85, 0, &PrefsRecord::spareInt85, 3},       {81, 3, &PrefsRecord::spareInt81, 1},
      {79, 3, &PrefsRecord::missingProfilePolicy, 1}, {96, 3, &PrefsRecord::namingMode, 0},
  };
  for (const Case& c : cases) {
    // SetUp is called again for each case to clear the captures, remove the file and reset prefs.
    SetUp();
    Bytes b = Start();
    Int32Entry(b, c.id, c.value);
    // Reading 1234 here shows the reader went on past the replaced entry.
    Int32Entry(b, 56, 1234);  // read after the damaged entry
    End(b);
    WriteBytes(b);
    EXPECT_EQ(Read(), 0) << c.id;
    EXPECT_EQ(prefs.*c.field, c.expected) << c.id;
    EXPECT_EQ(prefs.spareInt56, 1234);
    ASSERT_EQ(gCaptured.reports.size(), 1u) << c.id;
    // -9 is the report status for a value replaced by its default.
    EXPECT_EQ(gCaptured.reports[0].first, -9);
    // The subject is text 3027 filled with the entry's id through the services table.
    EXPECT_EQ(gCaptured.reports[0].second, "读取首选项 " + std::to_string(c.id) + ", 使用默认值");
  }
}

// What the record holds for one entry after a read, as the module's own
// writer puts it out: the entry's values in file order (bytes, 32-bit
// integers, or reals decoded). The test never looks at record fields, so it
// reads the same whichever member keeps a value.
struct Written {
  int type = -1;
  std::vector<double> values;
};

Written WrittenEntry(const PrefsRecord& record, int id) {
  PrefsRecord copy = record;
  Written w;
  // The entries alone, into memory: the framing is the file layer's.
  static std::vector<uint8_t> block(1 << 20);
  FileSpec spec;
  FileStream stream;
  if (FileSpecSetMemory(&spec, block.data(), block.size(), 0) != 0 || StreamOpen(&stream, &spec, "wb") != 0)
    return w;
  const int status = PrefsWriteEntries(nullptr, &copy, &stream);
  long length = 0;
  StreamTell(&stream, &length);
  StreamClose(&stream);
  if (status != 0) return w;
  const Bytes b(block.begin(), block.begin() + length);
  for (size_t at = 0; at + 8 <= b.size();) {
    const int entry = (b[at] << 8) | b[at + 1];
    const int type = (b[at + 2] << 8) | b[at + 3];
    const uint32_t count = (uint32_t(b[at + 4]) << 24) | (b[at + 5] << 16) | (b[at + 6] << 8) | b[at + 7];
    const size_t size = type == 0 ? 1 : type == 1 ? 2 : 4;
    at += 8;
    if (entry == id) {
      w.type = type;
      // A count that runs past the buffer end stops at the last whole element.
      for (uint32_t i = 0; i < count && at + size <= b.size(); ++i, at += size) {
        const uint8_t* p = &b[at];
        if (type == kPrefsByte)
          w.values.push_back(p[0]);
        else if (type == kPrefsInt32)
          w.values.push_back(int32_t((uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]));
        else
          w.values.push_back(PrefsDecodeReal(p, type));
      }
      return w;
    }
    // Skips the payload of an entry that is not the one asked for.
    at += count * size;
  }
  return w;
}

// Joins values with a leading space each, for failure messages.
std::string Describe(const std::vector<double>& values) {
  std::string s;
  for (double v : values) s += " " + std::to_string(v);
  return s;
}

// Every entry with a range, from the table below (the file format's ranges,
// written out here): its lowest and highest values are kept without a
// report, one step below and one above get the entry's replacement with one
// report, and what the module writes back afterwards is checked. A second
// entry after the probed one must still be read.
TEST_F(PrefsTest, EveryEntryKeepsItsEndsAndReplacesOneStepBeyond) {
  enum Kind { kInt, kFlag, kReal };
  struct Range {
    int id;
    Kind kind;
    double low, high, replacement;
  };
  const Range ranges[] = {
      {52, kInt, 0, 2, 0},   {61, kInt, 0, 3, 0},   {83, kInt, 0, 3, 3},    {85, kInt, 1, 3, 3},
      {53, kInt, 0, 2, 1},   {64, kInt, 0, 3, 0},   {79, kInt, 0, 2, 1},    {81, kInt, 1, 2, 1},
      {51, kInt, 0, 7, 7},   {96, kInt, 0, 2, 0},   {70, kInt, 0, 14, 13},
      {55, kFlag, 0, 1, 1},  {58, kFlag, 0, 1, 0},  {71, kFlag, 0, 1, 1},   {72, kFlag, 0, 1, 0},
      {77, kFlag, 0, 1, 1},  {107, kFlag, 0, 1, 1}, {106, kFlag, 0, 1, 1},  {50, kFlag, 0, 1, 1},
      {73, kFlag, 0, 1, 1},  {66, kFlag, 0, 1, 0},  {67, kFlag, 0, 1, 0},   {68, kFlag, 0, 1, 1},
      {69, kFlag, 0, 1, 0},  {59, kFlag, 0, 1, 0},  {89, kFlag, 0, 1, 1},   {76, kFlag, 0, 1, 1},
      {78, kReal, 0, 1, 1},  {54, kReal, 0, 1, 0.8},
  };
  // Writes one probe and the entry after it, reads the file, and returns
  // the reports; `prefs` holds what was read.
  auto readBack = [&](const std::function<void(Bytes&)>& entry, const std::string& what) {
    // A fresh fixture state for each probe, so reports counted are this probe's only.
    SetUp();
    Bytes b = Start();
    entry(b);
    Int32Entry(b, 56, 4321);
    End(b);
    WriteBytes(b);
    EXPECT_EQ(Read(), 0) << what;
    // Checks through the writer that entry 56 after the probe was read.
    EXPECT_EQ(WrittenEntry(prefs, 56).values, std::vector<double>{4321}) << what << ": the next entry was not read";
    return gCaptured.reports.size();
  };
  for (const Range& r : ranges) {
    // A flag is one byte: one below 0 is 255, and 2 is the first above 1.
    const double step = r.kind == kReal ? 0.01 : 1;
    // For a real with range 0..1 the probes are -0.01 and 1.01; a flag's range 0..1 gives 255 and
    // 2.
    const double below = r.kind == kFlag ? 255 : r.low - step, above = r.high + step;
    const std::pair<double, double> probes[] = {
        {r.low, r.low}, {r.high, r.high}, {below, r.replacement}, {above, r.replacement}};
    for (const auto& [value, expected] : probes) {
      const std::string what = "entry " + std::to_string(r.id) + " value " + std::to_string(value);
      const size_t reports = readBack(
          [&](Bytes& b) {
            if (r.kind == kInt) {
              Int32Entry(b, r.id, int32_t(value));
            } else if (r.kind == kFlag) {
              Header(b, r.id, kPrefsByte, 1);
              b.push_back(uint8_t(value));
            } else {
              Real3Entry(b, r.id, {float(value)});
            }
          },
          what);
      // Only the two out-of-range probes are expected to report.
      const bool inside = value >= r.low && value <= r.high;
      EXPECT_EQ(reports, inside ? 0u : 1u) << what;
      const Written back = WrittenEntry(prefs, r.id);
      ASSERT_EQ(back.values.size(), 1u) << what;
      // Integers and flags must match exactly; reals allow 1e-6 for the encoding.
      EXPECT_NEAR(back.values[0], expected, r.kind == kReal ? 1e-6 : 0) << what;
    }
  }
  // Sets and open-ended ranges: written, read back; equal means no report.
  const struct {
    int id;
    std::vector<std::pair<int32_t, int32_t>> probes;
  } listed[] = {
      {88, {{0, 0}, {1, 1}, {7, 7}, {9, 9}, {-1, 0}, {2, 0}, {6, 0}, {8, 0}, {10, 0}}},
      {99, {{0, 0}, {65056, 65056}, {65057, 65056}, {1 << 20, 65056}}},
      {98, {{0, 0}, {65087, 65087}, {65088, 65087}, {1 << 20, 65087}}},
      // Any value; the reader keeps the lowest integer for "not a number".
      {56, {{INT32_MIN + 1, INT32_MIN + 1}, {INT32_MAX, INT32_MAX}}},
      {57, {{INT32_MIN + 1, INT32_MIN + 1}, {INT32_MAX, INT32_MAX}}},
  };
  for (const auto& e : listed) {
    for (const auto& [value, expected] : e.probes) {
      const std::string what = "entry " + std::to_string(e.id) + " value " + std::to_string(value);
      SetUp();
      Bytes b = Start();
      Int32Entry(b, e.id, value);
      End(b);
      WriteBytes(b);
      EXPECT_EQ(Read(), 0) << what;
      EXPECT_EQ(WrittenEntry(prefs, e.id).values, std::vector<double>{double(expected)}) << what;
      // A value kept as written means no report; one replaced means exactly one.
      EXPECT_EQ(gCaptured.reports.size(), value == expected ? 0u : 1u) << what;
    }
  }
  // Three components, each 0 to 1, else all three 0.5.
  for (int id : {105, 108, 104}) {
    const std::vector<std::vector<float>> probes = {{0.0f, 0.5f, 1.0f}, {1.0f, 0.0f, 0.25f}, {-0.01f, 0.2f, 0.3f},
                                                    {0.2f, 1.01f, 0.3f}, {0.2f, 0.3f, -0.01f}};
    for (const std::vector<float>& v : probes) {
      // The entry is in range only if all three components lie in 0..1.
      const bool inside = std::all_of(v.begin(), v.end(), [](float x) { return x >= 0.0f && x <= 1.0f; });
      const std::string what = "entry " + std::to_string(id) + Describe({v[0], v[1], v[2]});
      const size_t reports = readBack([&](Bytes& b) { Real3Entry(b, id, v); }, what);
      const Written back = WrittenEntry(prefs, id);
      ASSERT_EQ(back.values.size(), 3u) << what;
      // One bad component resets all three to 0.5, not just the bad one.
      for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(back.values[c], inside ? v[c] : 0.5, 1e-6) << what;
      EXPECT_EQ(reports, inside ? 0u : 1u) << what;
    }
  }
  // Whole entries of several values, written and what comes back. Sharpening
  // (on, amount, key channel): on as any non-zero, amount 1 to 24 (else 6),
  // key channel always -1. Noise (on, YUV, radius 0..2, level 0..2, shape):
  // radius 1 and 2 within 3 to 16 (else 8 and 4), levels 1 and 2 within 1
  // to 50 (else 16), the first radius and level 0, shape 4.
  struct Whole {
    int id;
    std::vector<int32_t> written, back;
    bool replaced;
  } wholes[] = {
      {102, {5, 1, -1}, {1, 1, -1}, false},
      {102, {0, 24, -1}, {0, 24, -1}, false},
      {102, {1, 0, -1}, {1, 6, -1}, true},
      {102, {1, 25, -1}, {1, 6, -1}, true},
      {102, {1, 12, 0}, {1, 12, -1}, true},
      {103, {1, 0, 0, 3, 16, 0, 1, 50, 4}, {1, 0, 0, 3, 16, 0, 1, 50, 4}, false},
      {103, {0, 1, 0, 16, 3, 0, 50, 1, 4}, {0, 1, 0, 16, 3, 0, 50, 1, 4}, false},
      {103, {1, 1, 0, 2, 17, 0, 0, 51, 4}, {1, 1, 0, 8, 4, 0, 16, 16, 4}, true},
      {103, {1, 1, 1, 3, 3, 1, 1, 1, 4}, {1, 1, 0, 3, 3, 0, 1, 1, 4}, true},
      {103, {1, 1, 0, 3, 3, 0, 1, 1, 5}, {1, 1, 0, 3, 3, 0, 1, 1, 4}, true},
  };
  for (const Whole& c : wholes) {
    std::string what = "entry " + std::to_string(c.id);
    for (int32_t v : c.written) what += " " + std::to_string(v);
    const size_t reports = readBack(
        [&](Bytes& b) {
          Header(b, c.id, kPrefsInt32, uint32_t(c.written.size()));
          for (int32_t v : c.written) Put32(b, uint32_t(v));
        },
        what);
    // Checked through the writer, so the test holds whichever fields store the values.
    EXPECT_EQ(WrittenEntry(prefs, c.id).values, std::vector<double>(c.back.begin(), c.back.end())) << what;
    EXPECT_EQ(reports, c.replaced ? 1u : 0u) << what;
  }
}

TEST_F(PrefsTest, FlagsAndRealsWithTheirReplacements) {
  struct Case {
    int id;
    uint8_t PrefsRecord::*field;
    uint8_t expected;
  };
  const Case cases[] = {{55, &PrefsRecord::keenColorMode, 1}, {58, &PrefsRecord::largeWindow, 0},
                        {66, &PrefsRecord::showNeutralMenu, 0}, {67, &PrefsRecord::showCurve, 0},
                        {69, &PrefsRecord::showPixelValues, 0}, {72, &PrefsRecord::keepExif, 0},
                        {89, &PrefsRecord::showStartWizard, 1}, {106, &PrefsRecord::previewSharpen, 1}};
  for (const Case& c : cases) {
    SetUp();
    Bytes b = Start();
    // The flag gets 7, outside 0..1, so it falls back to its default.
    Header(b, c.id, 0, 1);
    b.push_back(7);
    // 1.5 is above 1, so entry 54 falls back to 0.8; entry 78 at -0.5 falls back to 1.0.
    Real3Entry(b, 54, {1.5f});
    Real3Entry(b, 78, {-0.5f});
    End(b);
    WriteBytes(b);
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(prefs.*c.field, c.expected) << c.id;
    EXPECT_FLOAT_EQ(prefs.preferredSaturation, 0.8f);
    EXPECT_EQ(prefs.jpegQuality, 1.0f);
    // One report each for the flag, entry 54 and entry 78.
    EXPECT_EQ(gCaptured.reports.size(), 3u);
  }
}

TEST_F(PrefsTest, EditParsEntries) {
  EditPars old;
  EditParsInit(&old, nullptr);
  old.blackPoint = 0.25f;
  std::vector<float> flat(kFlatCount);
  EditParsStoreFlat(&old, flat.data(), kFlatCount);
  Bytes b = Start();
  // Entry 109 gets only the first kFlatCountOld reals, the older shorter form, and is read without
  // a report.
  Real3Entry(b, 109, std::vector<float>(flat.begin(), flat.begin() + kFlatCountOld));
  flat[599] = 0.49f;  // gamma: the whole previous record falls back to defaults
  // Entry 110 gets the full kFlatCount reals, with the one changed value at index 599.
  Real3Entry(b, 110, flat);
  End(b);
  WriteBytes(b);
  ASSERT_EQ(Read(), 0);
  EXPECT_FLOAT_EQ(prefs.customPars.blackPoint, 0.25f);
  EXPECT_EQ(prefs.customPars.toneRGB[0], 0.5f);
  // The previous record is back to defaults, so the 0.0 from old and the changed gamma are both
  // gone.
  EXPECT_EQ(prefs.previousPars.blackPoint, 0.0f);
  EXPECT_EQ(prefs.previousPars.refRGB.gamma, 2.2f);
  // Only entry 110 is reported; the short entry 109 is accepted.
  ASSERT_EQ(gCaptured.reports.size(), 1u);
  EXPECT_EQ(gCaptured.reports[0].second, "读取首选项 110, 使用默认值");
}

TEST_F(PrefsTest, SpecialReaders) {
  Bytes b = Start();
  // Memory colours: colour 1 has a hue of 360, colour 4 a chroma of 200.
  std::vector<float> mc = {1, 32, 45, 0, 1, 40, 360, -0.5f, 1, 40, 258, -0.7f,
                           0, 0, 0, 0, 1, 200, 10, 0, 0, 0, 0, 0};
  // 24 reals as six colours of four values: enabled, chroma, hue, amount.
  Real3Entry(b, 62, mc);
  // Entry 104 has 1.2 in its middle component, so all three become 0.5; 105 is in range and kept.
  Real3Entry(b, 104, {0.2f, 1.2f, 0.3f});
  Real3Entry(b, 105, {0.4f, 0.5f, 0.6f});
  // Amount 30 is above 24 and the key channel is not -1: both replaced, with one report.
  Header(b, 102, 2, 3);
  for (int32_t v : {5, 30, 2}) Put32(b, uint32_t(v));
  Header(b, 103, 2, 9);
  // Radii 2 and 17 and levels 0 and 51 are out of range, the first radius is not 0 and the shape
  // is not 4; all are fixed, with one report.
  for (int32_t v : {1, 0, 1, 2, 17, 0, 0, 51, 3}) Put32(b, uint32_t(v));
  // 256 bytes of text for entry 94; the name keeps 255 of them, without a report.
  Header(b, 94, 0, 256);
  for (int i = 0; i < 256; ++i) b.push_back('x');
  // An unknown id is skipped by its count and size without a report.
  Header(b, 999, 2, 1);  // unknown: skipped without a report
  Put32(b, 1);
  End(b);
  WriteBytes(b);
  ASSERT_EQ(Read(), 0);
  // Colour 1's hue of 360 brings back its default colour rather than only the hue.
  EXPECT_NEAR(prefs.memoryColours[1].hueAngle, 120.0f, 1e-4) << "back to Foliage";
  EXPECT_STREQ(prefs.memoryColours[1].name, "Foliage");
  // Colour 4's chroma of 200 disables the colour and zeroes its hue.
  EXPECT_EQ(prefs.memoryColours[4].enabled, 0);
  EXPECT_EQ(prefs.memoryColours[4].hueAngle, 0.0f);
  for (float v : prefs.sepiaTone) EXPECT_EQ(v, 0.5f);
  EXPECT_NEAR(prefs.neutralColour[2], 0.6f, 1e-6);
  EXPECT_EQ(prefs.sharpenNoise.sharpenOn, 1);
  EXPECT_EQ(prefs.sharpenNoise.sharpenAmount, 6);
  EXPECT_EQ(prefs.sharpenNoise.sharpenKeyChannel, -1);
  EXPECT_EQ(prefs.sharpenNoise.noiseOn, 1);
  EXPECT_EQ(prefs.sharpenNoise.noiseYuv, 0);
  EXPECT_EQ(prefs.sharpenNoise.noiseRadius[0], 0);
  EXPECT_EQ(prefs.sharpenNoise.noiseRadius[1], 8);
  EXPECT_EQ(prefs.sharpenNoise.noiseRadius[2], 4);
  EXPECT_EQ(prefs.sharpenNoise.noiseLevel[1], 16);
  EXPECT_EQ(prefs.sharpenNoise.noiseLevel[2], 16);
  EXPECT_EQ(prefs.sharpenNoise.noiseShape, 4);
  EXPECT_EQ(std::string(prefs.customName), std::string(255, 'x'));
  std::vector<int> reported;
  // Bytes 0 to 15 are the fixed prefix, five three-byte characters and a space, so stoi parses the
  // id up to the comma.
  for (const auto& r : gCaptured.reports) reported.push_back(std::stoi(r.second.substr(16)));
  EXPECT_EQ(reported, (std::vector<int>{62, 104, 102, 103}));
  // The second log line names colour 1 as invalid.
  EXPECT_EQ(gCaptured.log[1].rfind("首选项文件中的预设色彩 1 无效：", 0), 0u);
}

TEST_F(PrefsTest, OlderMemoryColourEntry) {
  Bytes b = Start();
  // Twelve reals as four colours of chroma, hue and amount; colour 2's chroma of 200 is out of
  // range.
  Real3Entry(b, 60, {30, 40, 0.1f, 50, 100, -0.2f, 200, 0, 0, 0, 0, 0});  // colour 2 out of range
  End(b);
  // Colour 1 starts disabled, so reading entry 60 is what enables it.
  prefs.memoryColours[1].enabled = 0;
  WriteBytes(b);
  ASSERT_EQ(Read(), 0);
  EXPECT_TRUE(gCaptured.reports.empty());
  EXPECT_NEAR(prefs.memoryColours[0].chroma, 30.0f, 1e-5);
  EXPECT_EQ(prefs.memoryColours[1].enabled, 1);
  EXPECT_NEAR(prefs.memoryColours[1].amount, -0.2f, 1e-6);
  // The replaced colour takes its defaults, 40 and 258, the same values as the default colour data
  // in SpecialReaders.
  EXPECT_NEAR(prefs.memoryColours[2].chroma, 40.0f, 1e-5) << "out of range: its default";
  EXPECT_NEAR(prefs.memoryColours[2].hueAngle, 258.0f, 1e-4);
}

TEST_F(PrefsTest, DamageStopsTheReadButKeepsWhatWasRead) {
  struct Case {
    const char* what;
    int status;
    int reportedId;  // 0: no report
  };
  // -8 marks damage in the structure and -5 a file that ends early; only a count mismatch on 52
  // and text written as reals on 95 are reported.
  const Case cases[] = {{"wrong count", -8, 52}, {"bad type", -8, 0}, {"truncated", -5, 0},
                        {"huge count", -8, 0},  {"text as reals", -8, 95}, {"entry 0 count", -8, 0}};
  for (const Case& c : cases) {
    SetUp();
    Bytes b = Start();
    Int32Entry(b, 51, 2);
    const std::string what = c.what;
    if (what == "wrong count") {
      Header(b, 52, 2, 2);
      Put32(b, 1);
      Put32(b, 1);
    } else if (what == "bad type") {
      Header(b, 52, 5, 1);
      Put32(b, 1);
    } else if (what == "truncated") {
      // 629 reals are claimed but only one follows, so the file ends inside the entry.
      Header(b, 109, 3, 629);
      Put32(b, 0);
    } else if (what == "huge count") {
      // A count this large cannot fit in the file; it is refused as -8 rather than read.
      Header(b, 109, 3, 0x7FFFFFFF);
    } else if (what == "text as reals") {
      Header(b, 95, 3, 256);
      for (int i = 0; i < 256; ++i) Put32(b, 0);
    } else {
      // Entry 0 with a count of 2 instead of 1 stops the read.
      Header(b, 0, 2, 2);
      Put32(b, 1);
      Put32(b, 1);
    }
    Int32Entry(b, 70, 3);  // never reached
    End(b);
    WriteBytes(b);
    EXPECT_EQ(Read(), c.status) << c.what;
    // Entry 51, read before the damage, stays in the record.
    EXPECT_EQ(prefs.gridLevel, 2) << c.what;
    // 13 is the default, so entry 70 was never reached.
    EXPECT_EQ(prefs.workingSpaceIndex, 13) << c.what;
    if (c.reportedId) {
      ASSERT_EQ(gCaptured.reports.size(), 1u) << c.what;
      EXPECT_EQ(gCaptured.reports[0].second, "读取首选项 " + std::to_string(c.reportedId));
    } else {
      EXPECT_TRUE(gCaptured.reports.empty()) << c.what;
    }
  }
  // A 3-byte file is shorter than one header: -5, and the record stays untouched.
  SetUp();
  WriteBytes(Bytes{0, 0, 0});
  EXPECT_EQ(Read(), -5);
  EXPECT_EQ(std::memcmp(&prefs, &defaults, sizeof prefs), 0);
}

}  // namespace

namespace {

// The editing dialog's last window (entry 111): kept as written, absent in
// older files (which leave "none saved"), and dropped with a report when it
// cannot be a window.
TEST_F(PrefsTest, TheSavedWindowRoundTripsAndADamagedOneMeansNone) {
  // -1 in the first edge means no window saved.
  EXPECT_EQ(defaults.savedWindow[0], -1);
  const struct {
    int32_t edges[4];  // top, left, bottom, right
    bool kept;
  } cases[] = {
      {{40, 30, 700, 1000}, true},
      {{-1, -1, -1, -1}, true},
      {{40, 30, 40, 1000}, false},      // empty
      {{40, 30, 700, 70000}, false},    // beyond 16-bit coordinates
      {{700, 30, 40, 1000}, false},     // upside down
  };
  for (const auto& c : cases) {
    SetUp();
    Bytes b = Start();
    Header(b, 111, 2, 4);
    for (int32_t v : c.edges) Put32(b, uint32_t(v));
    End(b);
    WriteBytes(b);
    EXPECT_EQ(Read(), 0);
    // A dropped window sets all four edges to -1, not just the bad one.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(prefs.savedWindow[i], c.kept ? c.edges[i] : -1) << c.edges[2];
    EXPECT_EQ(gCaptured.reports.size(), c.kept ? 0u : 1u) << c.edges[2];
  }
  // Written and read back whole.
  SetUp();
  const int32_t window[4] = {12, 34, 567, 890};
  std::copy(window, window + 4, prefs.savedWindow);
  ASSERT_EQ(PrefsWriteFile(nullptr, path.c_str(), &prefs), 0);
  // prefs goes back to defaults so the edges can only come from the file.
  prefs = defaults;
  ASSERT_EQ(Read(), 0);
  EXPECT_TRUE(std::equal(window, window + 4, prefs.savedWindow));
  // An older file without the entry: none saved.
  SetUp();
  Bytes older = Start();
  Int32Entry(older, 56, 7);
  End(older);
  WriteBytes(older);
  // 5 is not a default, so it shows the reader does not touch the window when entry 111 is absent.
  prefs.savedWindow[0] = 5;
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(prefs.spareInt56, 7);
  EXPECT_EQ(prefs.savedWindow[0], 5);  // the reader leaves what it was given
}

}  // namespace
