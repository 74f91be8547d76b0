// The ColorCircuit file: a 128-byte big-endian header, the sample lists of a
// general grid circuit and the data table, all passed through a Park-Miller
// byte scrambler that runs on from the first byte to the last. Written and
// read through the stream layer, so a path and a memory block behave alike.
#include <cstring>
#include <memory>

#include "filter/colour/circuit/circuit_internal.h"

namespace {

// The writer zeroes every unused header byte; the reader insists on zeros from byte 14 on only for
// kind 2.
constexpr int kHeaderSize = 128;
// The first two header bytes after unscrambling; any other pair is kErrFormat.
constexpr uint8_t kMagic0 = 19, kMagic1 = 53;
// Any fixed value; files scrambled from another seed are not ours.
constexpr int32_t kScramblerSeed = 0x2F6B1C35;
// Size of the stack buffers the writers scramble through.
constexpr size_t kChunk = 4096;

// Closes the stream on each early return after opening. CCWriteFile clears open before its own
// close, so that close's status is returned and the stream is not closed twice.
struct StreamCloser {
  FileStream* s;
  bool open = false;
  ~StreamCloser() {
    if (open) StreamClose(s);
  }
};

// log2(n - 1) for the evenly spaced sizes of the early kinds.
int EarlyCode(int n) {
  // Codes 0..4 stand for sizes 2, 3, 5, 9 and 17; n = 9 gives 3, and any other size gives -1,
  // which the writer rejects.
  for (int m = 0; m <= 4; ++m)
    if ((1 << m) + 1 == n) return m;
  return -1;
}

// Scrambles a copy of the bytes in chunks and writes it: the circuit itself
// is never touched.
int WriteScrambled(FileStream* s, CCScrambler* sc, const uint8_t* bytes, size_t n) {
  uint8_t buf[kChunk];
  while (n > 0) {
    const size_t len = n < kChunk ? n : kChunk;
    std::memcpy(buf, bytes, len);
    // The scrambler state carries from chunk to chunk, so the chunk size does not change the bytes
    // written.
    CCScramble(sc, buf, len);
    int status = StreamWrite(s, buf, len);
    if (status) return status;
    bytes += len;
    n -= len;
  }
  return kOk;
}

// 16-bit values go out big-endian, in chunks.
int WriteWords(FileStream* s, CCScrambler* sc, const uint16_t* words, size_t n) {
  uint8_t buf[kChunk];
  while (n > 0) {
    // At most half a chunk of words, so the 2 × len bytes fit the buffer.
    const size_t len = n < kChunk / 2 ? n : kChunk / 2;
    for (size_t i = 0; i < len; ++i) {
      buf[2 * i] = uint8_t(words[i] >> 8);
      buf[2 * i + 1] = uint8_t(words[i]);
    }
    CCScramble(sc, buf, 2 * len);
    int status = StreamWrite(s, buf, 2 * len);
    if (status) return status;
    words += len;
    n -= len;
  }
  return kOk;
}

// Bytes left in the stream from the current position, or -1 if unknown.
long Remaining(FileStream* s) {
  long pos = 0, end = 0;
  // Restores the position after measuring; if any step fails, -1 tells the caller to skip the size
  // check.
  if (StreamTell(s, &pos) || StreamSeek(s, 0, kSeekEnd) || StreamTell(s, &end) || StreamSeek(s, pos, kSeekSet))
    return -1;
  return end >= pos ? end - pos : 0;
}

// The keystream is one sequence, so the parts must be read and unscrambled in the order they were
// written: header, then sample lists, then the data table.
int ReadCircuit(ColorCircuit** out, FileStream* s) {
  CCScrambler sc;
  CCScramblerStart(&sc);
  uint8_t h[kHeaderSize];
  int status = StreamRead(s, h, kHeaderSize);
  if (status) return status;
  CCScramble(&sc, h, kHeaderSize);
  if (h[0] != kMagic0 || h[1] != kMagic1) return kErrFormat;
  // Header layout: bytes 2 and 3 are the channel counts, 4..7 the per-channel size codes, 8 the
  // kind, 9 and 10 the spaces, 11 hasGrid, and 12 and 13 the precision flags.
  const int nIn = h[2], nOut = h[3], kind = h[8];
  int inSpace, outSpace, hasGrid = 1, precision = 1;
  int n[kCCMaxChan] = {1, 1, 1, 1};
  auto in34 = [](int c) { return c == 3 || c == 4; };
  auto space1478 = [](int sp) { return sp == 1 || sp == 4 || sp == 7 || sp == 8; };
  // Kinds 0 and 1 use size code m for 2^m + 1 nodes (code 4 gives 17); kind 0 derives its spaces
  // from the channel counts.
  if (kind == 0 || kind == 1) {
    if (!in34(nIn) || !in34(nOut)) return kErrFormat;
    for (int c = 0; c < nIn; ++c) {
      if (h[4 + c] > 4) return kErrFormat;
      n[c] = (1 << h[4 + c]) + 1;
    }
    if (kind == 0) {
      inSpace = nIn == 3 ? kCCSpaceRgb : kCCSpaceDevice4;
      outSpace = nOut == 3 ? kCCSpaceRgb : kCCSpaceDevice4;
    } else {
      inSpace = h[9];
      outSpace = h[10];
      if (!space1478(inSpace) || !space1478(outSpace)) return kErrFormat;
    }
  } else if (kind == 2) {
    auto in134 = [](int c) { return c == 1 || c == 3 || c == 4; };
    if (!in134(nIn) || !in134(nOut)) return kErrFormat;
    // Flags must be 0 or 1, and the two precision bytes must agree.
    if (h[11] > 1 || h[12] > 1 || h[13] > 1 || h[12] != h[13]) return kErrFormat;
    inSpace = h[9];
    outSpace = h[10];
    if ((!space1478(inSpace) && inSpace != 5) || (!space1478(outSpace) && outSpace != 5)) return kErrFormat;
    for (int i = 14; i < kHeaderSize; ++i)
      if (h[i] != 0) return kErrFormat;
    for (int c = 0; c < nIn; ++c) {
      if (h[4 + c] == 1) return kErrFormat;
      // Code 0 means 256 and other codes are the size itself; 1 marks an unused channel, so a used
      // channel holding it is rejected.
      n[c] = h[4 + c] == 0 ? 256 : h[4 + c];
    }
    hasGrid = h[11];
    precision = h[12] ? 2 : 1;
  } else {
    return kErrFormat;
  }

  // A grid too large to hold is not a file we wrote.
  size_t values = size_t(nOut) * size_t(precision);
  // Checking after each multiply stops the product before it can overflow. At the builder's
  // largest grid, 33³ × 3 × 2 = 215622 bytes.
  if (hasGrid && nIn > 1)
    for (int c = 0; c < nIn; ++c)
      if ((values *= size_t(n[c])) > kCCMaxTableBytes) return kErrFormat;

  ColorCircuit* raw = nullptr;
  status = CCInit(&raw, nIn, nOut, inSpace, outSpace, hasGrid, kind, precision);
  // An unsupported shape in the header counts as a bad file.
  if (status) return status == kErrUnsupported ? kErrFormat : status;
  std::unique_ptr<ColorCircuit, void (*)(ColorCircuit*)> cc(raw, CCFree);

  const bool interpolates = CCInterpolates(cc.get());
  for (int c = 0; c < nIn; ++c) {
    uint16_t samples[kCCMaxSamples] = {};
    // Only kind-2 grids store sample lists, n × precision bytes (at most 512); other kinds pass
    // zeros.
    if (interpolates && kind == 2) {
      uint8_t buf[2 * kCCMaxSamples];
      const size_t bytes = size_t(n[c]) * size_t(precision);
      status = StreamRead(s, buf, bytes);
      if (status) return status;
      CCScramble(&sc, buf, bytes);
      for (int i = 0; i < n[c]; ++i)
        samples[i] = precision == 2 ? uint16_t(buf[2 * i] << 8 | buf[2 * i + 1]) : buf[i];
    }
    status = CCSetChanSamples(cc.get(), c, n[c], samples);
    if (status) return status == kErrUnsupported ? kErrFormat : status;
  }

  // Check the size against what the stream still holds before allocating.
  const size_t entries = CCTableEntries(cc.get());
  // Zero entries means the table would exceed kCCMaxTableBytes.
  if (entries == 0) return kErrFormat;
  const size_t bytes = entries * size_t(nOut) * size_t(precision);
  const long left = Remaining(s);
  // When the stream size is unknown (-1) the check is skipped and a short read surfaces from
  // StreamRead instead.
  if (left >= 0 && size_t(left) < bytes) return kErrRead;
  status = CCAllocData(cc.get());
  if (status) return status;
  auto* data = static_cast<uint8_t*>(cc->data);
  status = StreamRead(s, data, bytes);
  if (status) return status;
  CCScramble(&sc, data, bytes);
  // Converting in place works front to back because word i occupies exactly the bytes 2i and 2i +
  // 1 it is read from.
  if (precision == 2) {
    auto* words = static_cast<uint16_t*>(cc->data);
    for (size_t i = 0; i < cc->dataValues; ++i) {
      const uint8_t* b = data + 2 * i;
      words[i] = uint16_t(b[0] << 8 | b[1]);
    }
  }
  // CCFinish builds the evaluation tables; a circuit that then fails validation is reported as
  // kErrParam.
  status = CCFinish(cc.get());
  if (status) return status;
  if (CCValidate(cc.get()) != 0) return kErrParam;
  *out = cc.release();
  return kOk;
}

}  // namespace

// Reading and writing start from the same state, so their keystreams line up byte for byte.
void CCScramblerStart(CCScrambler* s) { s->state = kScramblerSeed; }

void CCScramble(CCScrambler* s, uint8_t* bytes, size_t n) {
  int32_t x = s->state;
  for (size_t i = 0; i < n; ++i) {
    // x := 16807 x mod (2^31 - 1) without overflow (Schrage).
    x = (x % 127773) * 16807 - (x / 127773) * 2836;
    if (x <= 0) x += 2147483647;
    bytes[i] ^= uint8_t(x);
  }
  // Saving the state lets the next call continue the same stream.
  s->state = x;
}

int CCWriteFile(const ColorCircuit* cc, FileSpec* spec) {
  // Only a complete circuit with a data table can be written.
  if (!cc || !spec || !cc->complete || !cc->data) return kErrParam;
  uint8_t h[kHeaderSize] = {};
  h[0] = kMagic0;
  h[1] = kMagic1;
  h[2] = uint8_t(cc->nIn);
  h[3] = uint8_t(cc->nOut);
  const bool interpolates = CCInterpolates(cc);
  for (int c = 0; c < kCCMaxChan; ++c) {
    if (cc->kind < 2) {
      // Kinds 0 and 1 write channel 0's code for every used channel and 0 for the rest.
      const int m = EarlyCode(cc->in[0].n);
      if (m < 0) return kErrParam;
      h[4 + c] = c < cc->nIn ? uint8_t(m) : 0;
    } else if (c >= cc->nIn) {
      // Unused kind-2 channels get 1, the code the reader refuses for a used channel.
      h[4 + c] = 1;
    } else {
      // 0 stands for 256 samples or for a circuit that does not interpolate.
      h[4 + c] = interpolates && cc->in[c].n < 256 ? uint8_t(cc->in[c].n) : 0;
    }
  }
  h[8] = uint8_t(cc->kind);
  // Kind 0 writes no spaces; the reader derives them from the channel counts.
  if (cc->kind >= 1) {
    h[9] = uint8_t(cc->inSpace);
    h[10] = uint8_t(cc->outSpace);
  }
  if (cc->kind == 2) h[11] = uint8_t(cc->hasGrid);
  h[12] = h[13] = cc->precision == 2 ? 1 : 0;

  FileStream s;
  StreamCloser closer{&s};
  int status = StreamOpen(&s, spec, "wb");
  if (status) return status;
  closer.open = true;
  CCScrambler sc;
  CCScramblerStart(&sc);
  status = WriteScrambled(&s, &sc, h, kHeaderSize);
  if (status) return status;
  // Sample lists go out only for kind-2 grids, matching what the reader expects.
  if (cc->kind == 2 && interpolates)
    for (int c = 0; c < cc->nIn && !status; ++c) {
      if (cc->precision == 2) {
        status = WriteWords(&s, &sc, cc->in[c].samples, size_t(cc->in[c].n));
      } else {
        uint8_t b[kCCMaxSamples];
        for (int i = 0; i < cc->in[c].n; ++i) b[i] = uint8_t(cc->in[c].samples[i]);
        status = WriteScrambled(&s, &sc, b, size_t(cc->in[c].n));
      }
    }
  if (status) return status;
  if (cc->precision == 2)
    status = WriteWords(&s, &sc, static_cast<const uint16_t*>(cc->data), cc->dataValues);
  else
    status = WriteScrambled(&s, &sc, static_cast<const uint8_t*>(cc->data), cc->dataValues);
  if (status) return status;
  // The close is done here so its status is returned.
  closer.open = false;
  return StreamClose(&s);
}

int CCReadFile(ColorCircuit** out, FileSpec* spec) {
  if (!out || !spec) return kErrParam;
  *out = nullptr;
  FileStream s;
  StreamCloser closer{&s};
  int status = StreamOpen(&s, spec, "rb");
  if (status) return status;
  closer.open = true;
  // The closer closes the stream however ReadCircuit returns.
  return ReadCircuit(out, &s);
}
