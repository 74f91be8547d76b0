// SXF header: signature, tagged chunks written in a fixed order and read in any
// order, "DT" padding so that coded data starts on a 4-byte boundary.
#include <cstring>

#include "format/codec/sxf_state.h"
#include "format/codec/sxf_stream.h"

namespace {

using namespace sxf;

// Packs two characters into a 16-bit tag with the first in the high byte, so Marker('D', 'T') is
// 0x4454 and the tag reads in order when written big-endian.
constexpr uint16_t Marker(char a, char b) {
  return static_cast<uint16_t>((static_cast<uint8_t>(a) << 8) | static_cast<uint8_t>(b));
}

// The writer omits private data longer than this, and the reader rejects a declared total above it
// as damage.
constexpr uint32_t kMaxPrivate = 0x6FFFFFFE;
// Caps the payload of one PR chunk so that the chunk length, payload plus up to eight head bytes,
// fits the 16-bit length field.
constexpr uint32_t kPrivateChunk = 32700;

// The length counts the four head bytes too: GE is 4 + 4 + 4 + 1 + 1 = 14.
void WriteChunkHead(SxfStream& s, char a, char b, uint32_t length) {
  StreamWriteU16(s, Marker(a, b));
  StreamWriteU16(s, static_cast<uint16_t>(length));
}

// Both fields equal to the default, or both zero, leave the DP chunk out; the reader then keeps
// the defaults that SxfHeaderDefaults sets.
bool Has72Dpi(const SxfHeader& h) {
  return (h.resolutionX == kSxfDefaultResolution && h.resolutionY == kSxfDefaultResolution) ||
         (h.resolutionX == 0 && h.resolutionY == 0);
}

// Prefers the failure the stream recorded over the caller's fallback code, so a stream failure is
// not reported as a plain end of file.
int16_t StreamStatus(const SxfStream& s, int16_t dry) {
  if (s.failure != 0) return s.failure;
  return dry;
}

}  // namespace

// Zeroes the header but keeps the caller's stripe table and private buffer pointers and
// capacities, so a reused header keeps its storage across reads.
void SxfHeaderDefaults(SxfHeader* h) {
  if (h == nullptr) return;
  uint32_t* lengths = h->stripeLengths;
  uint32_t lengthCapacity = h->stripeLengthCapacity;
  uint8_t* priv = h->privateData;
  uint32_t privCapacity = h->privateCapacity;
  std::memset(h, 0, sizeof(*h));
  h->stripeLengths = lengths;
  h->stripeLengthCapacity = lengthCapacity;
  h->privateData = priv;
  h->privateCapacity = privCapacity;
  h->resolutionX = kSxfDefaultResolution;
  h->resolutionY = kSxfDefaultResolution;
  h->quality = 1024;
  h->freeQuality = 1024;
}

int16_t SxfWriteHeader(SxfHeader* h, SxfStream* stream) {
  if (stream == nullptr) return kSxfInternalError;
  if (h == nullptr) return kSxfInvalidDataPointer;
  SxfStream& s = *stream;
  // Signature 'S', 'X', version 2 and a fourth byte that the reader reads without checking.
  StreamWriteByte(s, 'S');
  StreamWriteByte(s, 'X');
  StreamWriteByte(s, 2);
  StreamWriteByte(s, 0);

  WriteChunkHead(s, 'G', 'E', 14);
  StreamWriteU32(s, h->width);
  StreamWriteU32(s, h->height);
  StreamWriteByte(s, h->colourCode);
  StreamWriteByte(s, h->codingFlags);

  // Either dimension above 32767 switches CB to 32-bit fields, 17 bytes instead of 4 + 2 + 2 + 1 +
  // 1 + 1 + 2 = 13; the reader tells the forms apart only by that length.
  bool wide = h->codedWidth > 32767 || h->stripeHeight > 32767;
  WriteChunkHead(s, 'C', 'B', wide ? 17 : 13);
  if (wide) {
    StreamWriteU32(s, h->codedWidth);
    StreamWriteU32(s, h->stripeHeight);
  } else {
    StreamWriteU16(s, static_cast<uint16_t>(h->codedWidth));
    StreamWriteU16(s, static_cast<uint16_t>(h->stripeHeight));
  }
  StreamWriteByte(s, h->levels);
  StreamWriteByte(s, h->wordWidth);
  StreamWriteByte(s, h->rawPlanes);
  StreamWriteU16(s, h->stripeCount);

  if (h->regionCount > 0) {
    // Six bytes of head, count and boost, then 12 per region: two regions give 30.
    WriteChunkHead(s, 'E', 'R', 6u + 12u * h->regionCount);
    StreamWriteByte(s, h->regionCount);
    StreamWriteByte(s, h->regionBoost);
    for (int i = 0; i < h->regionCount; ++i) {
      StreamWriteU32(s, static_cast<uint32_t>(h->regions[i].left));
      StreamWriteU32(s, static_cast<uint32_t>(h->regions[i].top));
      StreamWriteU16(s, h->regions[i].width);
      StreamWriteU16(s, h->regions[i].height);
    }
  }
  // The reader starts quality at 1024 before any chunk, so only this chunk can carry another
  // value.
  if (h->quality != 0) {
    WriteChunkHead(s, 'Q', 'U', 6);
    StreamWriteU16(s, h->quality);
  }
  // One 4-byte entry per stripe; the reader rejects a table whose entry count differs from
  // stripeCount.
  if (h->stripeLengths != nullptr) {
    WriteChunkHead(s, 'S', 'T', 4u + 4u * h->stripeCount);
    for (uint32_t i = 0; i < h->stripeCount; ++i) StreamWriteU32(s, h->stripeLengths[i]);
  }
  if (!Has72Dpi(*h)) {
    WriteChunkHead(s, 'D', 'P', 12);
    StreamWriteU32(s, h->resolutionX);
    StreamWriteU32(s, h->resolutionY);
  }
  // A value of 1024 or more is left out, matching the reader's default of 1024.
  if (h->freeQuality < 1024) {
    WriteChunkHead(s, 'P', 'W', 8);
    StreamWriteU16(s, h->keyCheck);
    StreamWriteU16(s, h->freeQuality);
  }
  if (h->largestValue != 0) {
    WriteChunkHead(s, 'M', 'V', 8);
    StreamWriteU32(s, h->largestValue);
  }
  // Split into chunks of at most kPrivateChunk bytes; only the first also carries the 4-byte
  // total. 70000 bytes give payloads 32700, 32700 and 4600, with lengths 32708, 32704 and 4604.
  if (h->privateLength > 0 && h->privateData != nullptr && h->privateLength <= kMaxPrivate) {
    uint32_t done = 0;
    while (done < h->privateLength) {
      uint32_t n = h->privateLength - done;
      if (n > kPrivateChunk) n = kPrivateChunk;
      if (done == 0) {
        WriteChunkHead(s, 'P', 'R', n + 8);
        StreamWriteU32(s, h->privateLength);
      } else {
        WriteChunkHead(s, 'P', 'R', n + 4);
      }
      for (uint32_t i = 0; i < n; ++i) StreamWriteByte(s, h->privateData[done + i]);
      done += n;
    }
  }
  StreamWriteU16(s, Marker('D', 'T'));
  // b is the position just after the marker; the payload ends on a 4-byte boundary.
  uint32_t b = StreamTell(s);
  // The 16-bit length still follows the marker, so the padding starts at b + 2. If b = 47, then 49
  // % 4 = 1, pad = 3, the length is 7 and data starts at 52. If b = 50, the pad is 0 and data
  // starts at 52.
  uint32_t pad = (b + 2) % 4;
  if (pad > 0) pad = 4 - pad;
  StreamWriteU16(s, static_cast<uint16_t>(pad + 4));
  for (uint32_t i = 0; i < pad; ++i) StreamWriteByte(s, 0);

  // A full output buffer is reported as too small before any other stream failure, and dataStart
  // is set only when the whole header was written.
  if (s.errors & kSxfStreamLimitReached) return kSxfResultTooSmall;
  if (s.failure != 0) return s.failure;
  h->dataStart = StreamTell(s);
  return kSxfOk;
}

int16_t SxfReadHeader(SxfHeader* result, SxfDecodeState* state, SxfWorkspace* workspace) {
  (void)workspace;
  if (state == nullptr) return kSxfInternalError;
  if (result == nullptr) return kSxfInvalidResultPointer;
  SxfStream& s = state->stream;
  SxfHeader& h = *result;
  // Defaults first, so any chunk the file lacks leaves its field at the default.
  SxfHeaderDefaults(&h);

  uint8_t byte = 0;
  if (!StreamReadByte(s, byte)) return StreamStatus(s, kSxfIllegalEndOfFile);
  if (byte != 0x53) return kSxfHeaderDamaged;
  if (!StreamReadByte(s, byte)) return StreamStatus(s, kSxfIllegalEndOfFile);
  if (byte != 0x58) return kSxfHeaderDamaged;
  if (!StreamReadByte(s, byte)) return StreamStatus(s, kSxfIllegalEndOfFile);
  if (byte != 2) return kSxfWrongVersion;
  h.version = byte;
  if (!StreamReadByte(s, byte)) return StreamStatus(s, kSxfIllegalEndOfFile);

  // Kept in 64 bits so that the stripe lengths plus dataStart can be checked against the 32-bit
  // range.
  uint64_t lengthSum = 0;
  uint32_t privateRemaining = 0;
  uint32_t privateCopied = 0;
  bool privateSeen = false;
  bool privateCopying = false;
  bool geometrySeen = false;
  uint32_t stripeEntries = 0;
  bool stripeTableSeen = false;
  bool stripeTooShort = false;
  for (;;) {
    // Position before the head, checked after the switch against the chunk's declared length.
    uint32_t start = StreamTell(s);
    uint16_t marker = 0, length = 0;
    bool ok = StreamReadU16(s, marker) && StreamReadU16(s, length);
    if (!ok) return StreamStatus(s, kSxfIllegalEndOfFile);
    bool checkLength = true;
    uint8_t b8 = 0;
    uint16_t b16 = 0;
    uint32_t b32 = 0;
    switch (marker) {
      case Marker('G', 'E'):
        ok = StreamReadU32(s, h.width) && StreamReadU32(s, h.height) && StreamReadByte(s, h.colourCode) &&
             StreamReadByte(s, h.codingFlags);
        break;
      case Marker('C', 'B'):
        // Any length other than 13 reads the 32-bit form; a wrong length then fails the length
        // check below.
        if (length == 13) {
          uint16_t cw = 0, sh = 0;
          ok = StreamReadU16(s, cw) && StreamReadU16(s, sh);
          h.codedWidth = cw;
          h.stripeHeight = sh;
        } else {
          ok = StreamReadU32(s, h.codedWidth) && StreamReadU32(s, h.stripeHeight);
        }
        ok = ok && StreamReadByte(s, h.levels) && StreamReadByte(s, h.wordWidth) &&
             StreamReadByte(s, h.rawPlanes) && StreamReadU16(s, h.stripeCount);
        geometrySeen = true;
        break;
      case Marker('E', 'R'):
        ok = StreamReadByte(s, h.regionCount) && StreamReadByte(s, h.regionBoost);
        for (int i = 0; ok && i < h.regionCount; ++i) {
          uint32_t left = 0, top = 0;
          ok = StreamReadU32(s, left) && StreamReadU32(s, top) && StreamReadU16(s, h.regions[i].width) &&
               StreamReadU16(s, h.regions[i].height);
          h.regions[i].left = static_cast<int32_t>(left);
          h.regions[i].top = static_cast<int32_t>(top);
        }
        break;
      case Marker('Q', 'U'):
        ok = StreamReadU16(s, h.quality);
        break;
      case Marker('S', 'T'): {
        // Entry count from the length: a length of 20 gives 4 entries. Entries past
        // stripeLengthCapacity are still read and summed but not stored.
        uint32_t n = length >= 4 ? (length - 4u) / 4u : 0;
        stripeEntries = n;
        stripeTableSeen = true;
        for (uint32_t i = 0; ok && i < n; ++i) {
          ok = StreamReadU32(s, b32);
          lengthSum += b32;
          // An entry below 4 marks the table short; this counts at DT only when the sum is
          // nonzero, so an all-zero table passes.
          stripeTooShort = stripeTooShort || (ok && b32 < 4);
          if (ok && h.stripeLengths != nullptr && i < h.stripeLengthCapacity) h.stripeLengths[i] = b32;
        }
        break;
      }
      case Marker('D', 'P'):
        ok = StreamReadU32(s, h.resolutionX) && StreamReadU32(s, h.resolutionY);
        break;
      case Marker('P', 'W'):
        ok = StreamReadU16(s, h.keyCheck) && StreamReadU16(s, h.freeQuality);
        break;
      case Marker('M', 'V'):
        ok = StreamReadU32(s, h.largestValue);
        break;
      case Marker('P', 'R'): {
        // Only the first PR chunk carries the total. Bytes are copied only when the buffer holds
        // the whole total; otherwise they are consumed, and privateLength still reports the total.
        if (!privateSeen) {
          ok = StreamReadU32(s, b32);
          if (!ok) break;
          if (b32 > kMaxPrivate) return kSxfHeaderDamaged;
          privateSeen = true;
          h.privateLength = b32;
          privateRemaining = b32;
          privateCopying = h.privateData != nullptr && h.privateCapacity >= b32;
        }
        // Each chunk takes up to kPrivateChunk of what remains, and the length check below rejects
        // a chunk of any other size.
        uint32_t n = privateRemaining < kPrivateChunk ? privateRemaining : kPrivateChunk;
        for (uint32_t i = 0; ok && i < n; ++i) {
          ok = StreamReadByte(s, b8);
          if (ok && privateCopying) h.privateData[privateCopied++] = b8;
        }
        privateRemaining -= n;
        break;
      }
      case Marker('D', 'T'): {
        // When copying, every declared private byte must have arrived before the data starts.
        if (privateCopying && privateCopied != h.privateLength) return kSxfHeaderDamaged;
        // Skips the alignment padding. A length under 4 cannot cover the head; a failed skip is
        // end of file or a stream failure.
        if (length < 4 || !StreamSkip(s, length - 4u)) {
          if (length < 4) return kSxfHeaderDamaged;
          return StreamStatus(s, kSxfIllegalEndOfFile);
        }
        if (h.width == 0 || h.codedWidth == 0) return kSxfHeaderDamaged;
        h.dataStart = StreamTell(s);
        // Total of the stripe lengths plus dataStart, the end of the coded data: 52 + 100 + 200 =
        // 352. Stays unset when the sum is zero.
        if (lengthSum != 0) {
          lengthSum += h.dataStart;
          if (lengthSum > 0xFFFFFFFFu) return kSxfHeaderDamaged;
          h.stripeLengthSum = static_cast<uint32_t>(lengthSum);
        }
        // The writer pads the data start to a 4-byte boundary, so any other start is damage.
        if (h.dataStart % 4 != 0) return kSxfHeaderDamaged;
        // Without an MV chunk, the largest value follows the colour depth: 65535 for 16 bits,
        // otherwise 255.
        if (h.largestValue == 0) h.largestValue = SxfColourCodeDepth(h.colourCode) == 16 ? 65535u : 255u;
        if (SxfColourCodeChannels(h.colourCode) == 0) return kSxfInvalidColorspace;
        if (!geometrySeen) return kSxfHeaderDamaged;
        // A stripe table holds one entry per stripe, each at least the end
        // word; only the provisional header of a write that never finished
        // has all of them 0.
        if (stripeTableSeen && (stripeEntries != h.stripeCount || (stripeTooShort && lengthSum != 0)))
          return kSxfHeaderDamaged;
        // Without an ST chunk the caller's table pointer is cleared, so no stale lengths are used.
        if (!stripeTableSeen) h.stripeLengths = nullptr;  // nothing to seek by
        // Levels, sizes, stripe height and count checked against each other.
        sxf::CodedGeometry geometry;
        if (const int16_t status = sxf::HeaderGeometry(geometry, h); status != kSxfOk) return status;
        h.channels = SxfColourCodeChannels(h.colourCode);
        // Zero instead of a product once the width exceeds a quarter of the int32 maximum.
        h.rowSamples = static_cast<int32_t>(h.width <= 0x7FFFFFFFu / 4 ? h.width * h.channels : 0);
        h.striped = (h.codingFlags & 1) ? 1 : 0;
        (void)b16;
        return kSxfOk;
      }
      default:
        // An unknown chunk is skipped by its own length, so there is nothing to compare after it.
        checkLength = false;
        if (length < 4) return kSxfHeaderDamaged;
        ok = StreamSkip(s, length - 4u);
        break;
    }
    if (!ok) return StreamStatus(s, kSxfIllegalEndOfFile);
    // A known chunk must end exactly at its declared length; a GE chunk with length 16 fails here.
    if (checkLength && StreamTell(s) != start + length) return kSxfHeaderDamaged;
  }
}
