// Placeholder filling for texts that are not trusted as formats.
#include "platform/sys/fill_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// spec holds only the flags and width digits. FillText passes it empty for 's', so width and flags
// never apply to text.
void Append(std::string& out, const char* spec, const FillArg& arg, char conversion) {
  char buf[64];
  if (conversion == 's') {
    if (arg.isNumber) {
      std::snprintf(buf, sizeof buf, "%ld", arg.number);
      out += buf;
    } else {
      out += arg.text;
    }
    return;
  }
  if (!arg.isNumber) {
    out += arg.text;
    return;
  }
  // Numbers are laid out here rather than by printf, so no format string is
  // ever built from outside text.
  const bool left = std::strchr(spec, '-'), zero = std::strchr(spec, '0') == spec && !left;
  // The width starts at the first nonzero digit. "05" gives width 5, and the zero flag counts only
  // when '0' is the spec's first character and there is no '-'.
  int width = 0;
  for (const char* c = spec; *c; ++c)
    if (*c >= '1' && *c <= '9') {
      width = std::atoi(c);
      break;
    }
  // %u and %x read the number as unsigned long, so -1 comes out as the largest unsigned long
  // value.
  if (conversion == 'd')
    std::snprintf(buf, sizeof buf, "%ld", arg.number);
  else
    std::snprintf(buf, sizeof buf, conversion == 'x' ? "%lx" : "%lu", static_cast<unsigned long>(arg.number));
  std::string digits = buf;
  std::string sign;
  // The sign is split off so zero padding goes between sign and digits. -42 in "%05d" gives sign
  // "-", digits "42", pad 5-3 = 2, and so "-0042".
  if (digits[0] == '-') sign = "-", digits.erase(0, 1);
  else if (conversion == 'd' && std::strchr(spec, '+')) sign = "+";
  else if (conversion == 'd' && std::strchr(spec, ' ')) sign = " ";
  const int pad = width - int(sign.size() + digits.size());
  if (pad > 0 && zero)
    digits.insert(0, size_t(pad), '0');
  else if (pad > 0 && !left)
    sign.insert(0, size_t(pad), ' ');
  out += sign + digits;
  // With '-', the padding follows the number instead of preceding it.
  if (pad > 0 && left) out.append(size_t(pad), ' ');
}

}  // namespace

size_t FillText(char* out, size_t size, const char* pattern, std::initializer_list<FillArg> args) {
  std::string text;
  const FillArg* next = args.begin();
  // A null pattern is treated as empty.
  for (const char* p = pattern ? pattern : ""; *p; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    if (p[1] == '%') {
      text += '%';
      ++p;
      continue;
    }
    // %[flags][width][l]conversion
    const char* q = p + 1;
    std::string spec;
    while (*q && std::strchr("-0 +", *q) && spec.size() < 4) spec += *q++;
    int digits = 0;
    while (*q >= '0' && *q <= '9' && digits < 3) spec += *q++, ++digits;
    // The 'l' is skipped; FillArg holds a long either way.
    if (*q == 'l') ++q;
    const char conversion = *q;
    if (!conversion || !std::strchr("sdux", conversion)) {
      // Only the '%' is copied here; the characters after it are copied by the following turns of
      // the loop.
      text += *p;  // not a placeholder we fill: copied as it stands
      continue;
    }
    // Once the arguments run out, the placeholder is still consumed but adds nothing.
    if (next != args.end()) Append(text, conversion == 's' ? "" : spec.c_str(), *next++, conversion);
    p = q;
  }
  // A size of 0 writes nothing. With size 4 and text "hello", n is 3, out holds "hel", and 5 is
  // returned.
  if (size > 0) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
  }
  return text.size();
}

size_t FillCaretText(char* out, size_t size, const char* pattern, std::initializer_list<const char*> args) {
  std::string text;
  for (const char* p = pattern ? pattern : ""; *p; ++p) {
    // Only ^0 to ^2 are placeholders; "^3" is copied as "^3". A null argument adds nothing.
    if (p[0] == '^' && p[1] >= '0' && p[1] <= '2') {
      const size_t index = size_t(p[1] - '0');
      if (index < args.size() && args.begin()[index]) text += args.begin()[index];
      ++p;
      continue;
    }
    text += *p;
  }
  if (size > 0) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
  }
  return text.size();
}
