// The preferences file: a sequence of typed, big-endian entries framed by
// entry 0 (version) and entry 1 (end). This file reads and writes entries;
// what they mean is the entry reader's and writer's business.
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filter/settings/prefs_internal.h"
#include "platform/sys/fill_text.h"
#include "platform/sys/replace_file.h"

namespace {

const PrefsServices* gServices = nullptr;
// While set, reports are collected here instead of shown (PrefsLoadForRun).
std::vector<std::pair<int, std::string>>* gHeldReports = nullptr;
PrefsNoticeFn gNotice = nullptr;

// The largest entry the plug-in writes is 629 reals; anything far beyond is
// damage, not data, and is not allocated.
constexpr size_t kMaxEntryBytes = 64 * 1024;

int ElementSize(int type) { return type == kPrefsByte ? 1 : type == kPrefsInt16 ? 2 : 4; }

void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
uint16_t Get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

void PrefsSetServices(const PrefsServices* services) { gServices = services; }

void PrefsLogf(UiState* state, const char* format, ...) {
  if (!gServices || !gServices->log) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  gServices->log(state, line);
}

void PrefsReport(UiState* state, int status, int stringId, int number) {
  if (!gServices || !gServices->reportError) return;
  char format[512] = {0};
  if (gServices->loadString) gServices->loadString(state, stringId, format, sizeof format);
  char subject[600];
  FillText(subject, sizeof subject, format, {number});
  if (gHeldReports)
    gHeldReports->emplace_back(status, subject);
  else
    gServices->reportError(state, status, subject);
}

void PrefsSetNotice(PrefsNoticeFn notice) { gNotice = notice; }

void PrefsNotice(UiState* state, int stringId, const char* arg1, const char* arg2) {
  if (!gNotice) return;
  char format[512] = {0};
  if (gServices->loadString) gServices->loadString(state, stringId, format, sizeof format);
  char text[3 * 1024];
  FillText(text, sizeof text, format, {arg1, arg2});
  gNotice(state, text);
}

void PrefsHoldReports(std::vector<std::pair<int, std::string>>* held) { gHeldReports = held; }

void PrefsShowReport(UiState* state, int status, const std::string& subject) {
  if (gServices && gServices->reportError) gServices->reportError(state, status, subject.c_str());
}

void PrefsEncodeReal(float x, int type, uint8_t out[4]) {
  const double factor = type == kPrefsReal4 ? 1000000.0 : 8388608.0;
  const long lo = type == kPrefsReal4 ? -999999 : -8388608;
  const long hi = type == kPrefsReal4 ? 999999 : 8388607;
  int e = 0;
  long n = 0;
  if (std::isnan(x)) {
    n = 0;  // nothing sensible to keep; reads back as 0
  } else if (std::isinf(x)) {
    e = 127;
    n = x > 0 ? hi : lo;
  } else if (x != 0.0f) {
    const double m = std::frexp(double(x), &e);
    const double scaled = m * factor + (m >= 0 ? 0.5 : -0.5);
    n = long(std::trunc(scaled));
    if (n < lo) n = lo;
    if (n > hi) n = hi;
    if (e > 127) {  // cannot happen for floats but keeps the byte honest
      e = 127;
      n = m >= 0 ? hi : lo;
    }
    if (e < -128) {  // below the byte's reach: too small to keep
      e = 0;
      n = 0;
    }
  }
  out[0] = uint8_t(int8_t(e));
  const uint32_t bits = uint32_t(n) & 0xFFFFFFu;
  out[1] = uint8_t(bits >> 16);
  out[2] = uint8_t(bits >> 8);
  out[3] = uint8_t(bits);
}

float PrefsDecodeReal(const uint8_t in[4], int type) {
  const int e = int8_t(in[0]);
  int32_t n = int32_t((uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | in[3]);
  if (n & 0x800000) n -= 0x1000000;
  const int32_t limit = type == kPrefsReal4 ? 999999 : 8388607;
  if (n > limit) n = limit;
  if (n < -limit) n = -limit;
  const double m = type == kPrefsReal4 ? double(n) * 0.000001 : double(n) / 8388608.0;
  return float(std::ldexp(m, e));
}

int Ui_Prefs_WriteEntry(FileStream* file, int id, int type, int32_t count, const void* data) {
  if (!file || type < 0 || type > 4 || count < 0 || (count > 0 && !data) || id < 0 || id > 0xFFFF)
    return kErrParam;
  uint8_t header[8];
  Put16(header, uint16_t(id));
  Put16(header + 2, uint16_t(type));
  Put32(header + 4, uint32_t(count));
  int status = StreamWrite(file, header, sizeof header);
  if (status != 0 || count == 0) return status;
  const size_t size = size_t(ElementSize(type));
  if (size_t(count) > kMaxEntryBytes / size) return kErrParam;
  std::unique_ptr<uint8_t, GuardedDeleter> buf(static_cast<uint8_t*>(GuardedAlloc(size * size_t(count))));
  if (!buf) return kErrMemory;
  uint8_t* out = buf.get();
  for (int32_t i = 0; i < count; ++i, out += size) {
    switch (type) {
      case kPrefsByte: *out = static_cast<const uint8_t*>(data)[i]; break;
      case kPrefsInt16: Put16(out, uint16_t(static_cast<const int16_t*>(data)[i])); break;
      case kPrefsInt32: Put32(out, uint32_t(static_cast<const int32_t*>(data)[i])); break;
      default: PrefsEncodeReal(static_cast<const float*>(data)[i], type, out); break;
    }
  }
  return StreamWrite(file, buf.get(), size * size_t(count));
}

namespace {

// Writes the framed entries to the open temporary and, when all went well,
// renames it over `target`; the temporary never outlives this call.
int WriteEntries(UiState* state, FileStream* file, PrefsEntryWriter writer, void* context,
                 SysReplacement* replacement) {
  PrefsLogf(state, "Ui_Prefs_WriteAll: FLOpen success");
  const int32_t version = 1;
  int status = Ui_Prefs_WriteEntry(file, 0, kPrefsInt32, 1, &version);
  if (status != 0) {
    PrefsLogf(state, "Ui_Prefs_WriteAll: Ui_Prefs_WriteEntry 1 returned %d", status);
  } else if (writer && (status = writer(state, context, file)) != 0) {
    PrefsLogf(state, "Ui_Prefs_WriteAll: writePrefsCallback returned %d", status);
  } else if ((status = Ui_Prefs_WriteEntry(file, 1, kPrefsByte, 0, nullptr)) != 0) {
    PrefsLogf(state, "Ui_Prefs_WriteAll: Ui_Prefs_WriteEntry 3 returned %d", status);
  }
  // A failed close loses buffered entries, so it is a write failure too.
  const int closed = StreamClose(file);
  if (status == 0 && closed != 0) {
    status = closed;
    PrefsLogf(state, "Ui_Prefs_WriteAll: FLClose returned %d", status);
  }
  if (status == 0 && SysReplaceCommit(replacement) != 0) {
    status = kErrWrite;
    PrefsLogf(state, "Ui_Prefs_WriteAll: rename to %s failed", replacement->target.c_str());
  }
  if (status != 0) SysReplaceAbandon(replacement);
  // File type and creator codes have no place on this platform.
  return status;
}

// A file that cannot be read as a whole is moved aside (kept for a look,
// replacing an earlier one) so the next read finds no file and writes the
// defaults, instead of failing on the same bytes every time.
bool SetAside(UiState* state, const char* path) {
  const std::string aside = std::string(path) + ".damaged";
  if (std::rename(path, aside.c_str()) != 0) return false;
  PrefsLogf(state, "Ui_Prefs_ReadAll: damaged file moved to %s", aside.c_str());
  return true;
}

}  // namespace

// The entries go to a new file beside the old one, which is replaced only
// when every entry and the close succeeded: a write that fails half-way
// (a full disk) leaves the previous file whole.
int Ui_Prefs_WriteAll(UiState* state, const char* path, int /*fileInfoCode*/, PrefsEntryWriter writer,
                      void* context) {
  const std::string target = path ? path : "";
  int status = kErrOpen;
  SysReplacement replacement;
  // A link is written through: the file it names is replaced, the link stays.
  if (!target.empty() && SysReplaceBegin(target.c_str(), &replacement) == 0) {
    FileSpec spec;
    status = FileSpecSetPath(&spec, replacement.temp.c_str());
    FileStream file;
    if (status == 0) status = StreamOpen(&file, &spec, "wb");
    if (status == 0) return WriteEntries(state, &file, writer, context, &replacement);
    SysReplaceAbandon(&replacement);
    if (status == kErrParam) status = kErrOpen;
  }
  PrefsLogf(state, "Ui_Prefs_WriteAll: FLOpen error %d", status);
  PrefsLogf(state, "%s", target.c_str());
  return status;
}

int Ui_Prefs_ReadAll(UiState* state, const char* path, int fileInfoCode, PrefsEntryReader reader,
                     PrefsEntryWriter writer, void* context) {
  return PrefsReadAll(state, path, fileInfoCode, reader, writer, context, nullptr);
}

int PrefsReadAll(UiState* state, const char* path, int fileInfoCode, PrefsEntryReader reader,
                 PrefsEntryWriter writer, void* context, bool* setAside) {
  if (setAside) *setAside = false;
  FileSpec spec;
  FileStream file;
  int status = FileSpecSetPath(&spec, path ? path : "");
  if (status == 0) status = StreamOpen(&file, &spec, "rb");
  if (status != 0) {
    if (status == kErrParam) status = kErrOpen;
    PrefsLogf(state, "Ui_Prefs_ReadAll: FLOpen error %d", status);
    PrefsLogf(state, "%s", path ? path : "");
    PrefsLogf(state, "Write out defaults instead.");
    status = Ui_Prefs_WriteAll(state, path, fileInfoCode, writer, context);
    if (status != 0) PrefsLogf(state, "Ui_Prefs_WriteAll error %d", status);
    return status;
  }
  PrefsLogf(state, "Ui_Prefs_ReadAll: FLOpen success");
  for (bool done = false; !done;) {
    uint8_t header[8];
    status = StreamRead(&file, header, sizeof header);
    if (status != 0) break;
    const int id = Get16(header);
    const int type = Get16(header + 2);
    const uint32_t count = Get32(header + 4);
    if (type > 4) {
      status = kErrFormat;
      break;
    }
    const size_t size = size_t(ElementSize(type));
    if (count > kMaxEntryBytes / size) {
      status = kErrFormat;
      break;
    }
    std::unique_ptr<uint8_t, GuardedDeleter> buf;
    if (count > 0) {
      buf.reset(static_cast<uint8_t*>(GuardedAlloc(size * count)));
      if (!buf) {
        status = kErrMemory;
        break;
      }
      status = StreamRead(&file, buf.get(), size * count);
      if (status != 0) break;
      // In place: every element keeps its size.
      uint8_t* at = buf.get();
      for (uint32_t i = 0; i < count; ++i, at += size) {
        if (type == kPrefsInt16) {
          const int16_t v = int16_t(Get16(at));
          std::memcpy(at, &v, 2);
        } else if (type == kPrefsInt32) {
          const int32_t v = int32_t(Get32(at));
          std::memcpy(at, &v, 4);
        } else if (type >= kPrefsReal3) {
          const float v = PrefsDecodeReal(at, type);
          std::memcpy(at, &v, 4);
        }
      }
    }
    if (id == 0 && count != 1) {
      status = kErrFormat;
      break;
    }
    if (id == 1) done = true;
    if (reader) {
      status = reader(state, context, id, type, int32_t(count), buf.get());
      if (status != 0) break;
    }
  }
  StreamClose(&file);
  if (status != 0 && status != kErrMemory && SetAside(state, path) && setAside) *setAside = true;
  return status;
}
