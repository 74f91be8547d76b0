// Byte, word and bit layer of the SXF stream (internal).
//
// The header is read and written byte by byte; coded stripes are sequences of
// big-endian 32-bit words in which values of 0xFFFFFF00 and above are control
// words (end, filler, escape, control with argument). Bits fill a word from the
// most significant bit down. The hot bit functions are inline because the
// coefficient coder calls them once per coded bit.
#pragma once

#include "format/codec/sxf.h"

namespace sxf {

constexpr uint32_t kEndWord = 0xFFFFFFFFu;
constexpr uint32_t kFillerWord = 0xFFFFFFFEu;
constexpr uint32_t kEscapeWord = 0xFFFFFF00u;

inline uint32_t StreamTell(const SxfStream& s) { return s.bufferOffset + s.position; }

// Reading ---------------------------------------------------------------------------
bool StreamRefill(SxfStream& s);                 // false when no byte is available
bool StreamReadByte(SxfStream& s, uint8_t& out);
bool StreamReadU16(SxfStream& s, uint16_t& out);
bool StreamReadU32(SxfStream& s, uint32_t& out);
bool StreamSkip(SxfStream& s, uint32_t count);
// Moves to an absolute offset (reading or writing); false with s.failure set.
bool StreamSeekTo(SxfStream& s, uint32_t offset);
// Reads one raw 32-bit word; false at the end of input.
bool StreamReadWord(SxfStream& s, uint32_t& out);

// Starts a coded stripe: clears the bit state and the end flag.
void BitReaderStart(SxfStream& s);
// Loads the next data word, skipping control words. Sets endOfData at the end
// word or the end of input and then returns false.
bool BitReaderLoad(SxfStream& s);

inline uint32_t ReadBit(SxfStream& s) {
  if (s.bitCount == 0) {
    if (s.endOfData || !BitReaderLoad(s)) return 0;
  }
  uint32_t bit = s.bitWord >> 31;
  s.bitWord <<= 1;
  --s.bitCount;
  return bit;
}

// Reads n bits, least significant first.
inline uint32_t ReadBitsLsbFirst(SxfStream& s, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= ReadBit(s) << i;
  return v;
}

// Reads raw words until the end word; false when the input ends first.
bool BitReaderSkipToEnd(SxfStream& s);

// Writing ---------------------------------------------------------------------------
void StreamInitWrite(SxfStream& s, uint8_t* buffer, uint32_t capacity, SxfFlushFn flush,
                     SxfSeekFn seek, void* context);
bool StreamFlush(SxfStream& s);
bool StreamWriteByte(SxfStream& s, uint8_t value);
bool StreamWriteU16(SxfStream& s, uint16_t value);
bool StreamWriteU32(SxfStream& s, uint32_t value);
// Writes bytes coded elsewhere, ignoring the limit.
bool StreamWriteBytes(SxfStream& s, const uint8_t* data, uint32_t count);
// Reads up to count bytes into out; the count read (short at the end of input).
uint32_t StreamReadBytes(SxfStream& s, uint8_t* out, uint32_t count);
// Writes a word ignoring the limit (used for the reserved end word).
bool StreamWriteRawWord(SxfStream& s, uint32_t value);

void BitWriterStart(SxfStream& s);
// Writes one full data word with escaping and the limit rule.
void BitWriterEmit(SxfStream& s, uint32_t word);

inline void WriteBit(SxfStream& s, uint32_t bit) {
  s.bitWord = (s.bitWord << 1) | bit;
  if (++s.bitCount == 32) {
    BitWriterEmit(s, s.bitWord);
    s.bitWord = 0;
    s.bitCount = 0;
  }
}

inline void WriteBitsLsbFirst(SxfStream& s, uint32_t value, int n) {
  for (int i = 0; i < n; ++i) WriteBit(s, (value >> i) & 1u);
}

inline bool LimitReached(const SxfStream& s) { return (s.errors & kSxfStreamLimitReached) != 0; }

// Pads the last partial word with zeros, writes it, then the end word.
void BitWriterFinish(SxfStream& s);

}  // namespace sxf
