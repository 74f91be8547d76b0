// Text form of the edit record: the "v5" block of custom-settings files,
// written with the C library's "%f" formatting (independent of the process
// locale) and parsed with a small reader that accepts only plain decimals.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "filter/colour/colour_internal.h"

namespace {

constexpr size_t kLineSize = 1026;  // lines of up to 1024 characters

// Buffers whole lines and keeps a sticky status: after the first failed write every later Text
// call is skipped, so the caller only needs to check status() once, at the end.
class TextWriter {
 public:
  explicit TextWriter(FileStream* s) : s_(s) {}
  // Goes through FormatReal, so a real is written in fixed notation with six decimals, e.g. 0.5
  // becomes "0.500000".
  void Real(float x) {
    char buf[64];
    FormatReal(x, buf, sizeof buf);
    Add(buf);
  }
  void Int(int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", v);
    Add(buf);
  }
  void Text(const char* t) {
    if (status_ == 0) status_ = StreamWriteText(s_, t);
  }
  void EndLine() {
    Text("\n");
    // The next item starts a new line, so it gets no leading separator.
    first_ = true;
  }
  int status() const { return status_; }

 private:
  // Puts one space before every item except the first on a line: Real(1), Int(2), EndLine gives
  // "1.000000 2\n".
  void Add(const char* item) {
    if (!first_) Text(" ");
    first_ = false;
    Text(item);
  }
  FileStream* s_;
  int status_ = kOk;
  bool first_ = true;
};

// Reads one line and parses it against format; kErrFormat when the count differs.
int ReadItems(FileStream* s, const char* format, int32_t* ints, float* reals) {
  char line[kLineSize];
  int status = StreamReadLine(s, line, sizeof line);
  if (status != 0) return status;
  // Counts '%' characters as conversions, which matches because every format used here holds only
  // %d and %f items.
  int expected = 0;
  for (const char* f = format; *f; ++f)
    if (*f == '%') ++expected;
  // ParseTextLine stops at the first item it cannot read, so a short or non-numeric line fails;
  // extra items after the last one are ignored.
  return ParseTextLine(line, format, ints, reals) == expected ? kOk : kErrFormat;
}

// Each bin is one line of three real sums and an integer count. The reals go straight into
// bins[b].sum, and the single %d lands in count.
int ReadBins(FileStream* s, LumaBin* bins) {
  for (int b = 0; b < kLumaBins; ++b) {
    int32_t count;
    int status = ReadItems(s, "%f %f %f %d", &count, bins[b].sum);
    if (status != 0) return status;
    bins[b].count = count;
  }
  return kOk;
}

// Writes the same line layout that ReadBins expects.
void WriteBins(TextWriter& w, const LumaBin* bins) {
  for (int b = 0; b < kLumaBins; ++b) {
    for (float v : bins[b].sum) w.Real(v);
    w.Int(bins[b].count);
    w.EndLine();
  }
}

int ReadBody(EditPars* p, FileStream* s) {
  char line[kLineSize];
  int status = StreamReadLine(s, line, sizeof line);
  if (status != 0) return status;
  // Only the first two characters are checked. Without the marker, this first line already holds
  // the linear flag.
  const bool marked = line[0] == 'v' && line[1] == '5';
  int32_t ints[1];
  // Sized for the longest real line (the six primaries). Lines of reals leave ints untouched.
  float reals[6];
  if (marked) {
    status = ReadItems(s, "%d", ints, reals);
  } else {
    status = ParseTextLine(line, "%d", ints, reals) == 1 ? kOk : kErrFormat;
  }
  if (status != 0) return status;
  // Any nonzero value is stored as 1.
  p->linear = ints[0] != 0 ? 1 : 0;
  if ((status = ReadBins(s, p->balBin)) != 0) return status;
  if ((status = ReadItems(s, "%f %f %f", ints, reals)) != 0) return status;
  p->blackPoint = reals[0];
  p->grayPoint = reals[1];
  p->whitePoint = reals[2];
  if ((status = ReadItems(s, "%f %f %f %f %f", ints, reals)) != 0) return status;
  p->brightness = reals[0];
  p->shadow = reals[1];
  p->highlight = reals[2];
  p->contrast = reals[3];
  p->saturation = reals[4];
  for (HueEntry& e : p->hue) {
    if ((status = ReadItems(s, "%f %f %f %f %d", ints, reals)) != 0) return status;
    e.baseHue = reals[0];
    e.hueShift = reals[1];
    e.brightness = reals[2];
    e.saturation = reals[3];
    e.hueId = ints[0];
    if ((status = ReadBins(s, e.hueBin)) != 0) return status;
  }
  if ((status = ReadItems(s, "%f %f %f %f", ints, reals)) != 0) return status;
  p->refRGB.gamma = reals[0];
  for (int i = 0; i < 3; ++i) p->refRGB.xyzWhite[i] = reals[1 + i];
  if ((status = ReadItems(s, "%f %f %f %f %f %f", ints, reals)) != 0) return status;
  for (int i = 0; i < 6; ++i) p->refRGB.primaries[i] = reals[i];
  // Unmarked input ends here, so balanceTarget and toneRGB keep the values ResetPars gave them.
  if (!marked) return kOk;
  if ((status = ReadItems(s, "%f %f %f", ints, reals)) != 0) return status;
  for (int i = 0; i < 3; ++i) p->balanceTarget[i] = reals[i];
  if ((status = ReadItems(s, "%f %f %f", ints, reals)) != 0) return status;
  for (int i = 0; i < 3; ++i) p->toneRGB[i] = reals[i];
  return kOk;
}

// One item: spaces and tabs skipped, then an optional "-" and digits, with
// a "." and more digits for reals. Parsing stops at any other character.
bool ParseItem(const char*& at, bool real, double* value) {
  while (*at == ' ' || *at == '\t') ++at;
  // Work on a copy so that at moves past the item only on success; leading blanks are skipped
  // either way.
  const char* p = at;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  // Digits are accumulated as an integer, and divisor grows per fractional digit: "-12.50" gives
  // v=1250 and divisor=100, so -12.5.
  double v = 0.0, divisor = 1.0;
  bool digits = false;
  while (*p >= '0' && *p <= '9') {
    v = v * 10.0 + (*p - '0');
    digits = true;
    ++p;
  }
  // A '.' is consumed only for %f items. For %d, "3.7" yields 3, and the next item then fails at
  // '.'. Exponents and '+' are not accepted.
  if (real && *p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') {
      v = v * 10.0 + (*p - '0');
      divisor *= 10.0;
      digits = true;
      ++p;
    }
  }
  // A lone "-" or an empty field fails without consuming anything.
  if (!digits) return false;
  at = p;
  *value = (negative ? -v : v) / divisor;
  return true;
}

}  // namespace

int FormatReal(float x, char* buf, size_t size) {
  if (!buf || size == 0) return kErrParam;
  // The last byte is held back for the terminator. std::to_chars ignores the locale, and fixed
  // with precision 6 matches "%f".
  auto result = std::to_chars(buf, buf + size - 1, double(x), std::chars_format::fixed, 6);
  if (result.ec != std::errc()) {
    // If the buffer is too small, it is left holding an empty string.
    buf[0] = 0;
    return kErrParam;
  }
  *result.ptr = 0;
  return kOk;
}

// Each %d or %f in format consumes one item, and all other format characters are ignored. Ints and
// reals fill separate arrays in the order they appear; a null array still counts its items.
// Returns how many items were converted before the first failure, or 0 for a null line or format.
int ParseTextLine(const char* line, const char* format, int32_t* ints, float* reals) {
  if (!line || !format) return 0;
  const char* at = line;
  int converted = 0, ni = 0, nr = 0;
  for (const char* f = format; *f; ++f) {
    if (f[0] != '%' || (f[1] != 'd' && f[1] != 'f')) continue;
    const bool real = f[1] == 'f';
    ++f;
    double v;
    if (!ParseItem(at, real, &v)) break;
    if (real) {
      if (reals) reals[nr] = float(v);
      ++nr;
    } else {
      // Clamps to the int32 range, e.g. 3000000000 gives INT32_MAX.
      if (ints) ints[ni] = v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
      ++ni;
    }
    ++converted;
  }
  return converted;
}

// Always writes the marked layout, line for line in the order ReadBody reads it; any reordering
// here must be matched there.
int EditParsWriteTextTo(const EditPars* p, FileStream* s) {
  if (!p || !s) return kErrParam;
  TextWriter w(s);
  // Written as raw text so the marker line holds no items.
  w.Text("v5\n");
  w.Int(p->linear);
  w.EndLine();
  WriteBins(w, p->balBin);
  for (float v : {p->blackPoint, p->grayPoint, p->whitePoint}) w.Real(v);
  w.EndLine();
  for (float v : {p->brightness, p->shadow, p->highlight, p->contrast, p->saturation}) w.Real(v);
  w.EndLine();
  for (const HueEntry& e : p->hue) {
    for (float v : {e.baseHue, e.hueShift, e.brightness, e.saturation}) w.Real(v);
    w.Int(e.hueId);
    w.EndLine();
    WriteBins(w, e.hueBin);
  }
  w.Real(p->refRGB.gamma);
  for (float v : p->refRGB.xyzWhite) w.Real(v);
  w.EndLine();
  for (float v : p->refRGB.primaries) w.Real(v);
  w.EndLine();
  for (float v : p->balanceTarget) w.Real(v);
  w.EndLine();
  for (float v : p->toneRGB) w.Real(v);
  w.EndLine();
  return w.status();
}

int EditParsWriteText(const EditPars* p, FileSpec* spec) {
  if (!p || !spec) return kErrParam;
  FileStream s;
  int status = StreamOpen(&s, spec, "wb");
  if (status != 0) return status;
  status = EditParsWriteTextTo(p, &s);
  const int closed = StreamClose(&s);
  // The stream is always closed. The close status is reported only when writing itself succeeded.
  return status != 0 ? status : closed;
}

int EditParsReadTextFrom(EditPars* p, FileStream* s) {
  if (!p || !s) return kErrParam;
  // Resets first so that fields the input does not supply hold reset values.
  ResetPars(p, kGroupAll);
  int status = ReadBody(p, s);
  // Cleared even on failure, because the bins may already have been partly overwritten.
  p->balanceTablesValid = 0;
  if (status == 0 && EditParsValidate(p) != 0) status = kErrParam;
  return status;
}

int EditParsReadText(EditPars* p, FileSpec* spec) {
  if (!p || !spec) return kErrParam;
  FileStream s;
  int status = StreamOpen(&s, spec, "rb");
  if (status != 0) return status;
  status = EditParsReadTextFrom(p, &s);
  // The close result is ignored for reading.
  StreamClose(&s);
  return status;
}
