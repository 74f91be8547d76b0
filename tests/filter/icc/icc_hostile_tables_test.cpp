// Hostile tag tables in the edit flow: duplicate signatures, ranges that
// overlap without being the same, and tables longer than any profile has are
// refused; entries naming the same bytes are read once and still share them
// in the copy, so a large profile with many entries is held in a small
// multiple of its size and copied at no more than its size plus the edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "filter/base/guarded_alloc.h"
#include "filter/icc/icc_profile.h"
#include "tests/filter/icc/icc_flow_support.h"

namespace {

Bytes Sig(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The profile with `extra` entries added after its table (their offsets in
// the original file) and `tail` appended to its data; the tags move along.
Bytes WithEntries(const Bytes& good, const std::vector<TagEntry>& extra, const Bytes& tail = {}) {
  const std::vector<TagEntry> old = TagTable(good);
  const uint32_t shift = uint32_t(12 * extra.size());
  const size_t dataAt = 132 + 12 * old.size();
  Bytes out(good.begin(), good.begin() + 132);
  auto put = [&out, shift](const TagEntry& e) {
    out.insert(out.end(), e.sig.begin(), e.sig.end());
    out.resize(out.size() + 8);
    Put32(out, out.size() - 8, e.offset + shift);
    Put32(out, out.size() - 4, e.size);
  };
  for (const TagEntry& e : old) put(e);
  for (const TagEntry& e : extra) put(e);
  out.insert(out.end(), good.begin() + long(dataAt), good.end());
  out.insert(out.end(), tail.begin(), tail.end());
  Put32(out, 128, uint32_t(old.size() + extra.size()));
  Put32(out, 0, uint32_t(out.size()));
  return out;
}

std::string NumberedSig(size_t n) {
  std::string s = "z000";
  for (int i = 3; i >= 1; --i, n /= 36) s[size_t(i)] = "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
  return s;
}

TagEntry Find(const std::vector<TagEntry>& tags, const std::string& sig) {
  for (const TagEntry& t : tags)
    if (t.sig == sig) return t;
  ADD_FAILURE() << "no tag " << sig;
  return {};
}

class IccHostileTables : public IccFlowTest {
 protected:
  Bytes Created() {
    const std::string created = Path("created.icc");
    Answer({Quoted(created)});
    EXPECT_EQ(IccCreateProfile(state, &pars, "x"), kOk);
    Bytes b = ReadBytes(created);
    std::filesystem::remove(created);
    return b;
  }
};

TEST_F(IccHostileTables, DamagedTablesAreRefusedWithoutWritingAnything) {
  const Bytes good = Created();
  const std::vector<TagEntry> tags = TagTable(good);
  const TagEntry lut = Find(tags, "A2B0"), first = tags[0];
  std::vector<TagEntry> many;
  for (size_t i = 0; i < kIccMaxTags; ++i) many.push_back({NumberedSig(i), first.offset, first.size});
  const struct {
    const char* name;
    std::vector<TagEntry> extra;
  } cases[] = {
      {"duplicate.icc", {{first.sig, first.offset, first.size}}},
      {"duplicate-elsewhere.icc", {{"A2B0", first.offset, first.size}}},
      {"inside.icc", {{"zin1", lut.offset + 4, lut.size - 8}}},
      {"overlap.icc", {{"zov1", lut.offset + lut.size - 8, 16}}},
      {"longer.icc", {{"zlo1", lut.offset, lut.size + 4}}},
      {"toomany.icc", many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bad = WithEntries(good, c.extra);
    const std::string path = Path(c.name);
    WriteBytes(path, bad);
    alerts.clear();
    Answer({Quoted(path), Quoted(Path("never.icc"))});
    EXPECT_EQ(IccEditProfile(state, &pars), kErrFormat);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "数据格式出错 当 读取文件 " + path + ".");
    EXPECT_FALSE(std::filesystem::exists(Path("never.icc")));
    EXPECT_EQ(ReadBytes(path), bad);
  }
}

// Output tables that cannot be inverted are the input's fault: the one
// alert names the input, and no save location is asked for.
TEST_F(IccHostileTables, TablesThatCannotBeInvertedAreReportedAgainstTheInput) {
  Bytes input = Created();
  const TagEntry lut = Find(TagTable(input), "A2B0");
  const uint8_t* b = input.data() + lut.offset;
  const bool wide = Get32(input, lut.offset) == 0x6D667432;  // 'mft2'
  const size_t inputs = b[8], outputs = b[9], grid = b[10], bytes = wide ? 2 : 1;
  const size_t inEntries = wide ? (size_t(b[48]) << 8 | b[49]) : 256, outEntries = wide ? (size_t(b[50]) << 8 | b[51]) : 256;
  size_t clut = outputs;
  for (size_t i = 0; i < inputs; ++i) clut *= grid;
  const size_t outAt = lut.offset + (wide ? 52 : 48) + (inputs * inEntries + clut) * bytes;
  std::fill(input.begin() + long(outAt), input.begin() + long(outAt + outputs * outEntries * bytes), 0);
  const std::string path = Path("flat.icc");
  WriteBytes(path, input);
  CorrectedPars(&pars);
  Answer({Quoted(path), Quoted(Path("never.icc"))});
  EXPECT_EQ(IccEditProfile(state, &pars), kErrFormat);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "数据格式出错 当 读取文件 " + path + ".");
  EXPECT_FALSE(std::filesystem::exists(Path("never.icc")));
}

TEST_F(IccHostileTables, LargeProfileWithManySharersIsHeldAndCopiedWithinItsSize) {
  const Bytes good = Created();
  const std::vector<TagEntry> tags = TagTable(good);
  const TagEntry lut = Find(tags, "A2B0"), desc = Find(tags, "desc");
  // A 10 MB tag shared by a thousand entries, one sharing the lut and one the description.
  Bytes big = Sig("zbig");
  big.resize(10u << 20, 0x5A);
  std::vector<TagEntry> extra = {{"A2B1", lut.offset, lut.size}, {"dmdd", desc.offset, desc.size}};
  for (size_t i = 0; i < 1000; ++i) extra.push_back({NumberedSig(i), uint32_t(good.size()), uint32_t(big.size())});
  const Bytes input = WithEntries(good, extra, big);
  const std::string in = Path("big.icc"), out = Path("renamed.icc");
  WriteBytes(in, input);
  CorrectedPars(&pars);
  Answer({Quoted(in), Quoted(out)});
  // The high-water mark after the flow bounds what the flow held from above
  // (an earlier, higher mark of this process would only make it larger).
  const long before = GuardedGetCounters().total;
  ASSERT_EQ(IccEditProfile(state, &pars), kOk);
  EXPECT_TRUE(alerts.empty());
  const long held = GuardedGetCounters().maxTotal - before;
  EXPECT_LT(held, 3 * long(input.size())) << "bytes held at the peak";
  EXPECT_LT(held, 64l << 20);

  const Bytes copy = ReadBytes(out);
  // What the edit adds: the new description, and the uncorrected lut for its sharer.
  EXPECT_LE(copy.size(), input.size() + lut.size + 2 * kIccTextMax);
  const std::vector<TagEntry> now = TagTable(copy), old = TagTable(input);
  ASSERT_EQ(now.size(), old.size());
  const TagEntry zbig = Find(now, NumberedSig(0));
  for (size_t i = 0; i < now.size(); ++i) {
    SCOPED_TRACE(now[i].sig);
    EXPECT_EQ(now[i].sig, old[i].sig);
    if (now[i].sig[0] == 'z') {
      EXPECT_EQ(now[i].offset, zbig.offset);
      EXPECT_EQ(now[i].size, zbig.size);
    }
  }
  EXPECT_EQ(TagData(copy, Find(now, NumberedSig(999))), big);
  // The sharer of the lut keeps the uncorrected table; the description's sharer its old text.
  EXPECT_EQ(TagData(copy, Find(now, "A2B1")), TagData(input, Find(old, "A2B0")));
  EXPECT_NE(TagData(copy, Find(now, "A2B0")), TagData(input, Find(old, "A2B0")));
  EXPECT_EQ(TagData(copy, Find(now, "dmdd")), TagData(input, Find(old, "desc")));
  EXPECT_NE(TagData(copy, Find(now, "desc")), TagData(input, Find(old, "desc")));
}

}  // namespace
