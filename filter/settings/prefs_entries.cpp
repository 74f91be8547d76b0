// The plug-in's preferences: defaults of the record, the writer that puts
// every setting into its entry, and the reader that takes entries back with
// their range rules and replacements.
#include <cmath>
#include <cstring>

#include "filter/settings/prefs_internal.h"

namespace {

struct Entry {
  int type;
  int32_t count;
  const void* data;
  // Element k as a number, whatever integer or real type it was stored as.
  double At(int32_t k) const {
    switch (type) {
      case kPrefsByte: return static_cast<const uint8_t*>(data)[k];
      case kPrefsInt16: return static_cast<const int16_t*>(data)[k];
      case kPrefsInt32: return static_cast<const int32_t*>(data)[k];
      default: return static_cast<const float*>(data)[k];
    }
  }
  int32_t Int(int32_t k) const {
    const double v = At(k);
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return int32_t(v);
  }
  float Real(int32_t k) const { return float(At(k)); }
};

bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

// Flags: 0/1, else the replacement.
int ReadFlag(const Entry& e, uint8_t* field, uint8_t replacement) {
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
  if (v >= lo && v <= hi && v != INT32_MIN) {
    *field = v;
    return kOk;
  }
  *field = replacement;
  return kErrUnsupported;
}

int ReadText(const Entry& e, char* field, size_t size) {
  if (e.type != kPrefsByte || size_t(e.count) != size) return kErrFormat;
  std::memcpy(field, e.data, size);
  field[size - 1] = 0;
  return kOk;
}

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
  if (e.count != kFlatCount && e.count != kFlatCountOld) return kErrFormat;
  float flat[kFlatCount];
  for (int32_t i = 0; i < e.count; ++i) flat[i] = e.Real(i);
  return EditParsLoadFlat(pars, flat, e.count);
}

bool MemoryColourValid(const MemoryColour& c) {
  return InRange(c.chroma, 0, 180) && c.hueAngle >= 0.0f && c.hueAngle < 360.0f && c.amount >= -1.0f &&
         c.amount < 1.0f;
}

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
    MemoryColourDefault(i, &c);
    result = kErrUnsupported;
  }
  return result;
}

// Older files: three colours' values, which become enabled.
int ReadOldMemoryColours(const Entry& e, PrefsRecord* p) {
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

int ReadSharpen(const Entry& e, PrefsRecord* p) {
  int result = kOk;
  p->sharpenOn = e.Int(0) != 0 ? 1 : 0;
  p->sharpenAmount = e.Int(1);
  p->sharpenKeyChannel = e.Int(2);
  if (p->sharpenAmount < 1 || p->sharpenAmount > 24) {
    p->sharpenAmount = 6;
    result = kErrUnsupported;
  }
  if (p->sharpenKeyChannel != -1) {
    p->sharpenKeyChannel = -1;
    result = kErrUnsupported;
  }
  return result;
}

int ReadNoise(const Entry& e, PrefsRecord* p) {
  int result = kOk;
  auto fix = [&result](int32_t& field, bool ok, int32_t replacement) {
    if (!ok) {
      field = replacement;
      result = kErrUnsupported;
    }
  };
  p->noiseOn = e.Int(0) != 0 ? 1 : 0;
  p->noiseYuv = e.Int(1) != 0 ? 1 : 0;
  for (int i = 0; i < 3; ++i) p->noiseRadius[i] = e.Int(2 + i);
  for (int i = 0; i < 3; ++i) p->noiseLevel[i] = e.Int(5 + i);
  p->noiseShape = e.Int(8);
  fix(p->noiseRadius[0], p->noiseRadius[0] == 0, 0);
  fix(p->noiseLevel[0], p->noiseLevel[0] == 0, 0);
  fix(p->noiseRadius[1], p->noiseRadius[1] >= 3 && p->noiseRadius[1] <= 16, 8);
  fix(p->noiseRadius[2], p->noiseRadius[2] >= 3 && p->noiseRadius[2] <= 16, 4);
  fix(p->noiseLevel[1], p->noiseLevel[1] >= 1 && p->noiseLevel[1] <= 50, 16);
  fix(p->noiseLevel[2], p->noiseLevel[2] >= 1 && p->noiseLevel[2] <= 50, 16);
  fix(p->noiseShape, p->noiseShape == 4, 4);
  return result;
}

// Element count each id needs; 0 for ids not in the table.
int32_t ExpectedCount(int id) {
  switch (id) {
    case 94: case 95: case 80: case 82: case 84: case 86: case 90: case 91: case 74: return 256;
    case 75: case 97: return 20;
    case 63: return 138;
    case 62: return 24;
    case 60: return 12;
    case 102: return 3;
    case 103: return 9;
    case 104: case 105: case 108: return 3;
    case 100: case 110: case 93: case 109: return -1;  // 609 or 629
    case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 57: case 58: case 59: case 61:
    case 64: case 66: case 67: case 68: case 69: case 70: case 71: case 72: case 73: case 76: case 77:
    case 78: case 79: case 81: case 83: case 85: case 88: case 89: case 96: case 98: case 99: case 106: case 107:
      return 1;
    default: return 0;
  }
}

int DispatchEntry(UiState* state, const Entry& e, int id, PrefsRecord* p) {
  switch (id) {
    case 55: return ReadFlag(e, &p->keenColorMode, 1);
    case 52: return ReadIntRange(e, &p->sampleSize, 0, 2, 0);
    case 95: return ReadText(e, p->customPath, kPrefsTextSize);
    case 94: return ReadText(e, p->customName, kPrefsTextSize);
    case 58: return ReadFlag(e, &p->largeWindow, 0);
    case 56: p->spareInt56 = e.Int(0); return kOk;
    case 57: p->spareInt57 = e.Int(0); return kOk;
    case 61: return ReadIntRange(e, &p->okAction, 0, 3, 0);
    case 109: case 93: return ReadFlat(e, &p->customPars);
    case 110: case 100: return ReadFlat(e, &p->previousPars);
    case 83: return ReadIntRange(e, &p->embeddedProfilePolicy, 0, 3, 3);
    case 85: return ReadIntRange(e, &p->spareInt85, 1, 3, 3);
    case 84: return ReadText(e, p->embeddedProfilePath, kPrefsTextSize);
    case 86: return ReadText(e, p->spareText86, kPrefsTextSize);
    case 71: return ReadFlag(e, &p->embedProfile, 1);
    case 53: return ReadIntRange(e, &p->readoutMode, 0, 2, 1);
    case 64: return ReadIntRange(e, &p->startWith, 0, 3, 0);
    case 78: {
      const float v = e.Real(0);
      p->jpegQuality = InRange(v, 0, 1) ? v : 1.0f;
      return InRange(v, 0, 1) ? kOk : kErrUnsupported;
    }
    case 72: return ReadFlag(e, &p->keepExif, 0);
    case 77: return ReadFlag(e, &p->lowercaseExtension, 1);
    case 99: return ReadIntRange(e, &p->memoryColourSet, INT32_MIN + 1, 65056, 65056);
    case 63: return ReadMemoryColourNames(e, p);
    case 62: return ReadMemoryColourValues(state, e, p);
    case 60: return ReadOldMemoryColours(e, p);
    case 79: return ReadIntRange(e, &p->missingProfilePolicy, 0, 2, 1);
    case 81: return ReadIntRange(e, &p->spareInt81, 1, 2, 1);
    case 80: return ReadText(e, p->missingProfilePath, kPrefsTextSize);
    case 82: return ReadText(e, p->spareText82, kPrefsTextSize);
    case 107: return ReadFlag(e, &p->previewNoise, 1);
    case 106: return ReadFlag(e, &p->previewSharpen, 1);
    case 50: return ReadFlag(e, &p->liveSliders, 1);
    case 91: return ReadText(e, p->spareText91, kPrefsTextSize);
    case 51: return ReadIntRange(e, &p->gridLevel, 0, 7, 7);
    case 103: return ReadNoise(e, p);
    case 105: return ReadRgb(state, e, p->neutralColour);
    case 108: return ReadRgb(state, e, p->grayscaleTone);
    case 104: return ReadRgb(state, e, p->sepiaTone);
    case 54: {
      const float v = e.Real(0);
      p->preferredSaturation = InRange(v, 0, 1) ? v : 0.8f;
      return InRange(v, 0, 1) ? kOk : kErrUnsupported;
    }
    case 90: return ReadText(e, p->spareText90, kPrefsTextSize);
    case 74: return ReadText(e, p->outputFolder, kPrefsTextSize);
    case 73: return ReadFlag(e, &p->outputSameFolder, 1);
    case 88: {
      const int32_t v = e.Int(0);
      const bool ok = v == 0 || v == 1 || v == 7 || v == 9;
      p->outputFormat = ok ? v : 0;
      return ok ? kOk : kErrUnsupported;
    }
    case 96: return ReadIntRange(e, &p->namingMode, 0, 2, 0);
    case 97: return ReadText(e, p->namePrefix, kPrefsShortTextSize);
    case 75: return ReadText(e, p->nameSuffix, kPrefsShortTextSize);
    case 102: return ReadSharpen(e, p);
    case 66: return ReadFlag(e, &p->showNeutralMenu, 0);
    case 67: return ReadFlag(e, &p->showCurve, 0);
    case 68: return ReadFlag(e, &p->altCyclesOkAction, 1);
    case 69: return ReadFlag(e, &p->showPixelValues, 0);
    case 59: return ReadFlag(e, &p->showSampleArea, 0);
    case 89: return ReadFlag(e, &p->showStartWizard, 1);
    case 98: return ReadIntRange(e, &p->keenColorSet, INT32_MIN + 1, 65087, 65087);
    case 76: return ReadFlag(e, &p->useExtension, 1);
    case 70: return ReadIntRange(e, &p->workingSpaceIndex, 0, 14, 13);
    default: return kOk;
  }
}

}  // namespace

void MemoryColourDefault(int index, MemoryColour* c) {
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
  p->sharpenOn = 0;
  p->sharpenAmount = 6;
  p->sharpenKeyChannel = -1;
  p->noiseOn = 0;
  p->noiseYuv = 1;
  p->noiseRadius[1] = 8;
  p->noiseRadius[2] = 4;
  p->noiseLevel[1] = 16;
  p->noiseLevel[2] = 16;
  p->noiseShape = 4;
  p->spareInt81 = 1;
  p->spareInt85 = 3;
}

int PrefsReadEntry(UiState* state, void* context, int id, int type, int32_t count, const void* data) {
  auto* p = static_cast<PrefsRecord*>(context);
  if (!p) return kErrParam;
  const int32_t expected = ExpectedCount(id);
  if (expected == 0) return kOk;  // framing entries and ids we do not know
  int status;
  if ((expected > 0 && count != expected) || (expected < 0 && count != kFlatCount && count != kFlatCountOld) ||
      !data)
    status = kErrFormat;
  else
    status = DispatchEntry(state, Entry{type, count, data}, id, p);
  if (status == kErrUnsupported) {
    PrefsReport(state, status, 3027, id);
    return kOk;
  }
  if (status != 0) PrefsReport(state, status, 3026, id);
  return status;
}

namespace {

class EntryWriter {
 public:
  explicit EntryWriter(FileStream* file) : file_(file) {}
  void Bytes(int id, const void* data, int32_t count) { Put(id, kPrefsByte, count, data); }
  void Flag(int id, uint8_t v) { Put(id, kPrefsByte, 1, &v); }
  void Int(int id, int32_t v) { Put(id, kPrefsInt32, 1, &v); }
  void Ints(int id, const int32_t* v, int32_t count) { Put(id, kPrefsInt32, count, v); }
  void Reals(int id, const float* v, int32_t count) { Put(id, kPrefsReal3, count, v); }
  void Pars(int id, const EditPars& pars) {
    float flat[kFlatCount];
    if (status_ == 0) status_ = EditParsStoreFlat(&pars, flat, kFlatCount);
    Reals(id, flat, kFlatCount);
  }
  int status() const { return status_; }

 private:
  void Put(int id, int type, int32_t count, const void* data) {
    if (status_ == 0) status_ = Ui_Prefs_WriteEntry(file_, id, type, count, data);
  }
  FileStream* file_;
  int status_ = kOk;
};

}  // namespace

int PrefsWriteEntries(UiState*, void* context, FileStream* file) {
  const auto* p = static_cast<const PrefsRecord*>(context);
  if (!p || !file) return kErrParam;
  EntryWriter w(file);
  w.Flag(55, p->keenColorMode);
  w.Int(52, p->sampleSize);
  w.Bytes(95, p->customPath, kPrefsTextSize);
  w.Bytes(94, p->customName, kPrefsTextSize);
  w.Flag(58, p->largeWindow);
  w.Int(56, p->spareInt56);
  w.Int(57, p->spareInt57);
  w.Int(61, p->okAction);
  w.Pars(109, p->customPars);
  w.Pars(110, p->previousPars);
  w.Int(83, p->embeddedProfilePolicy);
  w.Int(85, p->spareInt85);
  w.Bytes(84, p->embeddedProfilePath, kPrefsTextSize);
  w.Bytes(86, p->spareText86, kPrefsTextSize);
  w.Flag(71, p->embedProfile);
  w.Int(53, p->readoutMode);
  w.Int(64, p->startWith);
  w.Reals(78, &p->jpegQuality, 1);
  w.Flag(72, p->keepExif);
  w.Flag(77, p->lowercaseExtension);
  w.Int(99, p->memoryColourSet);
  uint8_t names[138] = {};
  float values[24];
  for (int i = 0; i < kMemoryColourCount; ++i) {
    const MemoryColour& c = p->memoryColours[i];
    std::memcpy(names + 23 * i, c.name, 20);
    names[23 * i + 21] = uint8_t(c.tag[0]);
    values[4 * i] = c.enabled ? 1.0f : 0.0f;
    values[4 * i + 1] = c.chroma;
    values[4 * i + 2] = c.hueAngle;
    values[4 * i + 3] = c.amount;
  }
  w.Bytes(63, names, 138);
  w.Reals(62, values, 24);
  w.Int(79, p->missingProfilePolicy);
  w.Int(81, p->spareInt81);
  w.Bytes(80, p->missingProfilePath, kPrefsTextSize);
  w.Bytes(82, p->spareText82, kPrefsTextSize);
  w.Flag(107, p->previewNoise);
  w.Flag(106, p->previewSharpen);
  w.Flag(50, p->liveSliders);
  w.Bytes(91, p->spareText91, kPrefsTextSize);
  w.Int(51, p->gridLevel);
  const int32_t noise[9] = {p->noiseOn ? 1 : 0, p->noiseYuv ? 1 : 0, p->noiseRadius[0], p->noiseRadius[1],
                            p->noiseRadius[2], p->noiseLevel[0],  p->noiseLevel[1],  p->noiseLevel[2],
                            p->noiseShape};
  w.Ints(103, noise, 9);
  w.Reals(105, p->neutralColour, 3);
  w.Reals(108, p->grayscaleTone, 3);
  w.Reals(104, p->sepiaTone, 3);
  w.Reals(54, &p->preferredSaturation, 1);
  w.Bytes(90, p->spareText90, kPrefsTextSize);
  w.Bytes(74, p->outputFolder, kPrefsTextSize);
  w.Flag(73, p->outputSameFolder);
  w.Int(88, p->outputFormat);
  w.Int(96, p->namingMode);
  w.Bytes(97, p->namePrefix, kPrefsShortTextSize);
  w.Bytes(75, p->nameSuffix, kPrefsShortTextSize);
  const int32_t sharpen[3] = {p->sharpenOn ? 1 : 0, p->sharpenAmount, p->sharpenKeyChannel};
  w.Ints(102, sharpen, 3);
  w.Flag(66, p->showNeutralMenu);
  w.Flag(67, p->showCurve);
  w.Flag(68, p->altCyclesOkAction);
  w.Flag(69, p->showPixelValues);
  w.Flag(59, p->showSampleArea);
  w.Flag(89, p->showStartWizard);
  w.Int(98, p->keenColorSet);
  w.Flag(76, p->useExtension);
  w.Int(70, p->workingSpaceIndex);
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

int PrefsTouchFile(UiState* state, const char* path) {
  return Ui_Prefs_ReadAll(state, path, kPrefsFileInfoCode, nullptr, nullptr, nullptr);
}
