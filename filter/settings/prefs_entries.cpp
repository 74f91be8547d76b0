// The plug-in's preferences: defaults of the record, the writer that puts
// every setting into its entry, and the reader that takes entries back with
// their range rules and replacements.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "filter/resources/string_ids.h"
#include "filter/settings/prefs_internal.h"

namespace {

// A non-owning view of one stored entry: its element type, how many elements it has and where they
// are. It is built fresh for each entry by PrefsReadEntry.
struct Entry {
  int type;
  int32_t count;
  const void* data;
  // Element k as a number, whatever integer or real type it was stored as.
  double At(int32_t k) const {
    // Any type other than the three integer ones is read as float, which is how kPrefsReal3
    // entries are taken.
    switch (type) {
      case kPrefsByte: return static_cast<const uint8_t*>(data)[k];
      case kPrefsInt16: return static_cast<const int16_t*>(data)[k];
      case kPrefsInt32: return static_cast<const int32_t*>(data)[k];
      default: return static_cast<const float*>(data)[k];
    }
  }
  int32_t Int(int32_t k) const {
    const double v = At(k);
    // Values outside int32, and NaN (which fails both comparisons), become INT32_MIN. Every reader
    // treats that as out of range, so 3e9 is replaced rather than wrapped.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return int32_t(v);
  }
  float Real(int32_t k) const { return float(At(k)); }
};

// Both bounds are inclusive, and NaN fails both tests, so it counts as out of range.
bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

// Flags: 0/1, else the replacement.
int ReadFlag(const Entry& e, uint8_t* field, uint8_t replacement) {
  // Only exactly 0 or 1 is kept; 2, a fraction that truncates to something else, or the INT32_MIN
  // marker all store the replacement.
  const int32_t v = e.Int(0);
  if (v == 0 || v == 1) {
    *field = uint8_t(v);
    return kOk;
  }
  *field = replacement;
  return kErrUnsupported;
}

int ReadIntRange(const Entry& e, int32_t* field, int32_t lo, int32_t hi, int32_t replacement) {
  const int32_t v = e.Int(0);
  // The explicit INT32_MIN test keeps the conversion marker rejected even for a range whose lower
  // bound reaches INT32_MIN.
  if (v >= lo && v <= hi && v != INT32_MIN) {
    *field = v;
    return kOk;
  }
  *field = replacement;
  return kErrUnsupported;
}

int ReadText(const Entry& e, char* field, size_t size) {
  // Text must be stored as bytes with exactly the field's size. The whole block is copied and the
  // last byte forced to zero, so an unterminated string is cut at size - 1.
  if (e.type != kPrefsByte || size_t(e.count) != size) return kErrFormat;
  std::memcpy(field, e.data, size);
  field[size - 1] = 0;
  return kOk;
}

// All three components must lie in [0, 1] or none is kept. A bad triple is logged and becomes mid
// grey 0.5, 0.5, 0.5, even for a field such as sepiaTone whose default is not grey.
int ReadRgb(UiState* state, const Entry& e, float rgb[3]) {
  float v[3];
  for (int i = 0; i < 3; ++i) v[i] = e.Real(i);
  if (InRange(v[0], 0, 1) && InRange(v[1], 0, 1) && InRange(v[2], 0, 1)) {
    std::memcpy(rgb, v, sizeof v);
    return kOk;
  }
  PrefsLogf(state, "首选项文件中的 RGB 值无效：%f %f %f", v[0], v[1], v[2]);
  rgb[0] = rgb[1] = rgb[2] = 0.5f;
  return kErrUnsupported;
}

int ReadFlat(const Entry& e, EditPars* pars) {
  // Both the current and the older flat count are accepted, and the count travels on to
  // EditParsLoadFlat along with the values.
  if (e.count != kFlatCount && e.count != kFlatCountOld) return kErrFormat;
  float flat[kFlatCount];
  for (int32_t i = 0; i < e.count; ++i) flat[i] = e.Real(i);
  return EditParsLoadFlat(pars, flat, e.count);
}

// Chroma may be anywhere in [0, 180], but hue must be in [0, 360) and amount in [-1, 1). A hue of
// 360 or an amount of 1 is therefore rejected.
bool MemoryColourValid(const MemoryColour& c) {
  return InRange(c.chroma, 0, 180) && c.hueAngle >= 0.0f && c.hueAngle < 360.0f && c.amount >= -1.0f &&
         c.amount < 1.0f;
}

// Each colour takes four reals: an enabled flag (true above 0.5), chroma, hue and amount. All
// colours are read first and then checked, so one bad colour does not stop later ones from
// loading.
int ReadMemoryColourValues(UiState* state, const Entry& e, PrefsRecord* p) {
  for (int i = 0; i < kMemoryColourCount; ++i) {
    MemoryColour& c = p->memoryColours[i];
    c.enabled = e.Real(4 * i) > 0.5f ? 1 : 0;
    c.chroma = e.Real(4 * i + 1);
    c.hueAngle = e.Real(4 * i + 2);
    c.amount = e.Real(4 * i + 3);
  }
  int result = kOk;
  // Every faulty colour is replaced, so no invalid model reaches the tools.
  for (int i = 0; i < kMemoryColourCount; ++i) {
    MemoryColour& c = p->memoryColours[i];
    if (MemoryColourValid(c)) continue;
    PrefsLogf(state, "首选项文件中的预设色彩 %d 无效：%d %f %f %f", i, c.enabled, c.chroma, c.hueAngle, c.amount);
    // Past the three presets, MemoryColourDefault leaves the colour all zero, which means disabled
    // and unnamed.
    MemoryColourDefault(i, &c);
    result = kErrUnsupported;
  }
  return result;
}

// Older files: three colours' values, which become enabled.
int ReadOldMemoryColours(const Entry& e, PrefsRecord* p) {
  // The older entry holds three reals per colour and no enabled flag. Invalid colours are replaced
  // silently and the result is always kOk, so nothing is reported as replaced.
  for (int i = 0; i < 3; ++i) {
    MemoryColour& c = p->memoryColours[i];
    c.chroma = e.Real(3 * i);
    c.hueAngle = e.Real(3 * i + 1);
    c.amount = e.Real(3 * i + 2);
    c.enabled = 1;
    if (!MemoryColourValid(c)) MemoryColourDefault(i, &c);
  }
  return kOk;
}

// Each colour uses a 23-byte record: name bytes 0 to 20, with byte 20 forced to zero, then the tag
// at byte 21. Byte 22 is not read.
int ReadMemoryColourNames(const Entry& e, PrefsRecord* p) {
  if (e.type != kPrefsByte) return kErrFormat;
  const auto* bytes = static_cast<const uint8_t*>(e.data);
  for (int i = 0; i < kMemoryColourCount; ++i) {
    MemoryColour& c = p->memoryColours[i];
    std::memcpy(c.name, bytes + 23 * i, 21);
    c.name[20] = 0;
    c.tag[0] = char(bytes[23 * i + 21]);
    c.tag[1] = 0;
    c.tag[2] = 0;
  }
  return kOk;
}

// The sharpen and noise entries share one block of rules with the edit
// record; a value outside them goes back to its default.
int ReadSharpen(const Entry& e, PrefsRecord* p) {
  // Values go straight into the record, INT32_MIN markers included, and SharpenNoiseValidate
  // decides what survives.
  SharpenNoise& b = p->sharpenNoise;
  b.sharpenOn = e.Int(0) != 0 ? 1 : 0;
  b.sharpenAmount = e.Int(1);
  b.sharpenKeyChannel = e.Int(2);
  return SharpenNoiseValidate(&b, kPrefsSharpenNoise) ? kOk : kErrUnsupported;
}

// The element order (on, YUV, three radii, three levels, shape) must match WriteNoise.
int ReadNoise(const Entry& e, PrefsRecord* p) {
  SharpenNoise& b = p->sharpenNoise;
  b.noiseOn = e.Int(0) != 0 ? 1 : 0;
  b.noiseYuv = e.Int(1) != 0 ? 1 : 0;
  for (int i = 0; i < 3; ++i) b.noiseRadius[i] = e.Int(2 + i);
  for (int i = 0; i < 3; ++i) b.noiseLevel[i] = e.Int(5 + i);
  b.noiseShape = e.Int(8);
  return SharpenNoiseValidate(&b, kPrefsSharpenNoise) ? kOk : kErrUnsupported;
}

// A window rectangle within 16-bit screen coordinates and not empty; any
// other (or a wrong count) means none is saved.
int ReadWindow(const Entry& e, PrefsRecord* p) {
  // Four -1 values mean no saved window. Otherwise right must exceed left and bottom exceed top,
  // so {10, 10, 10, 20} is rejected for zero width. Every edge must also fit int16. On failure,
  // all four edges become -1.
  int32_t v[4];
  for (int i = 0; i < 4; ++i) v[i] = e.Int(i);
  const bool none = v[0] == -1 && v[1] == -1 && v[2] == -1 && v[3] == -1;
  bool ok = none || (v[2] > v[0] && v[3] > v[1]);
  for (int i = 0; i < 4; ++i) ok = ok && v[i] >= INT16_MIN && v[i] <= INT16_MAX;
  for (int i = 0; i < 4; ++i) p->savedWindow[i] = ok ? v[i] : -1;
  return ok ? kOk : kErrUnsupported;
}

// Writes entries with a sticky status: after the first failure, later Put and Pars calls do
// nothing, so status() returns the first error.
class EntryWriter {
 public:
  explicit EntryWriter(FileStream* file) : file_(file) {}
  void Put(int id, int type, int32_t count, const void* data) {
    if (status_ == 0) status_ = Ui_Prefs_WriteEntry(file_, id, type, count, data);
  }
  // Flattens the edit record into kFlatCount reals. If flattening fails, the following Put sees
  // the error and writes nothing.
  void Pars(int id, const EditPars& pars) {
    float flat[kFlatCount];
    if (status_ == 0) status_ = EditParsStoreFlat(&pars, flat, kFlatCount);
    Put(id, kPrefsReal3, kFlatCount, flat);
  }
  int status() const { return status_; }

 private:
  FileStream* file_;
  int status_ = kOk;
};

// Lays out the 23-byte records ReadMemoryColourNames expects: 20 name bytes, byte 20 left zero as
// the terminator, the tag at 21 and byte 22 zero.
void WriteMemoryColourNames(EntryWriter& w, int id, const PrefsRecord& p) {
  uint8_t names[138] = {};
  for (int i = 0; i < kMemoryColourCount; ++i) {
    std::memcpy(names + 23 * i, p.memoryColours[i].name, 20);
    names[23 * i + 21] = uint8_t(p.memoryColours[i].tag[0]);
  }
  w.Put(id, kPrefsByte, 138, names);
}

void WriteMemoryColourValues(EntryWriter& w, int id, const PrefsRecord& p) {
  float values[4 * kMemoryColourCount];
  for (int i = 0; i < kMemoryColourCount; ++i) {
    const MemoryColour& c = p.memoryColours[i];
    // Enabled is stored as 1.0 or 0.0, which the reader's 0.5 threshold maps back exactly.
    values[4 * i] = c.enabled ? 1.0f : 0.0f;
    values[4 * i + 1] = c.chroma;
    values[4 * i + 2] = c.hueAngle;
    values[4 * i + 3] = c.amount;
  }
  w.Put(id, kPrefsReal3, 4 * kMemoryColourCount, values);
}

void WriteNoise(EntryWriter& w, int id, const PrefsRecord& p) {
  const SharpenNoise& b = p.sharpenNoise;
  // The order must match the indices ReadNoise uses: shape comes last here even though it is a
  // separate field.
  const int32_t noise[9] = {b.noiseOn ? 1 : 0, b.noiseYuv ? 1 : 0, b.noiseRadius[0],
                            b.noiseRadius[1],  b.noiseRadius[2],   b.noiseLevel[0],
                            b.noiseLevel[1],   b.noiseLevel[2],    b.noiseShape};
  w.Put(id, kPrefsInt32, 9, noise);
}

void WriteWindow(EntryWriter& w, int id, const PrefsRecord& p) { w.Put(id, kPrefsInt32, 4, p.savedWindow); }

void WriteSharpen(EntryWriter& w, int id, const PrefsRecord& p) {
  const SharpenNoise& b = p.sharpenNoise;
  const int32_t sharpen[3] = {b.sharpenOn ? 1 : 0, b.sharpenAmount, b.sharpenKeyChannel};
  w.Put(id, kPrefsInt32, 3, sharpen);
}

// How an entry's value is kept in the record.
enum Kind {
  kFlag,       // uint8_t 0/1
  kInt,        // int32_t in [lo, hi]
  kIntChoice,  // int32_t, one of `choices`
  kReal,       // float in [lo, hi]
  kRgb,        // float[3], each in [0, 1]; replaced by grey
  kText,       // char[count], written whole
  kEditPars,   // an edit record in flat form (609 or 629 reals)
  kOwnRules,   // read and written by the entry's own functions
};

// One row of the entry table. kind picks how the bytes at offset field in PrefsRecord are read and
// written, and count is the element count an entry must carry.
struct EntrySpec {
  int id;
  Kind kind;
  size_t field;  // offset in PrefsRecord
  int32_t count;
  // The bounds and replacement are doubles so one row type serves both integer and real fields;
  // ReadEntry converts them to the field's type.
  double lo = 0, hi = 0;
  double replacement = 0;  // what a value outside the range becomes
  // read and write are used only by kOwnRules rows. The older-entry rows have no writer because
  // PrefsWriteEntries walks only kEntries.
  int (*read)(UiState*, const Entry&, PrefsRecord*) = nullptr;
  void (*write)(EntryWriter&, int id, const PrefsRecord&) = nullptr;
  const int32_t* choices = nullptr;  // kIntChoice: four allowed values
};

#define FIELD(name) offsetof(PrefsRecord, name)
// The lowest allowed integer is one above INT32_MIN, so the marker from Entry::Int falls outside
// every kInt range.
constexpr double kIntMin = INT32_MIN + 1.0, kIntMax = INT32_MAX;
// The only outputFormat values accepted on reading; anything else becomes the row's replacement,
// 0.
constexpr int32_t kOutputFormats[4] = {0, 1, 7, 9};

// These adapters give each own-rules reader the common table signature. Only the memory-colour
// values reader uses state, for logging.
int ReadMemoryValues(UiState* state, const Entry& e, PrefsRecord* p) { return ReadMemoryColourValues(state, e, p); }
int ReadMemoryNames(UiState*, const Entry& e, PrefsRecord* p) { return ReadMemoryColourNames(e, p); }
int ReadOldMemory(UiState*, const Entry& e, PrefsRecord* p) { return ReadOldMemoryColours(e, p); }
int ReadSharpenEntry(UiState*, const Entry& e, PrefsRecord* p) { return ReadSharpen(e, p); }
int ReadNoiseEntry(UiState*, const Entry& e, PrefsRecord* p) { return ReadNoise(e, p); }
int ReadWindowEntry(UiState*, const Entry& e, PrefsRecord* p) { return ReadWindow(e, p); }

// Every entry of the file, in the order they are written. The defaults of
// the record are PrefsSetDefaults'; a range's replacement is what a damaged
// value becomes, which is not always the default.
constexpr EntrySpec kEntries[] = {
    {55, kFlag, FIELD(keenColorMode), 1, 0, 1, 1},
    {52, kInt, FIELD(sampleSize), 1, 0, 2, 0},
    {95, kText, FIELD(customPath), kPrefsTextSize},
    {94, kText, FIELD(customName), kPrefsTextSize},
    {58, kFlag, FIELD(largeWindow), 1, 0, 1, 0},
    {56, kInt, FIELD(spareInt56), 1, kIntMin, kIntMax, 0},
    {57, kInt, FIELD(spareInt57), 1, kIntMin, kIntMax, 0},
    {61, kInt, FIELD(okAction), 1, 0, 3, 0},
    {109, kEditPars, FIELD(customPars), kFlatCount},
    {110, kEditPars, FIELD(previousPars), kFlatCount},
    {83, kInt, FIELD(embeddedProfilePolicy), 1, 0, 3, 3},
    {85, kInt, FIELD(spareInt85), 1, 1, 3, 3},
    {84, kText, FIELD(embeddedProfilePath), kPrefsTextSize},
    {86, kText, FIELD(spareText86), kPrefsTextSize},
    {71, kFlag, FIELD(embedProfile), 1, 0, 1, 1},
    {53, kInt, FIELD(readoutMode), 1, 0, 2, 1},
    {64, kInt, FIELD(startWith), 1, 0, 3, 0},
    {78, kReal, FIELD(jpegQuality), 1, 0, 1, 1},
    {72, kFlag, FIELD(keepExif), 1, 0, 1, 0},
    {77, kFlag, FIELD(lowercaseExtension), 1, 0, 1, 1},
    {99, kInt, FIELD(memoryColourSet), 1, kIntMin, 65056, 65056},
    {63, kOwnRules, 0, 138, 0, 0, 0, ReadMemoryNames, WriteMemoryColourNames},
    {62, kOwnRules, 0, 4 * kMemoryColourCount, 0, 0, 0, ReadMemoryValues, WriteMemoryColourValues},
    {79, kInt, FIELD(missingProfilePolicy), 1, 0, 2, 1},
    {81, kInt, FIELD(spareInt81), 1, 1, 2, 1},
    {80, kText, FIELD(missingProfilePath), kPrefsTextSize},
    {82, kText, FIELD(spareText82), kPrefsTextSize},
    {107, kFlag, FIELD(previewNoise), 1, 0, 1, 1},
    {106, kFlag, FIELD(previewSharpen), 1, 0, 1, 1},
    {50, kFlag, FIELD(liveSliders), 1, 0, 1, 1},
    {91, kText, FIELD(spareText91), kPrefsTextSize},
    {51, kInt, FIELD(gridLevel), 1, 0, 7, 7},
    {103, kOwnRules, 0, 9, 0, 0, 0, ReadNoiseEntry, WriteNoise},
    {105, kRgb, FIELD(neutralColour), 3},
    {108, kRgb, FIELD(grayscaleTone), 3},
    {104, kRgb, FIELD(sepiaTone), 3},
    {54, kReal, FIELD(preferredSaturation), 1, 0, 1, 0.8},
    {90, kText, FIELD(spareText90), kPrefsTextSize},
    {74, kText, FIELD(outputFolder), kPrefsTextSize},
    {73, kFlag, FIELD(outputSameFolder), 1, 0, 1, 1},
    {88, kIntChoice, FIELD(outputFormat), 1, 0, 0, 0, nullptr, nullptr, kOutputFormats},
    {96, kInt, FIELD(namingMode), 1, 0, 2, 0},
    {97, kText, FIELD(namePrefix), kPrefsShortTextSize},
    {75, kText, FIELD(nameSuffix), kPrefsShortTextSize},
    {102, kOwnRules, 0, 3, 0, 0, 0, ReadSharpenEntry, WriteSharpen},
    {66, kFlag, FIELD(showNeutralMenu), 1, 0, 1, 0},
    {67, kFlag, FIELD(showCurve), 1, 0, 1, 0},
    {68, kFlag, FIELD(altCyclesOkAction), 1, 0, 1, 1},
    {69, kFlag, FIELD(showPixelValues), 1, 0, 1, 0},
    {59, kFlag, FIELD(showSampleArea), 1, 0, 1, 0},
    {89, kFlag, FIELD(showStartWizard), 1, 0, 1, 1},
    {98, kInt, FIELD(keenColorSet), 1, kIntMin, 65087, 65087},
    {76, kFlag, FIELD(useExtension), 1, 0, 1, 1},
    {70, kInt, FIELD(workingSpaceIndex), 1, 0, 14, 13},
    {111, kOwnRules, 0, 4, 0, 0, 0, ReadWindowEntry, WriteWindow},
};

// Entries that older versions wrote and this one only reads.
constexpr EntrySpec kOlderEntries[] = {
    {93, kEditPars, FIELD(customPars), kFlatCount},
    {100, kEditPars, FIELD(previousPars), kFlatCount},
    {60, kOwnRules, 0, 12, 0, 0, 0, ReadOldMemory},
};
#undef FIELD

// Searches the current table first, then the older one; an id found in neither yields null, which
// PrefsReadEntry skips.
const EntrySpec* FindEntry(int id) {
  for (const EntrySpec& e : kEntries)
    if (e.id == id) return &e;
  for (const EntrySpec& e : kOlderEntries)
    if (e.id == id) return &e;
  return nullptr;
}

// Returns a typed pointer at the row's offset. T must be the field's real type, and ReadEntry and
// WriteEntry choose it from the row's kind.
template <typename T>
T* Field(PrefsRecord* p, const EntrySpec& spec) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(p) + spec.field);
}
template <typename T>
const T* Field(const PrefsRecord* p, const EntrySpec& spec) {
  return reinterpret_cast<const T*>(reinterpret_cast<const char*>(p) + spec.field);
}

// Dispatches on the row's kind. PrefsReadEntry has already checked count and data, so the per-kind
// readers index the entry without checking its length.
int ReadEntry(UiState* state, const EntrySpec& spec, const Entry& e, PrefsRecord* p) {
  switch (spec.kind) {
    case kFlag: return ReadFlag(e, Field<uint8_t>(p, spec), uint8_t(spec.replacement));
    case kInt:
      return ReadIntRange(e, Field<int32_t>(p, spec), int32_t(spec.lo), int32_t(spec.hi), int32_t(spec.replacement));
    case kIntChoice: {
      const int32_t v = e.Int(0);
      // A choice row must point at exactly four allowed values.
      const bool ok = v == spec.choices[0] || v == spec.choices[1] || v == spec.choices[2] || v == spec.choices[3];
      *Field<int32_t>(p, spec) = ok ? v : int32_t(spec.replacement);
      return ok ? kOk : kErrUnsupported;
    }
    case kReal: {
      const float v = e.Real(0);
      // The bounds and the replacement are narrowed to float, so a row's 0.8 is compared and
      // stored as a float.
      const bool ok = InRange(v, float(spec.lo), float(spec.hi));
      *Field<float>(p, spec) = ok ? v : float(spec.replacement);
      return ok ? kOk : kErrUnsupported;
    }
    case kRgb: return ReadRgb(state, e, Field<float>(p, spec));
    case kText: return ReadText(e, Field<char>(p, spec), size_t(spec.count));
    case kEditPars: return ReadFlat(e, Field<EditPars>(p, spec));
    case kOwnRules: return spec.read(state, e, p);
  }
  // Reached only for a kind value outside the enum.
  return kOk;
}

// Flags go out as one byte, integer kinds as one int32, reals and RGB as count floats, and text as
// the whole field, including the bytes after its terminator.
void WriteEntry(EntryWriter& w, const EntrySpec& spec, const PrefsRecord* p) {
  switch (spec.kind) {
    case kFlag: w.Put(spec.id, kPrefsByte, 1, Field<uint8_t>(p, spec)); break;
    case kInt:
    case kIntChoice: w.Put(spec.id, kPrefsInt32, 1, Field<int32_t>(p, spec)); break;
    case kReal:
    case kRgb: w.Put(spec.id, kPrefsReal3, spec.count, Field<float>(p, spec)); break;
    case kText: w.Put(spec.id, kPrefsByte, spec.count, Field<char>(p, spec)); break;
    case kEditPars: w.Pars(spec.id, *Field<EditPars>(p, spec)); break;
    case kOwnRules: spec.write(w, spec.id, *p); break;
  }
}

}  // namespace

void MemoryColourDefault(int index, MemoryColour* c) {
  // The clear makes every byte of the name and tag zero, so strncpy with size - 1 always leaves a
  // terminator.
  std::memset(c, 0, sizeof *c);
  struct Preset {
    const char* name;
    const char* tag;
    float chroma, hue, amount;
  };
  static const Preset presets[3] = {
      {"Skin", "S", 32, 45, 0}, {"Foliage", "F", 40, 120, -0.5f}, {"Blue Sky", "B", 40, 258, -0.7f}};
  if (index < 0 || index >= 3) return;
  const Preset& preset = presets[index];
  c->enabled = 1;
  c->chroma = preset.chroma;
  c->hueAngle = preset.hue;
  c->amount = preset.amount;
  std::strncpy(c->name, preset.name, sizeof c->name - 1);
  std::strncpy(c->tag, preset.tag, sizeof c->tag - 1);
}

// Fields not set below stay zero after the clear. Several defaults differ from the table's
// replacements: for example, startWith defaults to 2 but a damaged value becomes 0.
void PrefsSetDefaults(PrefsRecord* p) {
  std::memset(p, 0, sizeof *p);
  p->missingProfilePolicy = 1;
  p->embeddedProfilePolicy = 3;
  p->startWith = 2;
  EditParsInit(&p->previousPars, nullptr);
  EditParsInit(&p->customPars, nullptr);
  p->keenColorSet = 0xFE3F;
  p->memoryColourSet = 0xFE20;
  p->workingSpaceIndex = 13;
  p->preferredSaturation = 0.8f;
  p->gridLevel = 7;
  p->previewNoise = 1;
  p->previewSharpen = 1;
  p->liveSliders = 1;
  p->showSampleArea = 0;
  p->showPixelValues = 1;
  p->showCurve = 1;
  p->showNeutralMenu = 1;
  p->embedProfile = 1;
  p->keepExif = 1;
  p->jpegQuality = 1.0f;
  p->outputSameFolder = 1;
  p->outputFormat = 0;
  p->namingMode = 0;
  std::strcpy(p->nameSuffix, "-Kv");
  std::strcpy(p->namePrefix, "Kv-");
  p->useExtension = 1;
  p->lowercaseExtension = 1;
  p->showStartWizard = 1;
  p->okAction = 0;
  p->largeWindow = 0;
  p->altCyclesOkAction = 1;
  p->keenColorMode = 1;
  p->readoutMode = 0;
  p->sampleSize = 2;
  for (int i = 0; i < kMemoryColourCount; ++i) MemoryColourDefault(i, &p->memoryColours[i]);
  for (int i = 0; i < 3; ++i) {
    p->grayscaleTone[i] = 0.5f;
    p->neutralColour[i] = 0.5f;
  }
  p->sepiaTone[0] = 0.625f;
  p->sepiaTone[1] = 0.5f;
  p->sepiaTone[2] = 0.4f;
  SharpenNoiseDefaults(&p->sharpenNoise);
  p->spareInt81 = 1;
  p->spareInt85 = 3;
  // Four -1 edges mean no saved window, the same form ReadWindow accepts.
  for (int32_t& edge : p->savedWindow) edge = -1;
}

// Called once per entry in the file. Unknown ids are ignored. Edit-record entries may carry either
// flat count, but other rows need their exact count and non-null data. A replaced value is
// reported and turned into kOk so reading goes on; any other failure is reported and returned.
int PrefsReadEntry(UiState* state, void* context, int id, int type, int32_t count, const void* data) {
  auto* p = static_cast<PrefsRecord*>(context);
  if (!p) return kErrParam;
  const EntrySpec* spec = FindEntry(id);
  if (!spec) return kOk;  // framing entries and ids we do not know
  const bool flat = spec->kind == kEditPars;
  int status;
  if ((flat ? count != kFlatCount && count != kFlatCountOld : count != spec->count) || !data)
    status = kErrFormat;
  else
    status = ReadEntry(state, *spec, Entry{type, count, data}, p);
  if (status == kErrUnsupported) {
    PrefsReport(state, status, kStrPrefsValueReplaced, id);
    return kOk;
  }
  if (status != 0) PrefsReport(state, status, kStrPrefsReadFailed, id);
  return status;
}

// Writes only the current table, in its order. Older ids are read but never written back.
int PrefsWriteEntries(UiState*, void* context, FileStream* file) {
  const auto* p = static_cast<const PrefsRecord*>(context);
  if (!p || !file) return kErrParam;
  EntryWriter w(file);
  for (const EntrySpec& spec : kEntries) WriteEntry(w, spec, p);
  return w.status();
}
int PrefsReadFile(UiState* state, const char* path, PrefsRecord* prefs) {
  if (!prefs) return kErrParam;
  return Ui_Prefs_ReadAll(state, path, kPrefsFileInfoCode, PrefsReadEntry, PrefsWriteEntries, prefs);
}

int PrefsWriteFile(UiState* state, const char* path, PrefsRecord* prefs) {
  if (!prefs) return kErrParam;
  return Ui_Prefs_WriteAll(state, path, kPrefsFileInfoCode, PrefsWriteEntries, prefs);
}

// Reports raised during the read are held back. If the file was set aside, defaults replace the
// record and are written to path, the held reports are dropped, and kOk is returned. Otherwise the
// held reports are shown after the read and its status is returned.
int PrefsLoadForRun(UiState* state, const char* path, PrefsRecord* prefs) {
  if (!prefs) return kErrParam;
  std::vector<std::pair<int, std::string>> held;
  bool setAside = false;
  PrefsHoldReports(&held);
  int status = PrefsReadAll(state, path, kPrefsFileInfoCode, PrefsReadEntry, PrefsWriteEntries, prefs, &setAside);
  PrefsHoldReports(nullptr);
  if (setAside) {
    // The notice names the original path and the same path with ".damaged" appended.
    const std::string aside = std::string(path) + ".damaged";
    PrefsNotice(state, kStrPrefsSetAside, path, aside.c_str());
    PrefsSetDefaults(prefs);
    if (PrefsWriteFile(state, path, prefs) != kOk) PrefsLogf(state, "PrefsLoadForRun: defaults not written");
    return kOk;
  }
  for (const auto& [code, subject] : held) PrefsShowReport(state, code, subject);
  return status;
}

// Passes no callbacks and no record, so no entry is read into anything.
int PrefsTouchFile(UiState* state, const char* path) {
  return Ui_Prefs_ReadAll(state, path, kPrefsFileInfoCode, nullptr, nullptr, nullptr);
}
