// Custom settings files: a set of edit parameters the user saved to start
// later runs from. The colour part is the edit record's own text block; the
// sharpen/noise block follows as a short trailer that older versions did not
// write, so its absence is normal and its damage is not.
#include <cstdio>
#include <cstring>
#include <memory>

#include "filter/settings/settings.h"
#include "platform/sys/replace_file.h"

namespace {

constexpr size_t kLineBytes = 1024;  // longest line read, ending excluded

// One trailer line with exactly `count` integers wanted; fewer is damage.
int ReadIntLine(FileStream* s, const char* format, int count, int32_t* ints) {
  char line[kLineBytes + 2];
  if (StreamReadLine(s, line, sizeof line) != 0) return kErrFormat;
  float unused[1];
  return ParseTextLine(line, format, ints, unused) >= count ? kOk : kErrFormat;
}

int ReadTrailerFrom(FileStream* s, SharpenNoise* out, int* state) {
  char line[kLineBytes + 2];
  if (StreamReadLine(s, line, sizeof line) != 0 || std::strncmp(line, "v5", 2) != 0) {
    *state = kCustomTrailerNotV5;
    return kErrFormat;
  }
  for (;;) {
    if (StreamReadLine(s, line, sizeof line) != 0) {
      *state = kCustomTrailerAbsent;
      return kOk;
    }
    if (std::strncmp(line, "-----", 5) == 0) break;
  }
  int32_t a[3], b[3], c[4], d[4];
  int status = ReadIntLine(s, "%d %d %d", 3, a);
  if (status == 0) status = ReadIntLine(s, "%d %d %d", 3, b);
  if (status == 0) status = ReadIntLine(s, "%d %d %d %d", 4, c);
  if (status == 0) status = ReadIntLine(s, "%d %d %d %d", 4, d);
  if (status != 0) return status;
  out->sharpenOn = a[0] != 0 ? 1 : 0;
  out->sharpenAmount = a[1];
  out->sharpenKeyChannel = a[2];
  out->noiseOn = b[0] != 0 ? 1 : 0;
  out->noiseYuv = b[1] != 0 ? 1 : 0;
  out->noiseShape = b[2];
  for (int i = 0; i < 3; ++i) out->noiseRadius[i] = c[i];
  out->noiseSpare1 = c[3];
  for (int i = 0; i < 3; ++i) out->noiseLevel[i] = d[i];
  out->noiseSpare2 = d[3];
  // A trailer outside the stages' ranges is damage, not something to repair.
  if (!SharpenNoiseValidate(out, kCustomSharpenNoise)) return kErrFormat;
  *state = kCustomTrailerRead;
  return kOk;
}

}  // namespace

int CustomSettingsWrite(const EditPars* editPars, FileSpec* spec) {
  if (!editPars || !spec) return kErrParam;
  return EditParsWriteText(editPars, spec);
}

int CustomSettingsAppendTrailer(const EditPars* p, FileSpec* spec) {
  if (!p || !spec) return kErrParam;
  FileStream s;
  int status = StreamOpen(&s, spec, "r+b");
  if (status != 0) return status;
  status = StreamSeek(&s, 0, kSeekEnd);
  char text[256];
  const SharpenNoise& b = p->sharpenNoise;
  std::snprintf(text, sizeof text, "-----\n%d %d %d\n%d %d %d\n%d %d %d %d\n%d %d %d %d\n", int(b.sharpenOn),
                int(b.sharpenAmount), int(b.sharpenKeyChannel), int(b.noiseOn), int(b.noiseYuv),
                int(b.noiseShape), int(b.noiseRadius[0]), int(b.noiseRadius[1]), int(b.noiseRadius[2]),
                int(b.noiseSpare1), int(b.noiseLevel[0]), int(b.noiseLevel[1]), int(b.noiseLevel[2]),
                int(b.noiseSpare2));
  if (status == 0) status = StreamWriteText(&s, text);
  const int closed = StreamClose(&s);
  return status != 0 ? status : closed;
}

int CustomSettingsRead(EditPars* editPars, FileSpec* spec) {
  if (!editPars || !spec) return kErrParam;
  return EditParsReadText(editPars, spec);
}

int CustomSettingsReadTrailer(EditPars* editPars, FileSpec* spec, int* state) {
  int ignored = 0;
  if (!state) state = &ignored;
  *state = kCustomTrailerAbsent;
  if (!editPars || !spec) return kErrParam;
  FileStream s;
  int status = StreamOpen(&s, spec, "rb");
  if (status != 0) return status;
  // Parsed into a scratch block so that a half-read trailer changes nothing.
  SharpenNoise scratch = editPars->sharpenNoise;
  status = ReadTrailerFrom(&s, &scratch, state);
  StreamClose(&s);
  if (status == 0 && *state == kCustomTrailerRead) editPars->sharpenNoise = scratch;
  return status;
}

int CustomSettingsSave(const EditPars* editPars, const char* path) {
  if (!editPars || !path) return kErrParam;
  // Written beside the old file and renamed over it only when complete.
  SysReplacement replacement;
  if (SysReplaceBegin(path, &replacement) != 0) return kErrOpen;
  FileSpec spec{};
  int status = FileSpecSetPath(&spec, replacement.temp.c_str());
  if (status == 0) status = CustomSettingsWrite(editPars, &spec);
  if (status == 0) status = CustomSettingsAppendTrailer(editPars, &spec);
  if (status != 0) {
    SysReplaceAbandon(&replacement);
    return status;
  }
  return SysReplaceCommit(&replacement) == 0 ? kOk : kErrWrite;
}

int CustomSettingsLoad(EditPars* editPars, const char* path, char* why, size_t whySize) {
  if (why && whySize) why[0] = 0;
  if (!editPars || !path) return kErrParam;
  FileSpec spec{};
  int status = FileSpecSetPath(&spec, path);
  if (status != 0) return status;
  auto loaded = std::make_unique<EditPars>(*editPars);
  status = CustomSettingsRead(loaded.get(), &spec);
  if (status == kErrParam) {
    // A value outside its range is the file's fault, as a damaged line is;
    // what was read stays in the copy, so the first such value is named.
    EditParsCheck(loaded.get(), why, whySize);
    return kErrFormat;
  }
  if (status != 0) return status;
  int state = kCustomTrailerAbsent;
  status = CustomSettingsReadTrailer(loaded.get(), &spec, &state);
  // An older file without the marker cannot carry a trailer.
  if (status != 0 && state != kCustomTrailerNotV5) {
    if (status == kErrFormat && why && whySize)
      std::snprintf(why, whySize, "sharpen and noise lines after \"-----\" (missing, damaged or out of range)");
    return status;
  }
  status = EditParsUpdateDerived(loaded.get());
  if (status != 0) return status;
  *editPars = *loaded;
  return kOk;
}
