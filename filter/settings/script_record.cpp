// The scripting record and its seven-bit text. Every byte of the text stays
// below 128; a real read back is taken only inside its range.
#include "filter/settings/script_record.h"

#include <cstring>

#include "filter/settings/settings.h"

namespace {

// 64 words of four bytes hold all 256 bytes of customName.
constexpr int kNameWords = 64;

uint32_t FloatBits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

float BitsFloat(uint32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// A real from the record is taken only inside [lo, hi]; NaN never is.
bool InRange(float x, float lo, float hi) { return x >= lo && x <= hi; }

}  // namespace

// Each byte carries seven bits and the fifth carries the top four, so every output byte stays
// below 128. For example, 0x80 encodes as {0, 1, 0, 0, 0}.
void ScriptEncodeWord(uint32_t v, uint8_t out[5]) {
  out[0] = uint8_t(v & 0x7F);
  out[1] = uint8_t((v >> 7) & 0x7F);
  out[2] = uint8_t((v >> 14) & 0x7F);
  out[3] = uint8_t((v >> 21) & 0x7F);
  out[4] = uint8_t(v >> 28);
}

// Masking drops any bit the encoder never sets, so stray high bits are ignored rather than
// refused.
uint32_t ScriptDecodeWord(const uint8_t in[5]) {
  return uint32_t(in[0] & 0x7F) | uint32_t(in[1] & 0x7F) << 7 | uint32_t(in[2] & 0x7F) << 14 |
         uint32_t(in[3] & 0x7F) << 21 | uint32_t(in[4] & 0x0F) << 28;
}

// The layout is previousPars flat, customPars flat, the five settings as float bits (integers
// converted to float first), then 64 name words. With kFlatCount 629 that makes 1258 + 5 + 64 =
// 1327 words, which is kScriptRecordBytes / 4.
int ScriptRecordFromPrefs(const PrefsRecord& prefs, std::vector<uint32_t>& words) {
  words.assign(size_t(kScriptRecordBytes) / 4, 0);
  std::vector<float> flat(kFlatCount);
  for (int which = 0; which < 2; ++which) {
    const int status = EditParsStoreFlat(which ? &prefs.customPars : &prefs.previousPars, flat.data(), kFlatCount);
    if (status) return status;
    for (int i = 0; i < kFlatCount; ++i) words[size_t(which * kFlatCount + i)] = FloatBits(flat[size_t(i)]);
  }
  const size_t at = 2 * kFlatCount;
  words[at] = FloatBits(float(prefs.startWith));
  words[at + 1] = FloatBits(float(prefs.keenColorSet));
  words[at + 2] = FloatBits(float(prefs.memoryColourSet));
  words[at + 3] = FloatBits(prefs.preferredSaturation);
  words[at + 4] = FloatBits(float(prefs.gridLevel));
  char name[kNameWords * 4] = {};
  // Only 255 bytes are copied, so the last name byte stays 0 and the stored name is always
  // terminated.
  std::memcpy(name, prefs.customName, sizeof name - 1);
  for (int i = 0; i < kNameWords; ++i) {
    const auto* b = reinterpret_cast<const uint8_t*>(name + 4 * i);
    // The name bytes are packed low byte first, which is the order ScriptRecordToPrefs unpacks.
    words[at + 5 + size_t(i)] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  return kOk;
}

int ScriptRecordToPrefs(const std::vector<uint32_t>& words, int32_t byteLength, PrefsRecord* prefs,
                        ScriptDamage* damage) {
  ScriptDamage seen{};
  // The length picks the layout. The older 5148 bytes give 1287 words, which is 2 × 609 + 69.
  const int count = byteLength == kScriptRecordBytes ? kFlatCount : kFlatCountOld;
  // Any disagreement between the vector and the stated length fails here, before prefs is touched.
  if (words.size() * 4 != size_t(byteLength)) return kErrFormat;
  std::vector<float> flat(static_cast<size_t>(count));
  for (int which = 0; which < 2; ++which) {
    for (int i = 0; i < count; ++i) flat[size_t(i)] = BitsFloat(words[size_t(which * count + i)]);
    const int status = EditParsLoadFlat(which ? &prefs->customPars : &prefs->previousPars, flat.data(), count);
    // Groups reset for bad values still leave a usable record.
    if (status && status != kErrUnsupported) return status;
    // kErrUnsupported means groups were reset but the record is still usable, so reading goes on
    // and only counts it.
    if (status == kErrUnsupported) ++seen.groupsReset;
  }
  const size_t at = size_t(2 * count);
  const float startWith = BitsFloat(words[at]), keenSet = BitsFloat(words[at + 1]),
              memorySet = BitsFloat(words[at + 2]), strength = BitsFloat(words[at + 3]),
              level = BitsFloat(words[at + 4]);
  // An out-of-range setting leaves the prefs field as it was and is counted instead.
  const auto take = [&seen](bool inRange) {
    if (!inRange) ++seen.settingsSkipped;
    return inRange;
  };
  // The conversion to int32_t truncates, so 2.7 gives 2. InRange is false for NaN, so a NaN is
  // always skipped.
  if (take(InRange(startWith, 0.0f, 3.0f))) prefs->startWith = int32_t(startWith);
  if (take(InRange(keenSet, 0.0f, 65087.0f))) prefs->keenColorSet = int32_t(keenSet);
  if (take(InRange(memorySet, 0.0f, 65056.0f))) prefs->memoryColourSet = int32_t(memorySet);
  if (take(InRange(strength, 0.0f, 1.0f))) prefs->preferredSaturation = strength;
  if (take(InRange(level, 0.0f, 7.0f))) prefs->gridLevel = int32_t(level);
  // Counts are added to damage, not stored, so the caller must start it at zero.
  if (damage) {
    damage->groupsReset += seen.groupsReset;
    damage->settingsSkipped += seen.settingsSkipped;
  }
  for (int i = 0; i < kNameWords; ++i) {
    const uint32_t w = words[at + 5 + size_t(i)];
    for (int b = 0; b < 4; ++b) prefs->customName[4 * i + b] = char(uint8_t(w >> (8 * b)));
  }
  // The terminator is forced, whatever the last name word held.
  prefs->customName[255] = 0;
  return kOk;
}

std::vector<uint8_t> ScriptEncodeText(const std::vector<uint32_t>& words) {
  // The first five bytes carry the byte length (words × 4). 1327 words give 5 + 6635 bytes, which
  // is kScriptTextBytes.
  std::vector<uint8_t> text(5 * (words.size() + 1));
  ScriptEncodeWord(uint32_t(words.size() * 4), text.data());
  for (size_t i = 0; i < words.size(); ++i) ScriptEncodeWord(words[i], text.data() + 5 * (i + 1));
  return text;
}

int ScriptDecodeText(const uint8_t* text, size_t size, std::vector<uint32_t>& words, int32_t* byteLength,
                     ScriptDamage* damage) {
  words.clear();
  if (!text || size < 5) return kErrFormat;
  const uint32_t length = ScriptDecodeWord(text);
  // Only the two known record lengths pass. Anything else, including damage to the length word, is
  // refused.
  if (length != uint32_t(kScriptRecordBytes) && length != uint32_t(kScriptRecordBytesOld)) return kErrFormat;
  // A value cut short would leave words of the record undefined: refused whole.
  if (size < 5 + size_t(length / 4) * 5) return kErrFormat;
  words.resize(length / 4);
  for (size_t i = 0; i < words.size(); ++i) words[i] = ScriptDecodeWord(text + 5 * (i + 1));
  *byteLength = int32_t(length);
  if (damage) {
    // Four bytes of seven bits and a last one of four make a word; any other
    // bit set cannot come from the writer.
    const size_t used = 5 + words.size() * 5;
    // The check covers the length word and every record word. Bytes after them are not checked.
    for (size_t i = 0; i < used; ++i)
      if (text[i] >= (i % 5 == 4 ? 0x10 : 0x80)) ++damage->strayBits;
  }
  return kOk;
}
