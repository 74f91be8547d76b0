// The profile writer and reader on their own: the bytes each tag type
// becomes, the table with shared tags and padding, what the reader gives
// back, and damaged or hostile files that must be refused with kErrFormat.
#include "filter/icc/icc_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "filter/base/guarded_alloc.h"
#include "tests/support/fuzz_replay.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

Bytes Write(IccProfile* profile) {
  uint32_t size = 0;
  EXPECT_EQ(IccProfileLayout(profile, &size), kOk);
  Bytes out(size + 1);
  FileSpec spec;
  FileSpecSetMemory(&spec, out.data(), out.size(), 0);
  EXPECT_EQ(IccProfileWrite(profile, &spec), kOk);
  out.resize(spec.length);
  return out;
}

// Reads header and table, then every tag parsed; the first failure.
int ReadAll(Bytes bytes, std::vector<IccTag>* tags = nullptr) {
  bytes.push_back(0);
  FileSpec spec;
  FileSpecSetMemory(&spec, bytes.data(), bytes.size(), bytes.size() - 1);
  FileStream s;
  StreamOpen(&s, &spec, "rb");
  IccHeader header;
  IccTagTable table{};
  int status = IccReadHeader(&s, &header);
  if (status == kOk) status = IccReadTagTable(&s, &header, &table);
  for (uint32_t i = 0; i < table.count && status == kOk; ++i) {
    IccTag tag;
    status = IccReadTagParsed(&s, &table, int(i), &tag);
    if (status == kOk && tags)
      tags->push_back(tag);
    else if (status == kOk)
      IccTagFree(&tag);
  }
  IccTagTableFree(&table);
  StreamClose(&s);
  return status;
}

IccLut SmallLut(int precision) {
  IccLut lut{};
  lut.precision = precision;
  lut.inputs = 3;
  lut.outputs = 2;
  lut.gridPoints = 2;
  lut.matrix[0] = lut.matrix[4] = lut.matrix[8] = 65536;
  lut.inEntries = lut.outEntries = precision == 1 ? 256 : 3;
  lut.inTables = static_cast<uint16_t*>(GuardedAlloc(sizeof(uint16_t) * 3 * lut.inEntries));
  lut.clut = static_cast<uint16_t*>(GuardedAlloc(sizeof(uint16_t) * 16));
  lut.outTables = static_cast<uint16_t*>(GuardedAlloc(sizeof(uint16_t) * 2 * lut.outEntries));
  for (int i = 0; i < 3 * lut.inEntries; ++i) lut.inTables[i] = uint16_t(i % lut.inEntries);
  for (int i = 0; i < 16; ++i) lut.clut[i] = uint16_t(i * 17);
  for (int i = 0; i < 2 * lut.outEntries; ++i) lut.outTables[i] = uint16_t(i * 7 % 256);
  return lut;
}

class ProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    const IccHeaderParams header{0, 0, 1, 1, IccSig("    "), 7};
    ASSERT_EQ(IccProfileCreate(&profile, &header, "Ab", "(c) V"), kOk);
  }
  void TearDown() override { IccProfileFree(&profile); }
  // Adds a typed tag of number fields.
  void AddValues(uint32_t sig, uint32_t type, std::vector<double> values) {
    IccTag tag{};
    tag.sig = sig;
    tag.type = type;
    tag.valueCount = uint32_t(values.size());
    tag.values = static_cast<double*>(GuardedAlloc(sizeof(double) * values.size()));
    std::memcpy(tag.values, values.data(), sizeof(double) * values.size());
    ASSERT_EQ(IccAddTag(&profile, &tag), kOk);
  }
  Bytes TagBytes(const Bytes& file, int index) {
    const size_t entry = 132 + 12 * size_t(index);
    const uint32_t offset = Get32(file, entry + 4), size = Get32(file, entry + 8);
    return Bytes(file.begin() + offset, file.begin() + offset + size);
  }
  IccProfile profile{};
};

TEST_F(ProfileTest, DescriptionIsATextDescriptionWithUnicodeAndScriptCodeParts) {
  const Bytes file = Write(&profile);
  const Bytes desc = TagBytes(file, 0);
  // type, reserved, ASCII count 3 "Ab\0", language 0, Unicode count 3,
  // "A" "b" "\0" in 16 bits, ScriptCode code 0 and count 0, 67 zeros.
  Bytes expected = {'d', 'e', 's', 'c', 0, 0, 0, 0, 0,   0, 0,   3, 'A', 'b', 0, 0,
                    0,   0,   0,   0,   0, 0, 3, 0, 'A', 0, 'b', 0, 0,   0,   0, 0};
  expected.resize(expected.size() + 67, 0);
  EXPECT_EQ(desc, expected);
  EXPECT_EQ(desc.size(), 90u + 3u * 3u);
  const Bytes cprt = TagBytes(file, 1);
  EXPECT_EQ(cprt, (Bytes{'t', 'e', 'x', 't', 0, 0, 0, 0, '(', 'c', ')', ' ', 'V', 0}));
  // Data of the next tag starts on a 4-byte boundary after zero padding.
  EXPECT_EQ(Get32(file, 132 + 12 + 4), Get32(file, 132 + 4) + 100u);
  EXPECT_EQ(file[132 + 12 * 2 + 99], 0);
}

TEST_F(ProfileTest, NonAsciiNamesKeepTheirCharactersInTheUnicodePart) {
  IccProfileFree(&profile);
  const IccHeaderParams header{0, 0, 1, 1, 0, 0};
  ASSERT_EQ(IccProfileCreate(&profile, &header, "扫描", "c"), kOk);
  const Bytes desc = TagBytes(Write(&profile), 0);
  EXPECT_EQ(Get32(desc, 8), 7u);  // six UTF-8 bytes shown as '?' in the ASCII part
  EXPECT_EQ(desc[12], '?');
  EXPECT_EQ(Get32(desc, 12 + 7 + 4), 3u);  // two characters and the terminator
  EXPECT_EQ(desc[12 + 7 + 8], 0x62);       // U+626B
  EXPECT_EQ(desc[12 + 7 + 9], 0x6B);
}

TEST_F(ProfileTest, NumberTypesAreWrittenBigEndianInTheirFieldLayout) {
  struct Case {
    const char* type;
    std::vector<double> values;
    Bytes data;  // after the 8-byte type header
  };
  const Case cases[] = {
      {"XYZ ", {0.9642, 1.0, 0.8249}, {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D}},
      {"sf32", {-1.5}, {0xFF, 0xFE, 0x80, 0}},
      {"uf32", {2.25}, {0, 2, 0x40, 0}},
      {"ui16", {1, 65535}, {0, 1, 0xFF, 0xFF}},
      {"ui32", {0x01020304}, {1, 2, 3, 4}},
      {"ui64", {4294967296.0}, {0, 0, 0, 1, 0, 0, 0, 0}},
      {"sig ", {double(IccSig("scnr"))}, {'s', 'c', 'n', 'r'}},
      {"dtim", {2026, 12, 13, 1, 2, 3}, {0x07, 0xEA, 0, 12, 0, 13, 0, 1, 0, 2, 0, 3}},
      {"meas", {1, 0, 0, 0, 2, 0.5, 1}, {0, 0, 0, 1, 0, 0, 0, 0, 0,    0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 2, 0, 0, 0x80, 0, 0, 0, 0, 1}},
      {"scrn", {0, 1, 60, 45, 3}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 60, 0, 0, 0, 45, 0, 0, 0, 0, 0, 3}},
  };
  for (const Case& c : cases)
    AddValues(IccSig("lumi"), IccSig(*reinterpret_cast<const char(*)[5]>(c.type)), c.values);
  const Bytes file = Write(&profile);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Bytes tag = TagBytes(file, int(i) + 2);
    Bytes expected(cases[i].type, cases[i].type + 4);
    expected.insert(expected.end(), 4, 0);
    expected.insert(expected.end(), cases[i].data.begin(), cases[i].data.end());
    EXPECT_EQ(tag, expected) << cases[i].type;
  }
}

TEST_F(ProfileTest, ValueCountsThatDoNotFitTheTypeAreRefused) {
  AddValues(IccSig("lumi"), IccSig("scrn"), {0, 2, 60, 45, 3});  // says two channels, holds one
  uint32_t size;
  EXPECT_EQ(IccProfileLayout(&profile, &size), kErrParam);
}

TEST_F(ProfileTest, SequenceDataCurveAndLutTypes) {
  IccTag seq{};
  seq.sig = IccSig("pseq");
  seq.type = IccSig("pseq");
  seq.seqCount = 1;
  seq.seq = static_cast<IccSeqEntry*>(GuardedAlloc(sizeof(IccSeqEntry)));
  std::memset(seq.seq, 0, sizeof(IccSeqEntry));
  seq.seq->manufacturer = IccSig("VLLO");
  seq.seq->attributes = 5;
  std::strcpy(seq.seq->manufacturerText, "M");
  std::strcpy(seq.seq->modelText, "");
  ASSERT_EQ(IccAddTag(&profile, &seq), kOk);
  IccTag data{};
  data.sig = IccSig("data");
  data.type = IccSig("data");
  data.dataFlag = 1;
  data.byteCount = 3;
  data.bytes = static_cast<uint8_t*>(GuardedAlloc(3));
  std::memcpy(data.bytes, "xyz", 3);
  ASSERT_EQ(IccAddTag(&profile, &data), kOk);
  IccTag curve{};
  curve.sig = IccSig("rTRC");
  curve.type = IccSig("curv");
  curve.curveCount = 1;
  curve.curve = static_cast<uint16_t*>(GuardedAlloc(2));
  curve.curve[0] = 0x0233;  // gamma 2.2 in u8Fixed8
  ASSERT_EQ(IccAddTag(&profile, &curve), kOk);
  IccLut lut8 = SmallLut(1), lut16 = SmallLut(2);
  ASSERT_EQ(IccAddLutTag(&profile, IccSig("A2B0"), &lut8), kOk);
  ASSERT_EQ(IccAddLutTag(&profile, IccSig("B2A0"), &lut16), kOk);
  ASSERT_EQ(IccAddSharedTag(&profile, IccSig("A2B1"), IccSig("A2B0")), kOk);
  const Bytes file = Write(&profile);

  const Bytes p = TagBytes(file, 2);
  EXPECT_EQ(Get32(p, 8), 1u);
  EXPECT_EQ(Get32(p, 12), IccSig("VLLO"));
  EXPECT_EQ(Get32(p, 24), 5u);  // low word of the attributes
  EXPECT_EQ(Get32(p, 32), IccSig("desc"));
  EXPECT_EQ(p.size(), 12u + 20u + (90u + 3u * 2) + (90u + 3u));  // "M" and ""
  EXPECT_EQ(TagBytes(file, 3), (Bytes{'d', 'a', 't', 'a', 0, 0, 0, 0, 0, 0, 0, 1, 'x', 'y', 'z'}));
  EXPECT_EQ(TagBytes(file, 4), (Bytes{'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 1, 0x02, 0x33}));
  EXPECT_EQ(TagBytes(file, 5).size(), 48u + 3 * 256 + 16 + 2 * 256);
  EXPECT_EQ(TagBytes(file, 6).size(), 52u + 2 * (3 * 3 + 16 + 2 * 3));
  // The shared tag points at the data of the tag it names.
  EXPECT_EQ(Get32(file, 132 + 12 * 7 + 4), Get32(file, 132 + 12 * 5 + 4));
  EXPECT_EQ(Get32(file, 132 + 12 * 7 + 8), Get32(file, 132 + 12 * 5 + 8));
  EXPECT_EQ(Get32(file, 0), file.size());

  std::vector<IccTag> tags;
  ASSERT_EQ(ReadAll(file, &tags), kOk);
  ASSERT_EQ(tags.size(), 8u);
  EXPECT_STREQ(tags[0].text, "Ab");
  EXPECT_STREQ(tags[1].text, "(c) V");
  EXPECT_EQ(tags[2].kind, kIccTagRaw);  // pseq is not parsed
  EXPECT_EQ(tags[4].curveCount, 1u);
  EXPECT_EQ(tags[4].curve[0], 0x0233);
  for (int i : {5, 7}) {
    const IccLut& lut = tags[i].lut;
    EXPECT_EQ(lut.precision, 1);
    EXPECT_EQ(lut.clut[15], 255);
    EXPECT_EQ(lut.outTables[511], 511 * 7 % 256);
  }
  const IccLut& wide = tags[6].lut;
  EXPECT_EQ(wide.precision, 2);
  EXPECT_EQ(wide.inEntries, 3);
  EXPECT_EQ(wide.clut[15], 255);
  EXPECT_EQ(wide.outTables[5], 35);
  EXPECT_EQ(wide.matrix[4], 65536);
  for (IccTag& t : tags) IccTagFree(&t);
}

TEST_F(ProfileTest, ObjectRefusesWhatTheWriterCannotBuild) {
  const float negative[3] = {0.5f, -0.1f, 0.5f}, fine[3] = {0.5f, 0.5f, 0.5f};
  EXPECT_EQ(IccAddXyzTag(&profile, IccSig("wtpt"), negative), kErrParam);
  EXPECT_EQ(IccAddXyzTag(&profile, IccSig("desc"), fine), kErrParam);
  IccLut lut = SmallLut(2);
  EXPECT_EQ(IccAddLutTag(&profile, IccSig("wtpt"), &lut), kErrParam);  // tables freed
  EXPECT_EQ(lut.clut, nullptr);
  EXPECT_EQ(IccAddSharedTag(&profile, IccSig("A2B1"), IccSig("A2B0")), kErrParam);
  IccProfile other;
  const IccHeaderParams badClass{6, 0, 1, 1, 0, 0}, badSpace{0, 4, 1, 1, 0, 0}, linkCmyk{3, 4, 1, 1, 0, 0};
  EXPECT_EQ(IccProfileCreate(&other, &badClass, "d", "c"), kErrParam);
  EXPECT_EQ(IccProfileCreate(&other, &badSpace, "d", "c"), kErrParam);
  ASSERT_EQ(IccProfileCreate(&other, &linkCmyk, "d", "c"), kOk);
  const Bytes file = Write(&other);
  EXPECT_EQ(Get32(file, 12), IccSig("link"));
  EXPECT_EQ(Get32(file, 16), IccSig("CMYK"));
  IccProfileFree(&other);
}

// A valid profile to damage: desc, cprt, an XYZ, a curve and a lut16.
Bytes Victim() {
  IccProfile p;
  const IccHeaderParams header{0, 0, 1, 1, 0, 0};
  IccProfileCreate(&p, &header, "v", "c");
  const float xyz[3] = {0.9642f, 1, 0.8249f};
  IccAddXyzTag(&p, IccSig("wtpt"), xyz);
  IccTag curve{};
  curve.sig = IccSig("rTRC");
  curve.type = IccSig("curv");
  curve.curveCount = 2;
  curve.curve = static_cast<uint16_t*>(GuardedAlloc(4));
  curve.curve[0] = 0;
  curve.curve[1] = 65535;
  IccAddTag(&p, &curve);
  IccLut lut = SmallLut(2);
  IccAddLutTag(&p, IccSig("A2B0"), &lut);
  Bytes b = Write(&p);
  IccProfileFree(&p);
  return b;
}

TEST(ProfileReader, DamagedAndHostileFilesAreRefused) {
  const Bytes good = Victim();
  ASSERT_EQ(ReadAll(good), kOk);
  const size_t table = 132;
  auto offsetOf = [&](int i) { return size_t(Get32(good, table + 12 * i + 4)); };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"shorter than a header", [](Bytes& b) { b.resize(100); }},
      {"cut off after the table", [](Bytes& b) { b.resize(200); }},
      {"no acsp", [](Bytes& b) { b[36] = 'x'; }},
      {"colour space class", [](Bytes& b) { Put32(b, 12, IccSig("spac")); }},
      {"input with an RGB PCS", [](Bytes& b) { Put32(b, 20, IccSig("RGB ")); }},
      {"size field below the table", [](Bytes& b) { Put32(b, 0, 100); }},
      {"tag count that overflows 32-bit sizes", [](Bytes& b) { Put32(b, 128, 0x15555556); }},
      {"tag count past the end", [](Bytes& b) { Put32(b, 128, 1000); }},
      {"tag offset past the end", [&](Bytes& b) { Put32(b, table + 4, uint32_t(b.size())); }},
      {"offset plus size wraps", [&](Bytes& b) { Put32(b, table + 4 + 12, 0xFFFFFFF0u); }},
      {"tag smaller than its type", [&](Bytes& b) { Put32(b, table + 8, 4); }},
      {"desc count past its tag", [&](Bytes& b) { Put32(b, offsetOf(0) + 8, 0xFFFFFFFFu); }},
      {"XYZ without a triple", [&](Bytes& b) { Put32(b, table + 12 * 2 + 8, 12); }},
      {"curve count past its tag", [&](Bytes& b) { Put32(b, offsetOf(3) + 8, 0x80000001u); }},
      {"CLUT larger than the file", [&](Bytes& b) { b[offsetOf(4) + 10] = 255; }},
      {"lut without inputs", [&](Bytes& b) { b[offsetOf(4) + 8] = 0; }},
      {"lut with one grid point", [&](Bytes& b) { b[offsetOf(4) + 10] = 1; }},
      {"lut16 with too many table entries", [&](Bytes& b) { b[offsetOf(4) + 48] = 0x10; }},
      {"lut16 tables past the tag", [&](Bytes& b) { b[offsetOf(4) + 48] = 0x01, b[offsetOf(4) + 49] = 0; }},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    c.damage(bad);
    EXPECT_EQ(ReadAll(bad), kErrFormat) << c.what;
  }
}

TEST(ProfileReader, FuzzFindsAndSeedsReplay) { ReplayFuzzInputs("icc"); }

}  // namespace
