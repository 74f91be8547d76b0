// SXF header and stream framing: chunk layout, reading in any order, the
// damaged-header statuses, private data splitting, word escaping, status texts.
#include <gtest/gtest.h>

#include <cstring>

#include "format/codec/sxf_stream.h"
#include "tests/format/codec/sxf_test_util.h"

using namespace sxftest;

namespace {

// Every field agrees with the others: two stripes of 64 rows cover the 70 rows, and coded width
// 128 is at least width 100. The damage tests depend on this, so that one changed byte is the only
// inconsistency.
SxfHeader BasicHeader() {
  SxfHeader h{};
  SxfHeaderDefaults(&h);
  h.version = 2;
  h.width = 100;
  h.height = 70;
  h.colourCode = 2;
  h.codingFlags = 1;
  h.codedWidth = 128;
  h.stripeHeight = 64;
  h.levels = 6;
  h.wordWidth = 32;
  h.rawPlanes = 255;
  h.stripeCount = 2;
  h.quality = 0;
  return h;
}

// The header is passed by non-const reference because writing it sets h.dataStart, which later
// tests compare. The flush is needed so that bytes still held in the 64-byte stream buffer reach
// file.bytes.
std::vector<uint8_t> WriteHeader(SxfHeader& h, int16_t* status = nullptr) {
  MemoryFile file;
  std::vector<uint8_t> buffer(64);
  SxfStream s;
  sxf::StreamInitWrite(s, buffer.data(), static_cast<uint32_t>(buffer.size()), MemWrite, MemSeek, &file);
  int16_t st = SxfWriteHeader(&h, &s);
  sxf::StreamFlush(s);
  if (status) *status = st;
  return file.bytes;
}

// chunk becomes the MemoryFile's readChunk. The default of 4096 is larger than any header these
// tests write.
int16_t ReadHeader(const std::vector<uint8_t>& bytes, SxfHeader& h, size_t chunk = 4096) {
  MemoryFile file;
  file.bytes = bytes;
  file.readChunk = chunk;
  std::vector<uint8_t> buffer(256);
  SxfDecodeState ds{};
  SxfStreamInitRead(&ds.stream, buffer.data(), static_cast<uint32_t>(buffer.size()), 0, MemFill, MemSeek, &file);
  return SxfReadHeader(&h, &ds, nullptr);
}

TEST(SxfHeader, MinimalHeaderBytes) {
  SxfHeader h = BasicHeader();
  std::vector<uint8_t> bytes = WriteHeader(h);
  // Each chunk length counts its own 2-byte tag and 2-byte big-endian length. GE is 4+4+4+1+1 = 14
  // (0x0E), CB is 4+2+2+1+1+1+2 = 13 (0x0D), and DT is 4 plus 1 padding byte = 5. That gives
  // 4+14+13+5 = 36, a multiple of 4.
  const std::vector<uint8_t> expected = {
      0x53, 0x58, 0x02, 0x00,                                                        // signature, version
      'G',  'E',  0x00, 0x0E, 0, 0, 0, 100, 0, 0, 0, 70, 0x02, 0x01,                 // GE
      'C',  'B',  0x00, 0x0D, 0x00, 0x80, 0x00, 0x40, 0x06, 0x20, 0xFF, 0x00, 0x02,  // CB
      'D',  'T',  0x00, 0x05, 0};                                                    // DT, 1 padding byte
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(h.dataStart, 36u);
}

TEST(SxfHeader, FieldsSurviveWriteAndRead) {
  SxfHeader h = BasicHeader();
  h.codedWidth = 40000;  // forces the 17-byte "CB"
  h.width = 39990;
  h.regionCount = 2;
  h.regionBoost = 3;
  h.regions[0] = {10, 20, 30, 40};
  h.regions[1] = {1, 2, 3, 4};
  h.quality = 700;
  h.resolutionX = 72u << 16;
  h.resolutionY = 300u << 16;
  h.keyCheck = 0xBEEF;
  h.freeQuality = 300;
  h.largestValue = 32768;
  std::vector<uint8_t> bytes = WriteHeader(h);
  SxfHeader r{};
  // Read with a chunk of 5 so the fields cross fill boundaries.
  ASSERT_EQ(ReadHeader(bytes, r, 5), 0);
  EXPECT_EQ(r.width, 39990u);
  EXPECT_EQ(r.codedWidth, 40000u);
  EXPECT_EQ(r.stripeHeight, 64u);
  EXPECT_EQ(r.regionCount, 2);
  EXPECT_EQ(r.regions[0].left, 10);
  EXPECT_EQ(r.regions[0].height, 40);
  EXPECT_EQ(r.regions[1].width, 3);
  EXPECT_EQ(r.quality, 700);
  EXPECT_EQ(r.resolutionX, 72u << 16);
  EXPECT_EQ(r.resolutionY, 300u << 16);
  EXPECT_EQ(r.keyCheck, 0xBEEF);
  EXPECT_EQ(r.freeQuality, 300);
  EXPECT_EQ(r.largestValue, 32768u);
  // The DT padding keeps the pixel data 4-byte aligned even with the longer CB and the extra
  // chunks.
  EXPECT_EQ(r.dataStart % 4, 0u);
  EXPECT_EQ(r.dataStart, h.dataStart);
}

TEST(SxfHeader, DefaultsWhenChunksAreAbsent) {
  SxfHeader h = BasicHeader();
  std::vector<uint8_t> bytes = WriteHeader(h);
  // 72 x 72 dpi writes no "DP" chunk.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) EXPECT_FALSE(bytes[i] == 'D' && bytes[i + 1] == 'P');
  SxfHeader r{};
  ASSERT_EQ(ReadHeader(bytes, r), 0);
  EXPECT_EQ(r.resolutionX, kSxfDefaultResolution);
  EXPECT_EQ(r.resolutionY, kSxfDefaultResolution);
  EXPECT_EQ(r.quality, 1024);
  EXPECT_EQ(r.freeQuality, 1024);
  EXPECT_EQ(r.largestValue, 255u);
  EXPECT_EQ(r.channels, 3);
  // rowSamples is width 100 times 3 channels. striped comes from codingFlags 1.
  EXPECT_EQ(r.rowSamples, 300);
  EXPECT_EQ(r.striped, 1);
}

TEST(SxfHeader, UnknownChunkIsSkippedAndDataStaysAligned) {
  SxfHeader h = BasicHeader();
  std::vector<uint8_t> bytes = WriteHeader(h);
  // Replace "DT" by an unknown "ZZ" chunk with 3 payload bytes and a new "DT".
  bytes.resize(bytes.size() - 5);
  const std::vector<uint8_t> zz = {'Z', 'Z', 0, 7, 1, 2, 3};
  bytes.insert(bytes.end(), zz.begin(), zz.end());
  std::vector<uint8_t> unpadded = bytes;
  unpadded.insert(unpadded.end(), {'D', 'T', 0, 4});
  SxfHeader r{};
  EXPECT_EQ(ReadHeader(unpadded, r), kSxfHeaderDamaged);  // data would start at 42
  bytes.insert(bytes.end(), {'D', 'T', 0, 6, 0, 0});
  ASSERT_EQ(ReadHeader(bytes, r), 0);
  EXPECT_EQ(r.dataStart, 44u);
  EXPECT_EQ(r.width, 100u);
}

struct DamageCase {
  const char* name;
  size_t offset;
  uint8_t value;
  int16_t status;
};

TEST(SxfHeader, DamagedHeadersFailWithTheirStatus) {
  SxfHeader h = BasicHeader();
  const std::vector<uint8_t> good = WriteHeader(h);
  // Offsets are into the BasicHeader bytes. 2 is the version, 1 is the second signature byte, and
  // 7 and 21 are the low bytes of the GE and CB lengths. 16 is the colour code, and 11 is the low
  // byte of width, so 100 becomes 0.
  const DamageCase cases[] = {
      {"version 1", 2, 1, kSxfWrongVersion},
      {"starts SS", 1, 'S', kSxfHeaderDamaged},
      {"GE length 15", 7, 15, kSxfHeaderDamaged},
      {"CB length 12", 21, 12, kSxfHeaderDamaged},
      {"colour code 3", 16, 3, kSxfInvalidColorspace},
      {"width 0", 11, 0, kSxfHeaderDamaged},
  };
  for (const DamageCase& c : cases) {
    std::vector<uint8_t> bytes = good;
    bytes[c.offset] = c.value;
    SxfHeader r{};
    EXPECT_EQ(ReadHeader(bytes, r), c.status) << c.name;
  }
  // Cuts at 0, 3, 10 and one byte short of the end, inside the DT padding, must all report an
  // early end of file rather than damage.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{10}, good.size() - 1}) {
    SxfHeader r{};
    std::vector<uint8_t> bytes(good.begin(), good.begin() + cut);
    EXPECT_EQ(ReadHeader(bytes, r), kSxfIllegalEndOfFile) << "cut at " << cut;
  }
}

// One changed byte of the geometry must not read as another valid image:
// every field that follows from the others is checked against them.
TEST(SxfHeader, FieldsThatDisagreeWithEachOtherAreDamage) {
  SxfHeader striped = BasicHeader();  // 100 x 70, two stripes of 64 rows, coded width 128
  SxfHeader whole = BasicHeader();    // 100 x 100 as one stripe of 128 rows
  whole.height = 100;
  whole.codingFlags = 0;
  whole.stripeHeight = 128;
  whole.stripeCount = 1;
  // A header carrying stripe lengths writes extra bytes after the BasicHeader layout; offset 42 in
  // the cases below lies in them.
  uint32_t lengths[2] = {40, 44};
  SxfHeader table = BasicHeader();
  table.stripeLengths = lengths;
  table.stripeLengthCapacity = 2;
  const struct {
    const char* name;
    SxfHeader* header;
    size_t offset;
    uint8_t value;
  } cases[] = {
      {"levels 5", &striped, 26, 5},
      {"levels 7", &striped, 26, 7},
      {"levels 4, one stripe", &whole, 26, 4},
      {"width 200", &striped, 11, 200},
      {"width 130", &striped, 11, 130},
      {"height 200", &striped, 15, 200},
      {"coded width 192", &striped, 23, 0xC0},
      {"stripe height 128, striped", &striped, 25, 0x80},
      {"stripe height 192, one stripe", &whole, 25, 0xC0},
      {"height 130, one stripe", &whole, 15, 130},
      {"stripe count 3", &striped, 30, 3},
      {"not striped", &striped, 17, 0},
      {"striped", &whole, 17, 1},
      {"stripe length 0", &table, 42, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = WriteHeader(*c.header);
    SxfHeader r{};
    // Both reads get room for four stripe lengths, so the table case does not fail merely for lack
    // of capacity.
    uint32_t back[4];
    r.stripeLengths = back;
    r.stripeLengthCapacity = 4;
    // The untouched bytes must read cleanly, and the target byte must really change; otherwise a
    // case would pass without testing anything.
    ASSERT_EQ(ReadHeader(bytes, r), kSxfOk);
    ASSERT_NE(bytes[c.offset], c.value);
    bytes[c.offset] = c.value;
    SxfHeader d{};
    d.stripeLengths = back;
    d.stripeLengthCapacity = 4;
    EXPECT_NE(ReadHeader(bytes, d), kSxfOk);
  }
}

TEST(SxfHeader, PrivateDataIsSplitIntoChunks) {
  SxfHeader h = BasicHeader();
  std::vector<uint8_t> data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  h.privateData = data.data();
  h.privateLength = static_cast<uint32_t>(data.size());
  std::vector<uint8_t> bytes = WriteHeader(h);
  std::vector<uint32_t> lengths;
  // Walks the chunks from just past the 4-byte signature, adding each whole-chunk length, and
  // stops at DT.
  size_t pos = 4;
  while (pos + 4 <= bytes.size()) {
    const uint32_t len = (bytes[pos + 2] << 8) | bytes[pos + 3];
    if (bytes[pos] == 'P' && bytes[pos + 1] == 'R') lengths.push_back(len);
    if (bytes[pos] == 'D' && bytes[pos + 1] == 'T') break;
    pos += len;
  }
  // 70000 bytes need three PR chunks. Each length is a multiple of 4 and below 32768.
  EXPECT_EQ(lengths, (std::vector<uint32_t>{32708, 32704, 4604}));
  std::vector<uint8_t> back(70000);
  SxfHeader r{};
  r.privateData = back.data();
  r.privateCapacity = static_cast<uint32_t>(back.size());
  ASSERT_EQ(ReadHeader(bytes, r), 0);
  EXPECT_EQ(r.privateLength, 70000u);
  EXPECT_EQ(back, data);
  // Without a buffer the data is skipped.
  SxfHeader skip{};
  // With no buffer and zero capacity the reader still reports the full length.
  ASSERT_EQ(ReadHeader(bytes, skip), 0);
  EXPECT_EQ(skip.privateLength, 70000u);
}

TEST(SxfHeader, CallbackFailuresHaveTheirStatus) {
  SxfHeader h = BasicHeader();
  const std::vector<uint8_t> good = WriteHeader(h);
  MemoryFile file;
  file.bytes = good;
  file.failReads = true;
  std::vector<uint8_t> buffer(64);
  SxfDecodeState ds{};
  SxfStreamInitRead(&ds.stream, buffer.data(), 64, 0, MemFill, MemSeek, &file);
  SxfHeader r{};
  EXPECT_EQ(SxfReadHeader(&r, &ds, nullptr), kSxfFillFailed);

  EncodeOptions eo;
  eo.failWrites = true;
  // A failing write callback surfaces from the whole encoder as kSxfFlushFailed.
  EXPECT_EQ(Encode(Synthetic(300, 300, kSxfGrey8, 1), eo).status, kSxfFlushFailed);
}

TEST(SxfHeader, OutputLimitFailsWithResultTooSmall) {
  SxfHeader h = BasicHeader();
  MemoryFile file;
  std::vector<uint8_t> buffer(64);
  SxfStream s;
  sxf::StreamInitWrite(s, buffer.data(), 64, MemWrite, MemSeek, &file);
  // A limit of 20 bytes is below the 36 this header needs.
  s.limit = 20;
  EXPECT_EQ(SxfWriteHeader(&h, &s), kSxfResultTooSmall);
}

TEST(SxfStreamWords, ControlValuedDataWordIsEscaped) {
  MemoryFile file;
  std::vector<uint8_t> buffer(64);
  SxfStream s;
  sxf::StreamInitWrite(s, buffer.data(), 64, MemWrite, nullptr, &file);
  sxf::BitWriterStart(s);
  for (int i = 0; i < 32; ++i) sxf::WriteBit(s, 1);  // data word 0xFFFFFFFF
  sxf::WriteBit(s, 1);
  sxf::BitWriterFinish(s);
  sxf::StreamFlush(s);
  // The word 0xFFFFFFFF is written after an FFFFFF00 escape word. The 33rd bit starts the word
  // 0x80000000, and BitWriterFinish closes with FFFFFFFF.
  const std::vector<uint8_t> expected = {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(file.bytes, expected);

  // Fillers and control words with an argument are skipped by the reader.
  file.bytes.insert(file.bytes.begin() + 8, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x05, 0xFF, 0xFF, 0xFF, 0xFF});
  file.position = 0;
  std::vector<uint8_t> rbuf(16);
  SxfStream r;
  SxfStreamInitRead(&r, rbuf.data(), 16, 0, MemFill, nullptr, &file);
  sxf::BitReaderStart(r);
  // After the 33 one-bits, 31 zero bits remain in 0x80000000. The next read meets the closing
  // word, returns 0 and sets endOfData.
  for (int i = 0; i < 33; ++i) EXPECT_EQ(sxf::ReadBit(r), 1u) << i;
  EXPECT_EQ(r.endOfData, 0);
  for (int i = 0; i < 31; ++i) sxf::ReadBit(r);
  EXPECT_EQ(sxf::ReadBit(r), 0u);
  EXPECT_EQ(r.endOfData, 1);
}

TEST(SxfStreamWords, EscapeWithoutRoomBecomesAFillerAndStops) {
  MemoryFile file;
  std::vector<uint8_t> buffer(64);
  SxfStream s;
  sxf::StreamInitWrite(s, buffer.data(), 64, MemWrite, nullptr, &file);
  // The second word needs an escape plus the data, 8 bytes, but only 6 are left.
  s.limit = 4 + 6;  // one word, then 6 bytes
  sxf::BitWriterStart(s);
  sxf::BitWriterEmit(s, 0x12345678);
  sxf::BitWriterEmit(s, 0xFFFFFFFF);
  EXPECT_TRUE(sxf::LimitReached(s));
  sxf::BitWriterFinish(s);
  sxf::StreamFlush(s);
  // The first word, then the filler FFFFFFFE written in place of the escape, then the closing
  // word. The FF data word itself is dropped.
  const std::vector<uint8_t> expected = {0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(file.bytes, expected);
}

TEST(SxfStatus, TextsAndRanges) {
  EXPECT_STREQ(SxfErrorText(0), "No error");
  EXPECT_STREQ(SxfErrorText(-3), "Invalid image size");
  EXPECT_STREQ(SxfErrorText(-9), "文件头损坏");
  EXPECT_STREQ(SxfErrorText(-18), "抱歉, 密匙不正确.");
  EXPECT_STREQ(SxfErrorText(-23), "Wrong Library interface");
  // -20 and -24 have no text, and a positive code is reported as an illegal code.
  EXPECT_STREQ(SxfErrorText(-20), "No error description available");
  EXPECT_STREQ(SxfErrorText(-24), "No error description available");
  EXPECT_STREQ(SxfErrorText(5), "非法的错误编码");
}

TEST(SxfStatus, WorkspaceInterfaceNumber) {
  SxfWorkspace ws{};
  ws.interfaceNumber = 8212;
  // An interface number of 8212 is rejected. The accepted one fills bufferSize[0] with 356 and
  // resets bufferSize[3] from 99 to 0.
  EXPECT_EQ(SxfInitWorkspace(&ws), kSxfWrongInterface);
  ws.interfaceNumber = kSxfInterfaceNumber;
  ws.bufferSize[3] = 99;
  ASSERT_EQ(SxfInitWorkspace(&ws), 0);
  EXPECT_EQ(ws.bufferSize[0], 356u);
  EXPECT_EQ(ws.bufferSize[3], 0u);
}

TEST(SxfKey, ChecksDependOnTheSafeCharactersAndTheFirst32) {
  // Keys are case-sensitive, an empty key yields non-zero values, and only the first 32 characters
  // count.
  EXPECT_NE(SxfKeyCheck("secret"), SxfKeyCheck("Secret"));
  EXPECT_NE(SxfKeyWord("secret"), SxfKeyWord("secreu"));
  EXPECT_NE(SxfKeyCheck(""), 0);
  EXPECT_NE(SxfKeyWord(""), 0u);
  // Characters outside the safe set share one substitute.
  EXPECT_EQ(SxfKeyCheck("a#b"), SxfKeyCheck("a@b"));
  // Each byte of the two-byte UTF-8 é is treated like "~".
  EXPECT_EQ(SxfKeyWord("a\xc3\xa9"), SxfKeyWord("a~~"));
  const std::string k32(32, 'k');
  EXPECT_EQ(SxfKeyWord((k32 + "tail").c_str()), SxfKeyWord(k32.c_str()));
}

TEST(SxfQualityMapping, PassCountsAndTheirInverse) {
  // For k 12: quality 1024 gives 3*k passes, 512 gives k, and 0 still gives 5.
  EXPECT_EQ(SxfPassesForQuality(1024, 12), 36);
  EXPECT_EQ(SxfPassesForQuality(512, 12), 12);
  EXPECT_EQ(SxfPassesForQuality(900, 12), 24);
  EXPECT_EQ(SxfPassesForQuality(0, 12), 5);
  EXPECT_EQ(SxfQualityForPasses(36, 12), 1024);
  EXPECT_EQ(SxfQualityForPasses(4, 12), 0);
  for (int k : {1, 5, 12, 31}) {
    for (int q = 0; q <= 1024; q += 8) {
      const int p = SxfPassesForQuality(q, k);
      // The inverse is only checked for pass counts of at least k/2, where it must not exceed the
      // original quality by more than 1.
      if (p >= k / 2) {
        EXPECT_LE(SxfQualityForPasses(p, k), q + 1) << "K " << k << " q " << q;
      }
    }
  }
}

}  // namespace
