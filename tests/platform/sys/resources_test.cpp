// Compiled resources as a module serves them: strings by language, and the
// filter's PiPL and terminology bytes exactly as a host must read them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/sys.h"

// Declared with C linkage so the name matches the module's export; the terminology and PiPL tests
// read the module's own compiled table through it.
extern "C" const ValloResourceTable* ValloModuleResources(void);

namespace {

// The sizes in kItems leave out the terminating zero: "Hallo" is 5 bytes, and "你好" is 6 bytes of
// UTF-8 (two 3-byte characters).
const unsigned char kHello[] = "Hallo";
const unsigned char kNiHao[] = "你好";
const unsigned char kOnlyGerman[] = "Nur deutsch";
// Each entry gives a type code, an id, a language, the bytes and their length. Id 1 exists in
// German and Chinese; id 2 exists only in German.
const ValloResource kItems[] = {
    {SysFourCC("STR "), 1, "de", kHello, 5},
    {SysFourCC("STR "), 1, "zh", kNiHao, 6},
    {SysFourCC("STR "), 2, "de", kOnlyGerman, 11},
};
// Three entries, with "de" as the table's own language, which it falls back to when it has neither
// the interface language nor English.
const ValloResourceTable kTable = {3, kItems, "de"};

struct LocaleCase {
  const char* lang;
  const char* expected;
};

// Clears every variable the language choice reads, so a setting from one case cannot leak into the
// next.
void ClearLanguageVariables() {
  for (const char* var : {"VALLO_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(var);
}

TEST(Resources, StringsFollowTheLocaleWithAFixedFallback) {
  ClearLanguageVariables();
  const LocaleCase cases[] = {
      {"zh_CN.UTF-8", "你好"}, {"de_DE.UTF-8", "Hallo"}, {"fr_FR.UTF-8", "Hallo"}, {"C", "Hallo"}};
  for (const auto& c : cases) {
    setenv("LANG", c.lang, 1);
    char buf[64];
    // The return value is the byte length of the copied text, without the terminator.
    EXPECT_EQ(SysResLoadString(&kTable, 1, buf, sizeof buf), int(std::strlen(c.expected))) << c.lang;
    EXPECT_STREQ(buf, c.expected) << c.lang;
    // A string only one language has is served in any locale.
    EXPECT_STREQ((SysResLoadString(&kTable, 2, buf, sizeof buf), buf), "Nur deutsch") << c.lang;
  }
  unsetenv("LANG");
}

TEST(Resources, MissingStringEmptiesTheBufferAndLongOnesAreCutOnCharacters) {
  ClearLanguageVariables();
  char buf[5] = "xxxx";
  // An unknown id returns -1 and leaves an empty string, not the buffer's earlier "xxxx".
  EXPECT_EQ(SysResLoadString(&kTable, 99, buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "");
  setenv("LANG", "zh_CN.UTF-8", 1);
  // Room for 4 bytes: the second 3-byte character does not fit and must not be half-copied.
  EXPECT_EQ(SysResLoadString(&kTable, 1, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "你");
  unsetenv("LANG");
}

struct LanguageCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> vars;
  const char* expected;
};

TEST(Resources, TheInterfaceLanguageComesFromTheOverrideThenTheLocale) {
  const LanguageCase cases[] = {
      {"nothing set", {}, "en"},
      {"C locale", {{"LANG", "C.UTF-8"}}, "en"},
      {"POSIX", {{"LC_ALL", "POSIX"}}, "en"},
      {"Chinese", {{"LANG", "zh_CN.UTF-8"}}, "zh"},
      {"Taiwanese", {{"LANG", "zh_TW"}}, "zh"},
      {"German", {{"LANG", "de_DE.UTF-8"}}, "de"},
      {"Austrian with modifier", {{"LANG", "de_AT@euro"}}, "de"},
      {"English", {{"LANG", "en_GB.UTF-8"}}, "en"},
      {"French is English", {{"LANG", "fr_FR.UTF-8"}}, "en"},
      {"LC_ALL over LANG", {{"LC_ALL", "zh_CN.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "zh"},
      {"LC_MESSAGES over LANG", {{"LC_MESSAGES", "de_DE"}, {"LANG", "zh_CN"}}, "de"},
      {"LC_ALL over LC_MESSAGES", {{"LC_ALL", "en_US"}, {"LC_MESSAGES", "zh_CN"}}, "en"},
      {"LANGUAGE over the locale", {{"LANGUAGE", "zh_CN:en"}, {"LANG", "en_US.UTF-8"}}, "zh"},
      {"LANGUAGE's first entry", {{"LANGUAGE", ":de:zh"}, {"LANG", "en_US.UTF-8"}}, "de"},
      {"LANGUAGE is ignored under C", {{"LANGUAGE", "zh_CN"}, {"LANG", "C"}}, "en"},
      {"LANGUAGE is ignored without a locale", {{"LANGUAGE", "zh_CN"}}, "en"},
      {"override", {{"VALLO_LANG", "zh"}, {"LANG", "en_US.UTF-8"}}, "zh"},
      {"override to English", {{"VALLO_LANG", "en"}, {"LC_ALL", "zh_CN.UTF-8"}, {"LANGUAGE", "zh"}}, "en"},
      {"override to German", {{"VALLO_LANG", "de"}}, "de"},
      {"unknown override is English", {{"VALLO_LANG", "fr"}, {"LANG", "zh_CN"}}, "en"},
      {"empty override is unset", {{"VALLO_LANG", ""}, {"LANG", "zh_CN"}}, "zh"},
  };
  for (const auto& c : cases) {
    ClearLanguageVariables();
    // Every variable in the case is set after the clear, so unset variables really are absent.
    for (const auto& [name, value] : c.vars) setenv(name, value, 1);
    EXPECT_STREQ(SysUiLanguage(), c.expected) << c.what;
  }
  ClearLanguageVariables();
}

// Cases: the interface language when present, else English, else the table's own language. German
// against the Chinese and English table gives "Hello"; English against kTable, which has no
// English, gives its German.
TEST(Resources, AModuleSpeaksTheInterfaceLanguageElseEnglishElseItsOwn) {
  const unsigned char kHelloEn[] = "Hello";
  const ValloResource items[] = {
      {SysFourCC("STR "), 1, "de", kHello, 5},
      {SysFourCC("STR "), 1, "en", kHelloEn, 5},
      {SysFourCC("STR "), 1, "zh", kNiHao, 6},
  };
  const ValloResourceTable threeLanguages = {3, items, "de"};
  // Starting at items + 1 drops the German entry, leaving English and Chinese under the table
  // language "zh".
  const ValloResourceTable chineseAndEnglish = {2, items + 1, "zh"};
  const struct {
    const char* lang;
    const ValloResourceTable* table;
    const char* expected;
  } cases[] = {
      {"de", &threeLanguages, "Hallo"}, {"zh", &threeLanguages, "你好"}, {"en", &threeLanguages, "Hello"},
      {"de", &chineseAndEnglish, "Hello"}, {"zh", &chineseAndEnglish, "你好"}, {"en", &kTable, "Hallo"},
  };
  for (const auto& c : cases) {
    ClearLanguageVariables();
    setenv("VALLO_LANG", c.lang, 1);
    char buf[64];
    SysResLoadString(c.table, 1, buf, sizeof buf);
    EXPECT_STREQ(buf, c.expected) << c.lang;
  }
  ClearLanguageVariables();
}

std::vector<uint8_t> Bytes(const ValloResource* r) { return {r->data, r->data + r->size}; }

// A length byte followed by the text, so strings must stay under 256 bytes; an empty string is the
// single byte 0.
void PutPString(std::vector<uint8_t>& v, const std::string& s) {
  v.push_back(uint8_t(s.size()));
  v.insert(v.end(), s.begin(), s.end());
}
// Four-character codes and 16-bit numbers least significant byte first.
void PutCode(std::vector<uint8_t>& v, const char* c) { v.insert(v.end(), {uint8_t(c[3]), uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])}); }
// Low byte first: 0xB000 is written as 00 B0.
void Put16(std::vector<uint8_t>& v, int x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }

// The expected resource is built field by field and compared whole, so an added, missing or
// reordered field fails the test.
TEST(Resources, FilterTerminologyIsByteExact) {
  const ValloResource* aete = SysResFind(ValloModuleResources(), SysFourCC("AETE"), 16000);
  ASSERT_NE(aete, nullptr);
  std::vector<uint8_t> want = {1, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  PutPString(want, "Vallohue");
  PutPString(want, "Vallohue plug-ins");
  PutCode(want, "sdk1");
  Put16(want, 1);
  Put16(want, 1);
  Put16(want, 1);
  PutPString(want, "Kromiva Tintbay Pro 5.0...");
  PutPString(want, "Kromiva Tintbay Pro filter plug-in");
  PutCode(want, "sdk1");
  PutCode(want, "sdk1");
  PutCode(want, "null");
  PutPString(want, "");
  Put16(want, 0);
  PutCode(want, "#ImR");
  PutPString(want, "");
  Put16(want, 0xB000);
  Put16(want, 1);
  PutPString(want, "Data");
  PutCode(want, "Dt  ");
  PutCode(want, "TEXT");
  PutPString(want, "");
  Put16(want, 0);
  Put16(want, 0);
  Put16(want, 0);
  Put16(want, 0);
  EXPECT_EQ(Bytes(aete), want);
}

TEST(Resources, FilterPiplListsItsPropertiesInOrder) {
  const ValloResource* pipl = SysResFind(ValloModuleResources(), SysFourCC("PiPL"), 16000);
  ASSERT_NE(pipl, nullptr);
  const uint8_t* p = pipl->data;
  // Reads four bytes as a little-endian 32-bit number.
  auto u32 = [](const uint8_t* q) { return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24; };
  // The header is a 16-bit 1, a 32-bit 0 and a 32-bit property count of 9, which the loop below
  // walks.
  ASSERT_EQ(p[0] | p[1] << 8, 1);
  ASSERT_EQ(u32(p + 2), 0u);
  ASSERT_EQ(u32(p + 6), 9u);
  // Properties start right after the 10-byte header.
  size_t at = 10;
  std::vector<std::string> keys;
  std::string name, entry;
  for (int i = 0; i < 9; ++i) {
    // Each property's 16-byte header must lie inside the resource before any field of it is read.
    ASSERT_LE(at + 16, pipl->size);
    EXPECT_EQ(u32(p + at), SysFourCC("8BIM"));
    // The key is at offset 4 and the data length at offset 12; bytes 8 to 11 are not checked.
    const uint32_t key = u32(p + at + 4), len = u32(p + at + 12);
    // The key is stored as a little-endian number, so shifting its high byte out first gives the
    // four characters in reading order.
    const char k[5] = {char(key >> 24), char(key >> 16), char(key >> 8), char(key), 0};
    keys.push_back(k);
    const uint8_t* data = p + at + 16;
    // The name is a length byte followed by that many characters.
    if (keys.back() == "name") name.assign(reinterpret_cast<const char*>(data + 1), data[0]);
    // The entry point's name is read as a zero-terminated string.
    if (keys.back() == "wx86") entry = reinterpret_cast<const char*>(data);
    if (keys.back() == "vers") {
      EXPECT_EQ(u32(data), 0x00040000u);
    }
    if (keys.back() == "fici") {
      // 28 bytes hold seven 4-byte entries, one per case checked below.
      ASSERT_EQ(len, 28u);
      const uint8_t flags[7] = {0x70, 0xF0, 0xF0, 0x70, 0xF0, 0x70, 0xF0};
      for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(data[4 * c], 4);
        EXPECT_EQ(data[4 * c + 1], 4);
        EXPECT_EQ(data[4 * c + 2], flags[c]) << "case " << c + 1;
        EXPECT_EQ(data[4 * c + 3], 0);
      }
    }
    // Data is padded to a multiple of four: a length of 27 advances 16 + 28 = 44 bytes.
    at += 16 + ((len + 3) & ~3u);
  }
  // The ninth property must end exactly at the end of the resource, with no trailing bytes.
  EXPECT_EQ(at, pipl->size);
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "name", "catg", "vers", "wx86", "hstm", "mode", "enbl", "fici"}));
  EXPECT_EQ(name, "Kromiva Tintbay Pro 5.0...");
  EXPECT_EQ(entry, "PluginMain");
}

}  // namespace
