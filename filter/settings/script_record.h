// The scripting record: both edit records in flat form, the start choice,
// the KeenColor masks, strength and level, and the custom settings name, as
// words and as the seven-bit text a host keeps in its descriptor. Pure data
// conversion, so that tools outside the module can write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PrefsRecord;

constexpr int32_t kScriptRecordBytes = 5308;     // 629-real edit records
constexpr int32_t kScriptRecordBytesOld = 5148;  // 609-real edit records, read only
constexpr size_t kScriptTextBytes = 5 + 1327 * 5;

// Seven-bit text: each 32-bit value as 5 bytes, low 7 bits first.
void ScriptEncodeWord(uint32_t v, uint8_t out[5]);
uint32_t ScriptDecodeWord(const uint8_t in[5]);

// What reading a damaged value passed over. The readers take what they can
// either way; this only tells whether there was anything to pass over, so a
// host can be told the value was not whole.
struct ScriptDamage {
  int strayBits;        // bytes with bits no seven-bit word has (dropped when read)
  int groupsReset;      // edit records with groups reset for values out of range
  int settingsSkipped;  // of the five settings after them, those left as they were
};
inline bool ScriptDamaged(const ScriptDamage& d) { return d.strayBits || d.groupsReset || d.settingsSkipped; }

// The record as words, and the words back into the preferences (range rules
// applied one setting at a time). Returns a status.
int ScriptRecordFromPrefs(const PrefsRecord& prefs, std::vector<uint32_t>& words);
int ScriptRecordToPrefs(const std::vector<uint32_t>& words, int32_t byteLength, PrefsRecord* prefs,
                        ScriptDamage* damage = nullptr);
// The whole text value, and its decoding: kErrFormat for a length other than the
// two known ones or for a text shorter than its length promises.
std::vector<uint8_t> ScriptEncodeText(const std::vector<uint32_t>& words);
int ScriptDecodeText(const uint8_t* text, size_t size, std::vector<uint32_t>& words, int32_t* byteLength,
                     ScriptDamage* damage = nullptr);
