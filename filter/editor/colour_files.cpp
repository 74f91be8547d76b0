// Define-colour and preset-colour files. Both are read whole into a small
// buffer and parsed from there, so a damaged file never changes the record
// half-way: the values are assembled first and copied only when all of the
// file was acceptable.
#include "filter/editor/colour_files.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filter/base/status.h"
#include "platform/sys/regular_file.h"
#include "platform/sys/replace_file.h"

namespace {

// More than either format can use; a longer file is read only this far.
constexpr size_t kReadCap = 4096;

int ReadHead(const char* path, std::string* out) {
  if (!path) return kErrParam;
  FILE* f = SysFopenRegularFile(path, "rb", nullptr, nullptr);
  if (!f) return kErrOpen;
  out->resize(kReadCap);
  const size_t n = std::fread(out->data(), 1, kReadCap, f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return kErrRead;
  out->resize(n);
  return kOk;
}

// Whole or not at all: a failed write (a full disk) leaves the old file.
int WriteAll(const char* path, const std::string& text) {
  if (!path) return kErrParam;
  return SysReplaceWithBytes(path, text.data(), text.size()) == 0 ? kOk : kErrWrite;
}

// The line starting at `from`: its length without CR/LF and where the next
// line starts (size when there is none).
size_t LineLength(const char* bytes, size_t size, size_t from, size_t* next) {
  size_t end = from;
  while (end < size && bytes[end] != '\n') ++end;
  *next = end < size ? end + 1 : size;
  if (end > from && bytes[end - 1] == '\r') --end;
  return end - from;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A whole token as a long, or false. Leading signs are allowed, nothing after.
bool TokenToLong(const std::string& token, long* value) {
  if (token.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(token.c_str(), &end, 10);
  // The whole token, digits included: a NUL byte would end strtol's text early.
  if (errno || end == token.c_str() || end != token.c_str() + token.size()) return false;
  *value = v;
  return true;
}

// A real written with a point, independent of the process locale.
bool TokenToReal(const std::string& token, float* value) {
  size_t at = 0;
  bool negative = false;
  if (at < token.size() && (token[at] == '+' || token[at] == '-')) negative = token[at++] == '-';
  double v = 0.0, scale = 1.0;
  bool digits = false, point = false;
  for (; at < token.size(); ++at) {
    const char c = token[at];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (point) {
        scale /= 10.0;
        v += (c - '0') * scale;
      } else if (v < 1e6) {
        v = v * 10.0 + (c - '0');
      }
    } else {
      return false;
    }
  }
  if (!digits) return false;
  *value = float(negative ? -v : v);
  return true;
}

// Splits off the next blank-separated token from line[at...].
std::string NextToken(const std::string& line, size_t* at) {
  while (*at < line.size() && IsBlank(line[*at])) ++*at;
  const size_t start = *at;
  while (*at < line.size() && !IsBlank(line[*at])) ++*at;
  return line.substr(start, *at - start);
}

// "%.1f" without the locale: sign, whole part, one decimal.
std::string OneDecimal(float x) {
  const long tenths = std::lround(std::fabs(double(x)) * 10.0);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%ld.%ld", x < 0 && tenths ? "-" : "", tenths / 10, tenths % 10);
  return buf;
}

}  // namespace

int DefineColourValueOf(float position) {
  const double p = std::isfinite(position) ? std::clamp(double(position), 0.0, 1.0) : 0.5;
  return int(std::lround(p * 200.0)) - 100;
}

int DefineColourParse(const char* bytes, size_t size, float positions[3]) {
  if (!bytes || !positions) return kErrParam;
  size_t next = 0;
  const size_t length = LineLength(bytes, size, 0, &next);
  if (length > size_t(kDefineColourLineMax)) return kErrFormat;
  const std::string line(bytes, length);
  size_t at = 0;
  long values[3];
  for (long& v : values) {
    if (!TokenToLong(NextToken(line, &at), &v) || v < -100 || v > 100) return kErrFormat;
  }
  if (!NextToken(line, &at).empty()) return kErrFormat;
  for (int c = 0; c < 3; ++c) positions[c] = float(values[c] + 100) / 200.0f;
  return kOk;
}

int DefineColourRead(const char* path, float positions[3]) {
  std::string bytes;
  const int status = ReadHead(path, &bytes);
  return status ? status : DefineColourParse(bytes.data(), bytes.size(), positions);
}

int DefineColourWrite(const char* path, const float positions[3]) {
  if (!positions) return kErrParam;
  char line[48];
  std::snprintf(line, sizeof line, "%d %d %d\n", DefineColourValueOf(positions[0]),
                DefineColourValueOf(positions[1]), DefineColourValueOf(positions[2]));
  return WriteAll(path, line);
}

void PresetCleanName(const char* in, size_t length, char* out) {
  size_t n = 0;
  for (; n < length && n < size_t(kPresetNameMax); ++n) {
    const auto c = static_cast<unsigned char>(in[n]);
    out[n] = c < 0x20 || c == 0x7F ? ' ' : char(c);
  }
  // A cut inside a multi-byte character drops that character's first bytes.
  // A character is at most four bytes; anything longer is not UTF-8 and is
  // cut where it is.
  auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  if (n == size_t(kPresetNameMax) && n < length && continuation(in[n])) {
    size_t lead = n;
    while (lead > 0 && n - lead < 3 && continuation(out[lead - 1])) --lead;
    if (lead > 0 && static_cast<unsigned char>(out[lead - 1]) >= 0xC0) n = lead - 1;
  }
  out[n] = 0;
}

int PresetColourParse(const char* bytes, size_t size, MemoryColour* colour) {
  if (!bytes || !colour) return kErrParam;
  size_t second = 0;
  const size_t length = LineLength(bytes, size, 0, &second);
  if (second >= size) return kErrFormat;  // no tag line
  const std::string line(bytes, std::min(length, size_t(kPresetLineMax)));

  size_t at = 0;
  long version = 0;
  float values[3];
  if (!TokenToLong(NextToken(line, &at), &version) || version != 1) return kErrFormat;
  for (float& v : values)
    if (!TokenToReal(NextToken(line, &at), &v)) return kErrFormat;
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (at >= line.size()) return kErrFormat;  // no name

  MemoryColour read = *colour;
  // 360 and 0 are the same hue; the preferences keep it below 360.
  read.hueAngle = std::clamp(values[0], 0.0f, 360.0f);
  if (read.hueAngle >= 360.0f) read.hueAngle = 0.0f;
  read.chroma = std::clamp(values[1], 0.0f, 100.0f);
  read.amount = std::clamp(values[2], -1.0f, 1.0f);
  PresetCleanName(line.data() + at, line.size() - at, read.name);
  const auto tag = static_cast<unsigned char>(bytes[second]);
  read.tag[0] = tag < 0x20 || tag >= 0x7F ? ' ' : char(tag);
  read.tag[1] = read.tag[2] = 0;
  read.enabled = 1;
  *colour = read;
  return kOk;
}

int PresetColourRead(const char* path, MemoryColour* colour) {
  std::string bytes;
  const int status = ReadHead(path, &bytes);
  return status ? status : PresetColourParse(bytes.data(), bytes.size(), colour);
}

int PresetColourWrite(const char* path, const MemoryColour& colour) {
  char name[kPresetNameMax + 1];
  PresetCleanName(colour.name, std::strlen(colour.name), name);
  const float hue = std::isfinite(colour.hueAngle) ? std::clamp(colour.hueAngle, 0.0f, 360.0f) : 0.0f;
  const float chroma = std::isfinite(colour.chroma) ? std::clamp(colour.chroma, 0.0f, 100.0f) : 0.0f;
  const float amount = std::isfinite(colour.amount) ? std::clamp(colour.amount, -1.0f, 1.0f) : 0.0f;
  const char tag = colour.tag[0] ? colour.tag[0] : ' ';
  char text[96];
  std::snprintf(text, sizeof text, "%d %3ld %3ld %4s %s\n%c\n", 1, std::lround(hue), std::lround(chroma),
                OneDecimal(amount).c_str(), name, tag);
  return WriteAll(path, text);
}
