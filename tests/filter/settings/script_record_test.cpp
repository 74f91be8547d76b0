// The scripting record and its seven-bit text: layout, range rules for the
// settings, the older 609-real form, and values that must be refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "filter/settings/script_record.h"
#include "filter/settings/settings.h"

namespace {

std::unique_ptr<PrefsRecord> Defaults() {
  auto prefs = std::make_unique<PrefsRecord>();
  PrefsSetDefaults(prefs.get());
  return prefs;
}

// Copies the float's bits into a word unchanged, so tests can plant any real, NaN included, into a
// record word.
uint32_t Bits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

TEST(ScriptRecord, TextStaysSevenBitAndStartsWithTheLength) {
  auto prefs = Defaults();
  std::strcpy(prefs->customName, "Mein Satz \xC3\xBC");  // bytes above 127 in the name
  prefs->startWith = 3;
  std::vector<uint32_t> words;
  ASSERT_EQ(ScriptRecordFromPrefs(*prefs, words), 0);
  const std::vector<uint8_t> text = ScriptEncodeText(words);
  // The text length is fixed whatever the name holds.
  ASSERT_EQ(text.size(), kScriptTextBytes);
  EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.begin() + 5), (std::vector<uint8_t>{60, 41, 0, 0, 0}));
  for (uint8_t b : text) ASSERT_LT(b, 128);

  std::vector<uint32_t> back;
  int32_t length = 0;
  ASSERT_EQ(ScriptDecodeText(text.data(), text.size(), back, &length), 0);
  EXPECT_EQ(length, kScriptRecordBytes);
  EXPECT_EQ(back, words);
  auto restored = Defaults();
  // The name's bytes above 127 come back intact after the seven-bit round trip.
  ASSERT_EQ(ScriptRecordToPrefs(back, length, restored.get()), 0);
  EXPECT_STREQ(restored->customName, prefs->customName);
  EXPECT_EQ(restored->startWith, 3);
}

TEST(ScriptRecord, EachSettingIsTakenOnlyInsideItsRange) {
  auto prefs = Defaults();
  std::vector<uint32_t> words;
  ASSERT_EQ(ScriptRecordFromPrefs(*prefs, words), 0);
  // The settings follow two records of 629 words each, starting at word 1258.
  const size_t at = 2 * 629;
  const struct {
    size_t word;
    float value;
    int32_t PrefsRecord::*field;
    int32_t expected;
  } cases[] = {
      {0, 4.0f, &PrefsRecord::startWith, prefs->startWith},
      {0, 2.9f, &PrefsRecord::startWith, 2},
      {0, -0.5f, &PrefsRecord::startWith, prefs->startWith},
      {0, std::nanf(""), &PrefsRecord::startWith, prefs->startWith},
      {1, 65087.0f, &PrefsRecord::keenColorSet, 65087},
      {1, 65088.0f, &PrefsRecord::keenColorSet, prefs->keenColorSet},
      {2, 65057.0f, &PrefsRecord::memoryColourSet, prefs->memoryColourSet},
      {4, 7.5f, &PrefsRecord::gridLevel, prefs->gridLevel},
      {4, 3.0f, &PrefsRecord::gridLevel, 3},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> w = words;
    w[at + c.word] = Bits(c.value);
    auto out = Defaults();
    ASSERT_EQ(ScriptRecordToPrefs(w, kScriptRecordBytes, out.get()), 0);
    EXPECT_EQ((*out).*(c.field), c.expected) << "word " << c.word << " value " << c.value;
  }
  std::vector<uint32_t> w = words;
  // Word 3 at 1.5 is out of range, so the saturation keeps its default.
  w[at + 3] = Bits(1.5f);
  auto out = Defaults();
  ScriptRecordToPrefs(w, kScriptRecordBytes, out.get());
  EXPECT_FLOAT_EQ(out->preferredSaturation, prefs->preferredSaturation);
}

TEST(ScriptRecord, OlderFormLoadsBothRecordsFrom609Reals) {
  auto prefs = Defaults();
  std::vector<uint32_t> words;
  ASSERT_EQ(ScriptRecordFromPrefs(*prefs, words), 0);
  // The older form: each record's first 609 reals, then the same trailer.
  std::vector<uint32_t> old;
  old.insert(old.end(), words.begin(), words.begin() + 609);
  // Drops each record's last 20 words; the trailer after word 1258 is copied unchanged.
  old.insert(old.end(), words.begin() + 629, words.begin() + 629 + 609);
  old.insert(old.end(), words.begin() + 1258, words.end());
  ASSERT_EQ(old.size() * 4, size_t(kScriptRecordBytesOld));
  // In the older layout the settings start at 2 * 609, so this sets the start choice.
  old[2 * 609] = Bits(1.0f);
  const std::vector<uint8_t> text = ScriptEncodeText(old);
  std::vector<uint32_t> back;
  int32_t length = 0;
  ASSERT_EQ(ScriptDecodeText(text.data(), text.size(), back, &length), 0);
  EXPECT_EQ(length, kScriptRecordBytesOld);
  auto out = Defaults();
  EXPECT_EQ(ScriptRecordToPrefs(back, length, out.get()), 0);
  EXPECT_EQ(out->startWith, 1);
}

TEST(ScriptRecord, UnknownLengthsAndShortTextsAreRefused) {
  std::vector<uint32_t> words(10, 7);
  // 40 bytes is neither record length, so decoding refuses it.
  std::vector<uint8_t> text = ScriptEncodeText(words);  // claims 40 bytes
  std::vector<uint32_t> back;
  int32_t length = 0;
  EXPECT_EQ(ScriptDecodeText(text.data(), text.size(), back, &length), -8);
  std::vector<uint32_t> full(kScriptRecordBytes / 4, 0);
  text = ScriptEncodeText(full);
  // One byte short of a full text is refused, as is a text of 3 bytes.
  EXPECT_EQ(ScriptDecodeText(text.data(), text.size() - 1, back, &length), -8);
  EXPECT_EQ(ScriptDecodeText(text.data(), 3, back, &length), -8);
}

// Reading still takes what it can; the damage it passed over is counted so
// a host can be told. A whole record reports none.
TEST(ScriptRecord, DamagePassedOverIsCounted) {
  auto prefs = Defaults();
  std::vector<uint32_t> words;
  ASSERT_EQ(ScriptRecordFromPrefs(*prefs, words), 0);
  const size_t at = 2 * 629;
  struct Case {
    const char* name;
    // Byte 0 and word 0 mean no damage, so those positions themselves are never probed.
    size_t byte;      // text byte given a stray bit, 0 for none
    uint8_t bit;
    size_t word;      // record word replaced, 0 for none
    float value;
    ScriptDamage expected;
  };
  const Case cases[] = {
      {"whole", 0, 0, 0, 0, {0, 0, 0}},
      {"top bit in a seven-bit byte", 7, 0x80, 0, 0, {1, 0, 0}},
      {"high bits in a word's last byte", 9, 0x20, 0, 0, {1, 0, 0}},
      {"start choice out of range", 0, 0, at, 4.0f, {0, 0, 1}},
      {"strength not a number", 0, 0, at + 3, std::nanf(""), {0, 0, 1}},
      {"brightness of the custom record out of range", 0, 0, 629 + 1 + kLumaBins * 4 + 3, 9.0f, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> w = words;
    if (c.word) w[c.word] = Bits(c.value);
    std::vector<uint8_t> text = ScriptEncodeText(w);
    if (c.byte) text[c.byte] |= c.bit;
    std::vector<uint32_t> back;
    int32_t length = 0;
    ScriptDamage damage{};
    ASSERT_EQ(ScriptDecodeText(text.data(), text.size(), back, &length, &damage), 0) << c.name;
    auto out = Defaults();
    ASSERT_EQ(ScriptRecordToPrefs(back, length, out.get(), &damage), 0) << c.name;
    EXPECT_EQ(damage.strayBits, c.expected.strayBits) << c.name;
    EXPECT_EQ(damage.groupsReset, c.expected.groupsReset) << c.name;
    EXPECT_EQ(damage.settingsSkipped, c.expected.settingsSkipped) << c.name;
    // Any nonzero count marks the record as damaged; only the whole case stays clean.
    EXPECT_EQ(ScriptDamaged(damage), std::strcmp(c.name, "whole") != 0) << c.name;
  }
}

}  // namespace
