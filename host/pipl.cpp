// Readers of a module's property list (PiPL) and scripting terminology
// (AETE). Both come from outside the host, so every read is bounds-checked
// and a short or inconsistent resource is an error, never a crash.
// Layout: little-endian 16/32-bit values; a four-character code is its
// number stored little-endian; strings are length-prefixed (AETE, PiPL
// names) or zero-terminated (entry point, enable expression, hstm string).
#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/host.h"

namespace host {
namespace {

// Failure is sticky. Once a read would run past the end, ok() stays false and every later read
// returns 0 or an empty string, so callers can check ok() once after a group of reads.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  // Returns 0 after a failure, so any count bounded by left() is rejected from then on.
  size_t left() const { return ok_ ? size_ - pos_ : 0; }
  size_t pos() const { return pos_; }

  uint8_t u8() {
    if (!need(1)) return 0;
    return data_[pos_++];
  }
  uint16_t u16() {
    if (!need(2)) return 0;
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    uint16_t v = uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  int16_t i16() { return int16_t(u16()); }
  uint32_t u32() {
    if (!need(4)) return 0;
    uint32_t v = uint32_t(data_[pos_]) | (uint32_t(data_[pos_ + 1]) << 8) |
                 (uint32_t(data_[pos_ + 2]) << 16) | (uint32_t(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }
  int32_t i32() { return int32_t(u32()); }
  // One length byte, then that many bytes, so at most 255 characters. A short remainder fails the
  // reader and returns an empty string.
  std::string pstring() {
    size_t n = u8();
    if (!need(n)) return {};
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  // Zero-terminated; an unterminated string runs to the end of the data.
  std::string cstring() {
    if (!ok_) return {};
    size_t end = pos_;
    while (end < size_ && data_[end] != 0) ++end;
    std::string s(reinterpret_cast<const char*>(data_ + pos_), end - pos_);
    // An unterminated string leaves pos_ at the end without failing the reader. A terminated one
    // also consumes its zero byte.
    pos_ = end < size_ ? end + 1 : end;
    return s;
  }
  bool skip(size_t n) {
    if (!need(n)) return false;
    pos_ += n;
    return true;
  }

 private:
  bool need(size_t n) {
    // pos_ advances only after need succeeds, so pos_ never exceeds size_ and this subtraction
    // cannot wrap.
    if (!ok_ || size_ - pos_ < n) ok_ = false;
    return ok_;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Takes a four-letter literal (five chars including the terminator) and builds its code through
// PI_FOURCC, so the comparisons below read as the property names.
constexpr OSType FC(const char (&s)[5]) { return PI_FOURCC(s[0], s[1], s[2], s[3]); }

struct ModeToken {
  const char* token;
  int mode;
};
// Tokens are lower case because supportedModes lowercases the expression. Two spellings map to the
// indexed mode.
const ModeToken kModeTokens[] = {
    {"bitmapmode", plugInModeBitmap},       {"grayscalemode", plugInModeGrayScale},
    {"indexedmode", plugInModeIndexedColor}, {"indexedcolormode", plugInModeIndexedColor},
    {"rgbmode", plugInModeRGBColor},         {"cmykmode", plugInModeCMYKColor},
    {"hslmode", plugInModeHSLColor},         {"hsbmode", plugInModeHSBColor},
    {"multichannelmode", plugInModeMultichannel}, {"duotonemode", plugInModeDuotone},
    {"labmode", plugInModeLabColor},         {"gray16mode", plugInModeGray16},
    {"rgb48mode", plugInModeRGB48},          {"lab48mode", plugInModeLab48},
    {"cmyk64mode", plugInModeCMYK64},        {"deepmultichannelmode", plugInModeDeepMultichannel},
    {"duotone16mode", plugInModeDuotone16},
};

// Removes trailing spaces and zero bytes, which pad short codes: "png " becomes "png".
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

}  // namespace

std::string FourCCText(OSType code) {
  // The most significant byte comes first. If any byte falls outside printable ASCII (0x20 to
  // 0x7E), the whole code is shown as hex, so 0x00000001 prints as "0x00000001".
  char text[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
  for (int i = 0; i < 4; ++i) {
    if (uint8_t(text[i]) < 0x20 || uint8_t(text[i]) > 0x7E) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", unsigned(code));
      return hex;
    }
  }
  return text;
}

const char* ImageModeName(int mode) {
  static const char* const kNames[] = {"Bitmap", "Grayscale", "Indexed", "RGB",
                                       "CMYK", "HSL", "HSB", "Multichannel",
                                       "Duotone", "Lab", "Gray16", "RGB48",
                                       "Lab48", "CMYK64", "DeepMultichannel", "Duotone16"};
  return mode >= 0 && mode < 16 ? kNames[mode] : "unknown";
}

bool PiplInfo::isFilter() const { return kind == FC("8BFM"); }
bool PiplInfo::isFormat() const { return kind == FC("8BIF"); }

// When the enable expression names any mode, only the named modes count and the mode mask is
// ignored. Otherwise mode m is supported when bit 0x8000 >> m is set, so mask 0x5000 gives modes 1
// and 3.
std::vector<int> PiplInfo::supportedModes() const {
  std::vector<bool> fromExpression(16, false);
  bool expressionNamesModes = false;
  std::string token;
  auto flush = [&] {
    for (const auto& t : kModeTokens) {
      if (token == t.token) {
        fromExpression[t.mode] = true;
        expressionNamesModes = true;
      }
    }
    token.clear();
  };
  for (char ch : enableExpression) {
    // Runs of letters, digits and '_' form a token. Any other character ends the token, so
    // "(PSHOP_ImageMode, RGBMode)" yields "pshop_imagemode" and "rgbmode".
    if (std::isalnum(uint8_t(ch)) || ch == '_') {
      token += char(std::tolower(uint8_t(ch)));
    } else {
      flush();
    }
  }
  // Flushes a token that runs to the end of the expression.
  flush();
  std::vector<int> modes;
  for (int m = 0; m < 16; ++m) {
    bool inMask = modeMask && (*modeMask & (0x8000u >> m));
    if (expressionNamesModes ? fromExpression[m] : inMask) modes.push_back(m);
  }
  return modes;
}

int ParsePipl(const uint8_t* data, size_t size, PiplInfo& out, std::string& error) {
  out = PiplInfo{};
  Reader r(data, size);
  int16_t listVersion = r.i16();
  r.u32();  // list version word
  uint32_t count = r.u32();
  if (!r.ok()) {
    error = "PiPL too short for its header";
    return -1;
  }
  if (listVersion != 1) {
    error = "PiPL has unknown version " + std::to_string(listVersion);
    return -1;
  }
  // Every property needs at least a 16-byte header, so with 100 bytes after the header, any count
  // above 6 is refused before looping.
  if (count > r.left() / 16) {
    error = "PiPL claims " + std::to_string(count) + " properties, more than its size allows";
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    PiplProperty p;
    p.vendor = r.u32();
    p.key = r.u32();
    p.id = r.i32();
    uint32_t length = r.u32();
    // A length beyond the bytes left is refused before data is copied, so the assign below stays
    // inside the resource.
    if (!r.ok() || length > r.left()) {
      error = "PiPL property " + std::to_string(i) + " runs past the end of the resource";
      return -1;
    }
    p.data.assign(data + r.pos(), data + r.pos() + length);
    // Properties are padded to four bytes, so a length of 5 occupies 8.
    uint32_t padded = (length + 3u) & ~3u;
    r.skip(padded <= r.left() ? padded : length);  // the last property may lack its padding
    out.properties.push_back(std::move(p));
  }

  // The second pass decodes each property with its own reader, so a short property affects only
  // its own fields. Later duplicates overwrite earlier ones, except the entry point, where the
  // first of the platform keys wins.
  for (const PiplProperty& p : out.properties) {
    Reader d(p.data.data(), p.data.size());
    const OSType k = p.key;
    if (k == FC("kind")) {
      out.kind = d.u32();
    } else if (k == FC("name")) {
      out.name = d.pstring();
    } else if (k == FC("catg")) {
      out.category = d.pstring();
    } else if (k == FC("vers")) {
      uint32_t v = d.u32();
      if (d.ok()) out.version = v;
    } else if (k == FC("wx86") || k == FC("wx64") || k == FC("lx64") || k == FC("lx86")) {
      if (out.entryPoint.empty()) out.entryPoint = d.cstring();
    } else if (k == FC("hstm")) {
      out.hstmVersion = d.i32();
      out.hstmClass = d.u32();
      out.hstmEvent = d.u32();
      out.terminologyId = d.i16();
      out.hstmUnique = d.cstring();
      // hstm counts as present only when every one of its fields was read.
      out.hasHstm = d.ok();
    } else if (k == FC("mode")) {
      uint16_t m = d.u16();
      if (d.ok()) out.modeMask = m;
    } else if (k == FC("enbl")) {
      out.enableExpression = d.cstring();
    } else if (k == FC("fici")) {
      // Each filter case takes four bytes. Fewer than four trailing bytes are ignored.
      while (d.left() >= 4) {
        FilterCaseInfo fc;
        fc.inputHandling = d.u8();
        fc.outputHandling = d.u8();
        fc.flags1 = d.u8();
        fc.flags2 = d.u8();
        out.filterCases.push_back(fc);
      }
    } else if (k == FC("fmTC")) {
      out.fileType = d.u32();
      out.fileCreator = d.u32();
    } else if (k == FC("RdEx") || k == FC("WrEx") || k == FC("fExt") || k == FC("fxTy")) {
      while (d.left() >= 4) {
        // Each four-byte code becomes a trimmed, lower-cased extension. Empty and repeated
        // extensions are dropped across all four keys.
        std::string ext = Trimmed(FourCCText(d.u32()));
        for (char& ch : ext) ch = char(std::tolower(uint8_t(ch)));
        bool seen = false;
        for (const auto& e : out.extensions) seen = seen || e == ext;
        if (!seen && !ext.empty()) out.extensions.push_back(ext);
      }
    } else if (k == FC("mxsz")) {
      Point pt;
      // The vertical size is stored first, then the horizontal.
      pt.v = d.i16();
      pt.h = d.i16();
      if (d.ok()) out.maxSize = pt;
    } else if (k == FC("mxch")) {
      while (d.left() >= 2) out.maxChannels.push_back(d.i16());
    } else if (k == FC("fmtf")) {
      uint8_t f = d.u8();
      if (d.ok()) out.formatFlags = f;
    } else if (k == FC("prty")) {
      int32_t v = d.i32();
      if (d.ok()) out.priority = v;
    }
  }
  // A zero kind is treated the same as a missing kind property.
  if (out.kind == 0) {
    error = "PiPL has no kind property";
    return -1;
  }
  return 0;
}

int ParseTerminology(const uint8_t* data, size_t size, Terminology& out, std::string& error) {
  out = Terminology{};
  Reader r(data, size);
  r.u16();  // leading word (1)
  out.major = r.u8();
  out.minor = r.u8();
  out.language = r.i16();
  out.script = r.i16();
  int suiteCount = r.i16();
  auto fail = [&](const char* what) {
    error = std::string("terminology: ") + what;
    return -1;
  };
  // Counts are bounded by the bytes left, so a hostile count cannot make us loop long.
  auto countOk = [&](int n, size_t minBytesEach) {
    return n >= 0 && size_t(n) <= r.left() / minBytesEach;
  };
  if (!r.ok()) return fail("header too short");
  if (!countOk(suiteCount, 11)) return fail("bad suite count");
  for (int s = 0; s < suiteCount; ++s) {
    TerminologySuite suite;
    suite.name = r.pstring();
    suite.description = r.pstring();
    suite.id = r.u32();
    suite.level = r.i16();
    suite.version = r.i16();
    int events = r.i16();
    if (!r.ok() || !countOk(events, 24)) return fail("bad event count");
    for (int e = 0; e < events; ++e) {
      TerminologyEvent ev;
      ev.name = r.pstring();
      ev.description = r.pstring();
      ev.eventClass = r.u32();
      ev.eventId = r.u32();
      ev.replyType = r.u32();
      r.pstring();  // reply description
      ev.replyFlags = r.u16();
      ev.directType = r.u32();
      r.pstring();  // direct parameter description
      ev.directFlags = r.u16();
      int params = r.i16();
      if (!r.ok() || !countOk(params, 12)) return fail("bad parameter count");
      for (int p = 0; p < params; ++p) {
        TerminologyParameter par;
        par.name = r.pstring();
        par.key = r.u32();
        par.type = r.u32();
        par.description = r.pstring();
        par.flags = r.u16();
        ev.parameters.push_back(par);
      }
      if (!r.ok()) return fail("event runs past the end");
      suite.events.push_back(std::move(ev));
    }
    int classes = r.i16();
    if (!r.ok() || !countOk(classes, 10)) return fail("bad class count");
    for (int c = 0; c < classes; ++c) {
      TerminologyClass cl;
      cl.name = r.pstring();
      cl.id = r.u32();
      cl.description = r.pstring();
      int props = r.i16();
      if (!r.ok() || !countOk(props, 12)) return fail("bad property count");
      for (int p = 0; p < props; ++p) {
        TerminologyProperty pr;
        pr.name = r.pstring();
        pr.key = r.u32();
        pr.type = r.u32();
        pr.description = r.pstring();
        pr.flags = r.u16();
        cl.properties.push_back(pr);
      }
      int elements = r.i16();
      if (!r.ok() || !countOk(elements, 6)) return fail("bad element count");
      for (int el = 0; el < elements; ++el) {
        r.u32();  // element class
        int forms = r.i16();
        if (!r.ok() || !countOk(forms, 4)) return fail("bad key form count");
        // Key forms and element classes are skipped, not stored.
        r.skip(size_t(forms) * 4);
      }
      if (!r.ok()) return fail("class runs past the end");
      suite.classes.push_back(std::move(cl));
    }
    int comparisons = r.i16();
    if (!r.ok() || !countOk(comparisons, 6)) return fail("bad comparison count");
    // Comparison operators are read only to move past them.
    for (int c = 0; c < comparisons; ++c) {
      r.pstring();
      r.u32();
      r.pstring();
    }
    int enums = r.i16();
    if (!r.ok() || !countOk(enums, 6)) return fail("bad enumeration count");
    for (int e = 0; e < enums; ++e) {
      TerminologyEnumeration en;
      en.id = r.u32();
      int values = r.i16();
      if (!r.ok() || !countOk(values, 6)) return fail("bad enumerator count");
      for (int v = 0; v < values; ++v) {
        TerminologyEnumerator item;
        item.name = r.pstring();
        item.id = r.u32();
        item.description = r.pstring();
        en.values.push_back(item);
      }
      suite.enumerations.push_back(std::move(en));
    }
    // The reads of the enumerations and comparisons have no checks of their own; a shortfall there
    // is caught here by the sticky failure flag.
    if (!r.ok()) return fail("suite runs past the end");
    out.suites.push_back(std::move(suite));
  }
  return 0;
}

}  // namespace host
