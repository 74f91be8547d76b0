// The ColorCircuit file: byte layout checked against an independent
// scrambler, round trips through memory blocks and paths, the early kinds
// with regenerated samples, and rejection of damaged or foreign files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/filter/colour/circuit/circuit_reference.h"

namespace {

// Seed for the scrambler. Every file the writer produces and every handmade file below is XORed
// with the byte stream that starts from it.
constexpr int32_t kSeed = 0x2F6B1C35;

// Park-Miller with 64-bit arithmetic, XOR of the low byte of each new state.
std::vector<uint8_t> Scrambled(std::vector<uint8_t> bytes, int32_t seed = kSeed) {
  // The state stays below 2^31, so multiplying by 16807 cannot overflow 64 bits. With seed 1 the
  // first state is 16807, and the first byte is XORed with 167 (16807 mod 256). Because XOR undoes
  // itself, scrambling twice with the same seed gives back the input.
  uint64_t x = uint64_t(seed);
  for (auto& b : bytes) {
    x = x * 16807 % 2147483647;
    b ^= uint8_t(x);
  }
  return bytes;
}

std::vector<uint8_t> WriteToMemory(const ColorCircuit* cc) {
  // 600000 bytes is only the capacity. The largest file here is 2060 bytes, and spec.length
  // reports how many were actually written.
  std::vector<uint8_t> block(600000);
  FileSpec spec;
  EXPECT_EQ(FileSpecSetMemory(&spec, block.data(), block.size(), 0), 0);
  EXPECT_EQ(CCWriteFile(cc, &spec), 0);
  block.resize(spec.length);
  return block;
}

// Taking the bytes by value keeps the padding byte away from the caller's vector. The length
// passed excludes that byte, so the reader sees exactly the given bytes.
int ReadFromMemory(std::vector<uint8_t> bytes, ColorCircuit** out) {
  bytes.push_back(0);  // a spec needs a block even when the file is empty
  FileSpec spec;
  EXPECT_EQ(FileSpecSetMemory(&spec, bytes.data(), bytes.size(), bytes.size() - 1), 0);
  return CCReadFile(out, &spec);
}

// Builds a 128-byte header for the early kinds. Byte 8 is the kind, bytes 9 and 10 the spaces, and
// byte 4 + c a size code m that reads back as (1 << m) + 1 nodes, e.g. m = 2 gives 5.
std::vector<uint8_t> EarlyHeader(int kind, int nIn, int nOut, int m, int inSpace, int outSpace) {
  std::vector<uint8_t> h(128, 0);
  h[0] = 19, h[1] = 53, h[2] = uint8_t(nIn), h[3] = uint8_t(nOut), h[8] = uint8_t(kind);
  for (int c = 0; c < nIn; ++c) h[4 + c] = uint8_t(m);
  h[9] = uint8_t(inSpace), h[10] = uint8_t(outSpace);
  return h;
}

// The fixed seed makes every call check the same 300 pixels. The circuit must use 8-bit input and
// output paths, since in and out are bytes with step 1.
void ExpectSameEvaluation(const RefCircuit& r, ColorCircuit* cc) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> v(0, 255);
  for (int i = 0; i < 300; ++i) {
    uint8_t in[4], out[4];
    uint32_t px[4], want[4];
    for (int c = 0; c < r.nIn; ++c) px[c] = in[c] = uint8_t(v(rng));
    ChannelRun ri{{in, in + 1, in + 2, in + 3}, 1, 1}, ro{{out, out + 1, out + 2, out + 3}, 1, 1};
    ASSERT_EQ(CCEvaluate(cc, 1, &ri, &ro), 0);
    RefEvaluate(r, px, want);
    for (int k = 0; k < r.nOut; ++k) ASSERT_EQ(out[k], want[k]);
  }
}

TEST(CircuitFile, WritesTheExactBytesAndReadsThemBack) {
  std::mt19937 rng(11);
  RefCircuit r;
  r.precision = 2;
  r.samples[0] = RandomSamples(rng, 5, 65535);
  r.samples[1] = RandomSamples(rng, 7, 65535);
  r.samples[2] = RandomSamples(rng, 9, 65535);
  // 5 * 7 * 9 nodes of 3 outputs each gives 945 16-bit values.
  r.data.resize(5 * 7 * 9 * 3);
  for (auto& d : r.data) d = rng() & 0xFFFF;
  ColorCircuit* raw = nullptr;
  ASSERT_EQ(BuildCircuit(r, 1, 1, &raw), 0);
  CircuitPtr cc(raw);
  const std::vector<uint8_t> file = WriteToMemory(raw);

  std::vector<uint8_t> plain(128, 0);
  plain[0] = 19, plain[1] = 53, plain[2] = 3, plain[3] = 3;
  plain[4] = 5, plain[5] = 7, plain[6] = 9, plain[7] = 1;
  plain[8] = 2, plain[9] = 1, plain[10] = 1, plain[11] = 1, plain[12] = 1, plain[13] = 1;
  // Appends big-endian 16-bit words, so 0x1234 becomes 0x12 then 0x34. The file therefore holds
  // 128 + 2 * (5 + 7 + 9) + 2 * 945 = 2060 bytes.
  auto word = [&](uint32_t w) {
    plain.push_back(uint8_t(w >> 8));
    plain.push_back(uint8_t(w));
  };
  for (int c = 0; c < 3; ++c)
    for (uint32_t s : r.samples[c]) word(s);
  for (uint32_t d : r.data) word(d);
  ASSERT_EQ(file.size(), plain.size());
  EXPECT_EQ(file, Scrambled(plain));

  ColorCircuit* back = nullptr;
  ASSERT_EQ(ReadFromMemory(file, &back), 0);
  CircuitPtr readBack(back);
  ExpectSameEvaluation(r, back);
  EXPECT_EQ(WriteToMemory(back), file);
  EXPECT_EQ(WriteToMemory(raw), file);  // writing left the circuit as it was
}

TEST(CircuitFile, PathAndMemoryBlockHoldTheSameBytes) {
  std::mt19937 rng(12);
  RefCircuit r = RandomCircuit(rng, 3, 3, 0, 1, 1, 1, false);
  ColorCircuit* raw = nullptr;
  ASSERT_EQ(BuildCircuit(r, 1, 1, &raw), 0);
  CircuitPtr cc(raw);
  const std::string path = std::string(VALLO_BUILD_DIR) + "/circuit_file_test.cc";
  FileSpec spec;
  ASSERT_EQ(FileSpecSetPath(&spec, path.c_str()), 0);
  ASSERT_EQ(CCWriteFile(raw, &spec), 0);
  ColorCircuit* back = nullptr;
  ASSERT_EQ(CCReadFile(&back, &spec), 0);
  CircuitPtr readBack(back);
  EXPECT_EQ(WriteToMemory(back), WriteToMemory(raw));
  ExpectSameEvaluation(r, back);
  std::remove(path.c_str());
  // The failed read must set back to null. readBack still owns the circuit read earlier, so
  // nothing is lost.
  EXPECT_EQ(CCReadFile(&back, &spec), -4);
  EXPECT_EQ(back, nullptr);
}

TEST(CircuitFile, ReadsEarlyKindsWithRegeneratedSamples) {
  struct Case {
    int kind, nIn, nOut, m, inSpace, outSpace;
  } cases[] = {{0, 3, 3, 2, 0, 0}, {0, 4, 3, 1, 0, 0}, {1, 3, 3, 4, 7, 1}, {1, 3, 4, 3, 8, 4}};
  std::mt19937 rng(13);
  for (const Case& c : cases) {
    // The label is kind * 1000 + m, e.g. 1004 for kind 1 with m = 4.
    SCOPED_TRACE(c.kind * 1000 + c.m);
    const int n = (1 << c.m) + 1;
    RefCircuit r;
    r.nIn = c.nIn, r.nOut = c.nOut;
    for (int ch = 0; ch < c.nIn; ++ch) {
      r.samples[ch].push_back(0);
      // Regenerated samples are evenly spaced by 256 / (n - 1) and end at 255: for n = 5 they are
      // 0, 64, 128, 192, 255.
      for (int i = 1; i < n - 1; ++i) r.samples[ch].push_back(r.samples[ch].back() + 256 / (n - 1));
      r.samples[ch].push_back(255);
    }
    std::vector<uint8_t> plain = EarlyHeader(c.kind, c.nIn, c.nOut, c.m, c.inSpace, c.outSpace);
    // Early kinds store one byte per node value, not big-endian words: n = 3 with four inputs
    // gives 81 entries, times 3 outputs is 243 bytes.
    r.data.resize(size_t(r.Entries()) * c.nOut);
    for (auto& d : r.data) plain.push_back(uint8_t(d = rng() & 0xFF));
    ColorCircuit* raw = nullptr;
    ASSERT_EQ(ReadFromMemory(Scrambled(plain), &raw), 0);
    CircuitPtr cc(raw);
    CCInfo info;
    CCGetInfo(raw, &info);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.gridSize[0], n);
    ExpectSameEvaluation(r, raw);
    EXPECT_EQ(WriteToMemory(raw), Scrambled(plain));  // written back in its own kind
  }
}

TEST(CircuitFile, RejectsForeignAndDamagedFiles) {
  std::mt19937 rng(14);
  RefCircuit r = RandomCircuit(rng, 3, 3, 1, 1, 1, 1, false);
  ColorCircuit* raw = nullptr;
  ASSERT_EQ(BuildCircuit(r, 1, 1, &raw), 0);
  CircuitPtr cc(raw);
  const std::vector<uint8_t> file = WriteToMemory(raw);
  const std::vector<uint8_t> plain = Scrambled(file);  // XOR twice gives the plain bytes

  struct Edit {
    int offset, value, want;
  } edits[] = {
      {0, 20, -8},  {1, 0, -8},    {12, 1, -8},  // byte 12 differs from byte 13
      {20, 1, -8},  {8, 3, -8},    {4, 1, -8},   // size code 1
      {2, 2, -8},   {9, 6, -8},    {11, 2, -8},  {9, 4, -1},  // space 4 on three channels
      {129, 0, -1},                              // samples no longer rising
  };
  for (const Edit& e : edits) {
    std::vector<uint8_t> bad = plain;
    bad[size_t(e.offset)] = uint8_t(e.value);
    // The non-null starting value proves that a failed read clears out, rather than leaving it
    // untouched.
    ColorCircuit* out = reinterpret_cast<ColorCircuit*>(1);
    EXPECT_EQ(ReadFromMemory(Scrambled(bad), &out), e.want) << "offset " << e.offset;
    EXPECT_EQ(out, nullptr);
  }
  ColorCircuit* out = nullptr;
  EXPECT_EQ(ReadFromMemory(Scrambled(plain, 12345), &out), -8);  // another seed
  // An empty file and a file one byte short must both give -5.
  EXPECT_EQ(ReadFromMemory({}, &out), -5);
  EXPECT_EQ(ReadFromMemory(std::vector<uint8_t>(file.begin(), file.end() - 1), &out), -5);
  // A 4-input grid of 256 nodes per channel would need gigabytes: refused
  // before anything is allocated.
  std::vector<uint8_t> huge = EarlyHeader(2, 4, 4, 0, 4, 4);
  huge[11] = 1;
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 256; ++i) huge.push_back(uint8_t(i));
  EXPECT_EQ(ReadFromMemory(Scrambled(huge), &out), -8);
  // Kind 0 codes above 4, and early kinds whose channels differ in size.
  std::vector<uint8_t> early = EarlyHeader(0, 3, 3, 5, 0, 0);
  EXPECT_EQ(ReadFromMemory(Scrambled(early), &out), -8);
  early = EarlyHeader(0, 3, 3, 1, 0, 0);
  early[5] = 2;
  // Data is sized for the 3 x 5 x 3 grid the codes describe (135 bytes). That way only the
  // differing sizes, not a short file, can cause the refusal.
  early.resize(128 + 3 * 5 * 3 * 3, 0);
  EXPECT_EQ(ReadFromMemory(Scrambled(early), &out), -8);
}

TEST(CircuitFile, SurvivesRandomDamage) {
  std::mt19937 rng(15);
  RefCircuit r = RandomCircuit(rng, 3, 3, 1, 2, 1, 1, false);
  ColorCircuit* raw = nullptr;
  ASSERT_EQ(BuildCircuit(r, 1, 1, &raw), 0);
  CircuitPtr cc(raw);
  const std::vector<uint8_t> plain = Scrambled(WriteToMemory(raw));
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<uint8_t> bad = plain;
    const int flips = 1 + int(rng() % 4);
    // Odd trials damage only the first 160 bytes, which hold the header and the first samples.
    // Even trials may damage any byte.
    for (int f = 0; f < flips; ++f) bad[rng() % (trial % 2 ? 160 : bad.size())] = uint8_t(rng());
    // Every fifth trial is also cut to a random shorter length.
    if (trial % 5 == 0) bad.resize(rng() % bad.size());
    ColorCircuit* out = nullptr;
    const int status = ReadFromMemory(Scrambled(bad), &out);
    // Damage may only ever produce one of these statuses, never a crash or another code.
    ASSERT_TRUE(status == 0 || status == -1 || status == -5 || status == -8) << status;
    // Frees the circuit of any read that succeeded.
    CCFree(out);
  }
}

}  // namespace
