// The coder's bit I/O: stream bits kept in registers for the length of a
// pass, writing for the encoder and reading (with fast paths that take up to
// eight bits at once) for the decoder. A part of sxf_coder.cpp, included
// there only, like the coder's other parts.
#pragma once

#include <cstdint>

#include "format/codec/sxf_stream.h"

namespace sxf {
namespace {

template <bool kEncode>
struct Bits;

template <>
struct Bits<true> {
  SxfStream* s;
  uint64_t acc;  // pending bits in the low n positions
  int n;
  void Load() { acc = s->bitWord, n = s->bitCount; }
  void Store() { s->bitWord = static_cast<uint32_t>(acc), s->bitCount = n; }
  // Appends len (0..32) bits of value, most significant first.
  void Put(uint32_t value, int len) {
    acc = (acc << len) | value;
    n += len;
    if (n >= 32) {
      n -= 32;
      BitWriterEmit(*s, static_cast<uint32_t>(acc >> n));
      acc &= (uint64_t{1} << n) - 1;
    }
  }
  uint32_t Code(uint32_t bit) {
    Put(bit, 1);
    return bit;
  }
  uint32_t Code4(uint32_t bits) {
    Put(bits, 4);
    return bits;
  }
  uint32_t CodeIf(uint32_t cond) {
    Put(0, static_cast<int>(cond));
    return 0;
  }
  bool Stopped() const { return (s->errors & kSxfStreamLimitReached) != 0; }
};

template <>
struct Bits<false> {
  SxfStream* s;
  // Up to two stream words, most significant bit first: the fast paths
  // below need the next several bits in hand, and a second word in reserve
  // lets them have them at almost any position.
  uint64_t word;
  int n;
  // Bits past the n in hand are kept zero: a word taken ahead is or-ed in.
  void Load() {
    n = s->bitCount;
    word = n == 0 ? 0 : (static_cast<uint64_t>(s->bitWord) << 32) & ~(~uint64_t{0} >> n);
  }
  // A word taken ahead is given back to the stream: its state stays that of
  // the plain one-word reader.
  void Store() {
    if (n > 32) {
      s->position -= 4;
      s->count -= 4;
      n -= 32;
    }
    s->bitWord = static_cast<uint32_t>(word >> 32);
    s->bitCount = n;
  }
  // Takes the next stream word ahead while the word has room for it and it
  // is plain data in the buffer; anything else (a control word, the buffer's
  // end, the limit) is left for the one-word reader, once these bits are used.
  // Past the data's end the bytes belong to whatever follows.
  void Refill() {
    if (n > 32 || s->endOfData || s->position + 4 > s->valid || StreamTell(*s) + 4 > s->limit) return;
    const uint8_t* p = s->buffer + s->position;
    const uint32_t w = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                       (static_cast<uint32_t>(p[2]) << 8) | p[3];
    if (w >= kEscapeWord) return;
    word |= static_cast<uint64_t>(w) << (32 - n);
    n += 32;
    s->position += 4;
    s->count += 4;
  }
  uint32_t Code(uint32_t) {
    if (n == 0) {
      Refill();
      if (n == 0) {
        if (s->endOfData || !BitReaderLoad(*s)) return 0;
        word = static_cast<uint64_t>(s->bitWord) << 32;
        n = 32;
      }
    }
    const uint32_t bit = static_cast<uint32_t>(word >> 63);
    word <<= 1;
    --n;
    return bit;
  }
  // Reads one bit when `cond` (0 or 1) is set, else returns 0 and reads nothing.
  uint32_t CodeIf(uint32_t cond) {
    if (n > 0) {
      const uint32_t bit = static_cast<uint32_t>(word >> 63) & cond;
      word <<= cond;
      n -= static_cast<int>(cond);
      return bit;
    }
    return cond ? Code(0) : 0u;
  }
  // Consumes four zero bits when they are next.
  bool PeekZero4() {
    if (n < 4) Refill();
    if (n >= 4 && (word >> 60) == 0) {
      word <<= 4;
      n -= 4;
      return true;
    }
    return false;
  }
  // Whether the next `bits` (at most 32) bits are in hand.
  bool Holds(int bits) {
    if (n < bits) Refill();
    return n >= bits;
  }
  // The next eight bits, left in place; and skipping count (0..8) bits. The
  // caller has made sure that the word holds them.
  uint32_t Peek8() const { return static_cast<uint32_t>(word >> 56); }
  void Skip(int count) {
    word <<= count;
    n -= count;
  }
  // The next four bits, the caller having made sure that the word holds them.
  uint32_t Take4() {
    const uint32_t bits = static_cast<uint32_t>(word >> 60);
    word <<= 4;
    n -= 4;
    return bits;
  }
  // The next four bits when the word holds them (which also means the data
  // has not ended: the end is only found by a failed load, with no bits left).
  bool Take4(uint32_t& bits) {
    if (!Holds(4)) return false;
    bits = Take4();
    return true;
  }
  uint32_t Code4(uint32_t) {
    if (Holds(4)) return Take4();
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = (bits << 1) | Code(0);
    return bits;
  }
  bool Stopped() const { return s->endOfData != 0; }
};

}  // namespace
}  // namespace sxf
