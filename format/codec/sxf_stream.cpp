// Byte, word and bit layer of the SXF stream: buffered reading and writing
// through the caller's callbacks, word framing with control words.
#include "format/codec/sxf_stream.h"

#include <cstring>

namespace sxf {
namespace {

// Keeps only the first failure status; later failures never overwrite it.
void NoteFailure(SxfStream& s, int16_t status) {
  if (s.failure == 0) s.failure = status;
}

}  // namespace

// A missing callback or buffer, or a zero return, only marks the input as ended. A negative return
// also records kSxfFillFailed. The request is capped at INT32_MAX because the callback takes an
// int32_t.
bool StreamRefill(SxfStream& s) {
  if (s.fill == nullptr || s.buffer == nullptr || s.capacity == 0) {
    s.errors |= kSxfStreamNoMoreInput;
    return false;
  }
  // Moves bufferOffset past the old bytes before valid is reset, so StreamTell stays an absolute
  // offset across refills.
  s.bufferOffset += s.valid;
  s.position = 0;
  s.valid = 0;
  int32_t n = s.fill(s.context, s.buffer, static_cast<int32_t>(s.capacity > 0x7FFFFFFF ? 0x7FFFFFFF : s.capacity));
  if (n < 0) {
    NoteFailure(s, kSxfFillFailed);
    s.errors |= kSxfStreamNoMoreInput;
    return false;
  }
  if (n == 0) {
    s.errors |= kSxfStreamNoMoreInput;
    return false;
  }
  // An over-reported count is clamped so that position never runs past the buffer.
  s.valid = static_cast<uint32_t>(n) > s.capacity ? s.capacity : static_cast<uint32_t>(n);
  return true;
}

// The limit is checked before any refill, so the byte at offset limit is never read.
bool StreamReadByte(SxfStream& s, uint8_t& out) {
  if (StreamTell(s) >= s.limit) {
    s.errors |= kSxfStreamLimitReached;
    return false;
  }
  if (s.position >= s.valid && !StreamRefill(s)) return false;
  out = s.buffer[s.position++];
  ++s.count;
  return true;
}

// Reads big-endian: the bytes 0x12 and 0x34 give 0x1234.
bool StreamReadU16(SxfStream& s, uint16_t& out) {
  uint8_t a = 0, b = 0;
  if (!StreamReadByte(s, a) || !StreamReadByte(s, b)) return false;
  out = static_cast<uint16_t>((a << 8) | b);
  return true;
}

bool StreamReadU32(SxfStream& s, uint32_t& out) {
  uint16_t a = 0, b = 0;
  if (!StreamReadU16(s, a) || !StreamReadU16(s, b)) return false;
  out = (static_cast<uint32_t>(a) << 16) | b;
  return true;
}

// The fast path needs four buffered bytes and room under the limit. Otherwise the word is read
// byte by byte, which can refill across a buffer boundary and leaves any bytes already read
// consumed on failure.
bool StreamReadWord(SxfStream& s, uint32_t& out) {
  if (s.position + 4 <= s.valid && StreamTell(s) + 4 <= s.limit) {
    const uint8_t* p = s.buffer + s.position;
    out = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
          (static_cast<uint32_t>(p[2]) << 8) | p[3];
    s.position += 4;
    s.count += 4;
    return true;
  }
  return StreamReadU32(s, out);
}

// When writing, buffered bytes are flushed first so that bufferOffset equals the sink's position.
// The seek callback takes a distance relative to that position, which must fit in 32 bits.
bool StreamSeekTo(SxfStream& s, uint32_t offset) {
  if (s.mode == 2) {
    if (!StreamFlush(s)) return false;
    if (offset == s.bufferOffset) return true;
    if (s.seek == nullptr) {
      NoteFailure(s, kSxfSeekFailed);
      return false;
    }
    int64_t distance = static_cast<int64_t>(offset) - static_cast<int64_t>(s.bufferOffset);
    if (distance < INT32_MIN || distance > INT32_MAX || s.seek(s.context, static_cast<int32_t>(distance)) < 0) {
      NoteFailure(s, kSxfSeekFailed);
      return false;
    }
    s.bufferOffset = offset;
    return true;
  }
  // A target inside the buffered bytes, end included, only moves position. For example,
  // bufferOffset 100, valid 50 and offset 130 give position 30.
  uint32_t end = s.bufferOffset + s.valid;
  if (offset >= s.bufferOffset && offset <= end) {
    s.position = offset - s.bufferOffset;
    return true;
  }
  // Without a seek routine, only forward moves are possible.
  if (s.seek == nullptr) {
    if (offset < end) {
      NoteFailure(s, kSxfSeekFailed);
      return false;
    }
    // Forward without a seek routine: read and drop.
    while (StreamTell(s) < offset) {
      if (s.position >= s.valid && !StreamRefill(s)) return false;
      uint32_t step = offset - StreamTell(s);
      uint32_t avail = s.valid - s.position;
      if (step > avail) step = avail;
      s.position += step;
    }
    return true;
  }
  // The callback's position is just past the last filled byte, so the distance is taken from end.
  // For example, bufferOffset 0, valid 4096 and offset 10000 give seek(5904). The buffer is then
  // emptied, and the end-of-input flag is cleared, because more input may follow the new position.
  int64_t distance = static_cast<int64_t>(offset) - static_cast<int64_t>(end);
  if (distance < INT32_MIN || distance > INT32_MAX || s.seek(s.context, static_cast<int32_t>(distance)) < 0) {
    NoteFailure(s, kSxfSeekFailed);
    return false;
  }
  s.bufferOffset = offset;
  s.position = 0;
  s.valid = 0;
  s.errors &= ~static_cast<uint32_t>(kSxfStreamNoMoreInput);
  return true;
}

// Skipped bytes count toward s.count, and the limit is not checked.
bool StreamSkip(SxfStream& s, uint32_t count) {
  // Header chunks are short: reading over them reports a cut file as such.
  while (count > 0) {
    if (s.position >= s.valid && !StreamRefill(s)) return false;
    uint32_t step = s.valid - s.position;
    if (step > count) step = count;
    s.position += step;
    s.count += step;
    count -= step;
  }
  return true;
}

// endOfData is 0 while a stripe runs, 1 after its end word and 2 when input ran out first.
void BitReaderStart(SxfStream& s) {
  s.bitWord = 0;
  s.bitCount = 0;
  s.endOfData = 0;
}

// Data words at or above kEscapeWord reach the reader only as the argument of an escape word.
bool BitReaderLoad(SxfStream& s) {
  for (;;) {
    uint32_t w = 0;
    if (!StreamReadWord(s, w)) break;
    if (w < kEscapeWord) {
      s.bitWord = w;
      s.bitCount = 32;
      return true;
    }
    if (w == kEndWord) {
      s.endOfData = 1;
      return false;
    }
    if (w == kFillerWord) continue;
    uint32_t argument = 0;
    if (!StreamReadWord(s, argument)) break;
    if (w == kEscapeWord) {
      s.bitWord = argument;
      s.bitCount = 32;
      return true;
    }
    // Any other control word carries one argument word; both are skipped.
  }
  s.endOfData = 2;
  return false;
}

// Returns the state recorded by an earlier call or by BitReaderLoad without reading further.
bool BitReaderSkipToEnd(SxfStream& s) {
  if (s.endOfData == 1) return true;
  if (s.endOfData == 2) return false;
  for (;;) {
    uint32_t w = 0;
    if (!StreamReadWord(s, w)) {
      s.endOfData = 2;
      return false;
    }
    if (w == kEndWord) {
      s.endOfData = 1;
      return true;
    }
    // Data words and fillers are skipped. Any other word consumes the word after it, so an escaped
    // value equal to kEndWord is not taken as the end.
    if (w == kFillerWord || w < kEscapeWord) continue;
    // Escape or control word: its following word is not a control word.
    if (!StreamReadWord(s, w)) {
      s.endOfData = 2;
      return false;
    }
  }
}

void StreamInitWrite(SxfStream& s, uint8_t* buffer, uint32_t capacity, SxfFlushFn flush,
                     SxfSeekFn seek, void* context) {
  // Resets every field before setting up writing; mode 2 is what StreamSeekTo tests for.
  s = SxfStream{};
  s.mode = 2;
  s.buffer = buffer;
  s.capacity = capacity;
  s.limit = kSxfUnlimited;
  s.flush = flush;
  s.seek = seek;
  s.context = context;
}

// On a failed flush, the buffered bytes are still dropped and the offset advanced, so StreamTell
// stays consistent and later writes can go on.
bool StreamFlush(SxfStream& s) {
  if (s.position == 0) return true;
  if (s.flush == nullptr || s.flush(s.context, s.buffer, static_cast<int32_t>(s.position)) != 0) {
    s.errors |= kSxfStreamWriteFailed;
    NoteFailure(s, kSxfFlushFailed);
    s.bufferOffset += s.position;
    s.position = 0;
    return false;
  }
  s.bufferOffset += s.position;
  s.position = 0;
  return true;
}

namespace {
// Flushes when the buffer is full and ignores the limit.
inline bool PutByte(SxfStream& s, uint8_t value) {
  if (s.position >= s.capacity && !StreamFlush(s)) return false;
  s.buffer[s.position++] = value;
  ++s.count;
  return true;
}
}  // namespace

bool StreamWriteByte(SxfStream& s, uint8_t value) {
  if (StreamTell(s) >= s.limit) {
    s.errors |= kSxfStreamLimitReached;
    return false;
  }
  return PutByte(s, value);
}

// Both bytes are attempted even when the first fails; the result is true only if both succeed.
bool StreamWriteU16(SxfStream& s, uint16_t value) {
  bool a = StreamWriteByte(s, static_cast<uint8_t>(value >> 8));
  bool b = StreamWriteByte(s, static_cast<uint8_t>(value));
  return a && b;
}

bool StreamWriteU32(SxfStream& s, uint32_t value) {
  bool a = StreamWriteU16(s, static_cast<uint16_t>(value >> 16));
  bool b = StreamWriteU16(s, static_cast<uint16_t>(value));
  return a && b;
}

// Writes without checking the limit, so the end word fits even after the limit is reached.
bool StreamWriteRawWord(SxfStream& s, uint32_t value) {
  if (s.position + 4 <= s.capacity) {
    uint8_t* p = s.buffer + s.position;
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
    s.position += 4;
    s.count += 4;
    return true;
  }
  bool ok = PutByte(s, static_cast<uint8_t>(value >> 24));
  ok = PutByte(s, static_cast<uint8_t>(value >> 16)) && ok;
  ok = PutByte(s, static_cast<uint8_t>(value >> 8)) && ok;
  ok = PutByte(s, static_cast<uint8_t>(value)) && ok;
  return ok;
}

// Copies as much as fits in the free space, flushing whenever the buffer is full.
bool StreamWriteBytes(SxfStream& s, const uint8_t* data, uint32_t count) {
  while (count > 0) {
    if (s.position >= s.capacity && !StreamFlush(s)) return false;
    uint32_t step = s.capacity - s.position;
    if (step > count) step = count;
    std::memcpy(s.buffer + s.position, data, step);
    s.position += step;
    s.count += step;
    data += step;
    count -= step;
  }
  return true;
}

uint32_t StreamReadBytes(SxfStream& s, uint8_t* out, uint32_t count) {
  uint32_t got = 0;
  while (got < count) {
    if (s.position >= s.valid && !StreamRefill(s)) break;
    uint32_t step = s.valid - s.position;
    if (step > count - got) step = count - got;
    std::memcpy(out + got, s.buffer + s.position, step);
    s.position += step;
    s.count += step;
    got += step;
  }
  return got;
}

void BitWriterStart(SxfStream& s) {
  s.bitWord = 0;
  s.bitCount = 0;
}

// After the limit is reached, every later word is dropped. room is computed in 64 bits because
// tell may already be past limit.
void BitWriterEmit(SxfStream& s, uint32_t word) {
  if (s.errors & kSxfStreamLimitReached) return;
  int64_t room = static_cast<int64_t>(s.limit) - static_cast<int64_t>(StreamTell(s));
  if (word >= kEscapeWord) {
    // An escaped word needs eight bytes. For example, limit 100 and tell 94 leave room 6, so a
    // filler is written instead and the limit flag is set.
    if (room >= 8) {
      StreamWriteRawWord(s, kEscapeWord);
      StreamWriteRawWord(s, word);
      return;
    }
    // No room for escape and word: the word is lost, so coding must end here.
    if (room >= 4) StreamWriteRawWord(s, kFillerWord);
    s.errors |= kSxfStreamLimitReached;
    return;
  }
  if (room >= 4) {
    StreamWriteRawWord(s, word);
    return;
  }
  s.errors |= kSxfStreamLimitReached;
}

// Left-aligns the partial word: with bitCount 5, the bits shift up by 27, and the low bits are
// zeros.
void BitWriterFinish(SxfStream& s) {
  if (!(s.errors & kSxfStreamLimitReached) && s.bitCount > 0) {
    BitWriterEmit(s, s.bitWord << (32 - s.bitCount));
  }
  s.bitWord = 0;
  s.bitCount = 0;
  StreamWriteRawWord(s, kEndWord);
}

}  // namespace sxf

// Bytes already in the buffer, up to capacity, are read before fill is first called.
void SxfStreamInitRead(SxfStream* stream, uint8_t* buffer, uint32_t capacity, uint32_t valid,
                       SxfFillFn fill, SxfSeekFn seek, void* context) {
  if (stream == nullptr) return;
  *stream = SxfStream{};
  stream->mode = 1;
  stream->buffer = buffer;
  stream->capacity = capacity;
  stream->valid = valid > capacity ? capacity : valid;
  stream->limit = kSxfUnlimited;
  stream->fill = fill;
  stream->seek = seek;
  stream->context = context;
}
