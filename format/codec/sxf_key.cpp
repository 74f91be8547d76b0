// Key check values: a 16-bit check stored in the header and a 32-bit key word
// embedded in the coded stripes, both hashed from the first 32 characters of
// the key text. Characters outside a small safe set are replaced by one
// substitute, so that keys typed on different keyboards still agree.
#include <cstring>

#include "format/codec/sxf.h"

namespace {

constexpr char kSubstitute = '.';

unsigned char KeyChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) return u;
  if (u != 0 && std::strchr(" !\"$%&()*+-/=?_", u) != nullptr) return u;
  return static_cast<unsigned char>(kSubstitute);
}

}  // namespace

uint16_t SxfKeyCheck(const char* text) {
  uint32_t h = 0x2F1D;
  for (int i = 0; text != nullptr && i < kSxfMaxKeyChars && text[i] != 0; ++i) {
    h = (h * 0x9E37u + KeyChar(text[i])) & 0xFFFFu;
  }
  return h == 0 ? 0x5A5A : static_cast<uint16_t>(h);
}

uint32_t SxfKeyWord(const char* text) {
  uint32_t h = 0x811C9DC5u;
  for (int i = 0; text != nullptr && i < kSxfMaxKeyChars && text[i] != 0; ++i) {
    h = (h ^ KeyChar(text[i])) * 0x01000193u;
  }
  return h == 0 ? 0x3C6EF372u : h;
}
