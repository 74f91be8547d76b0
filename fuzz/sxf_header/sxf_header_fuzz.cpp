// libFuzzer target: the SXF header's fields against each other. Any header
// the reader accepts must have a coded geometry that follows from its sizes
// and levels (coded width, stripe height and count), a stripe table of one
// entry per stripe, and must read back the same after being written again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/codec/sxf.h"
#include "format/codec/sxf_stream.h"

namespace {

struct Bytes {
  std::vector<uint8_t> data;
  size_t position = 0;
};

int32_t Fill(void* context, uint8_t* buffer, int32_t maxBytes) {
  auto* in = static_cast<Bytes*>(context);
  size_t n = in->data.size() - in->position;
  if (n > size_t(maxBytes)) n = size_t(maxBytes);
  if (n > 0) std::memcpy(buffer, in->data.data() + in->position, n);
  in->position += n;
  return int32_t(n);
}

int32_t Flush(void* context, const uint8_t* data, int32_t count) {
  auto* out = static_cast<Bytes*>(context);
  out->data.insert(out->data.end(), data, data + count);
  return 0;
}

[[noreturn]] void Fail(int which) {
  std::fprintf(stderr, "sxf header invariant %d broken\n", which);
  std::abort();
}

int16_t Read(Bytes& in, SxfHeader& h, std::vector<uint32_t>& lengths) {
  std::vector<uint8_t> buffer(256);
  SxfDecodeState ds{};
  SxfStreamInitRead(&ds.stream, buffer.data(), uint32_t(buffer.size()), 0, Fill, nullptr, &in);
  std::memset(&h, 0, sizeof h);
  h.stripeLengths = lengths.data();
  h.stripeLengthCapacity = uint32_t(lengths.size());
  return SxfReadHeader(&h, &ds, nullptr);
}

uint64_t CodedSize(uint64_t n, int levels) {
  const uint64_t unit = uint64_t{1} << levels;
  uint64_t r = (n + unit - 1) / unit * unit;
  if (r / unit < 2) r += unit;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{std::vector<uint8_t>(data, data + size)};
  std::vector<uint32_t> lengths(65536);
  SxfHeader h;
  if (Read(in, h, lengths) != kSxfOk) return 0;
  const uint64_t unit = uint64_t{1} << h.levels;
  if (h.width == 0 || h.height == 0 || h.codedWidth != CodedSize(h.width, h.levels)) Fail(1);
  if (h.stripeCount != (uint64_t{h.height} + h.stripeHeight - 1) / h.stripeHeight) Fail(2);
  if (h.striped ? h.stripeHeight != unit : h.stripeHeight != CodedSize(h.height, h.levels)) Fail(3);
  if (h.dataStart % 4 != 0) Fail(4);
  if (h.stripeLengthSum != 0 && h.stripeLengths == nullptr) Fail(5);
  if (h.stripeLengths)
    for (uint32_t i = 0; i < h.stripeCount && h.stripeLengthSum != 0; ++i)
      if (h.stripeLengths[i] < 4) Fail(6);

  // Written again (without private data, which the writer copies as it is), it reads the same.
  h.privateLength = 0;
  h.privateData = nullptr;
  Bytes out;
  std::vector<uint8_t> buffer(64);
  SxfStream s;
  sxf::StreamInitWrite(s, buffer.data(), uint32_t(buffer.size()), Flush, nullptr, &out);
  if (SxfWriteHeader(&h, &s) != kSxfOk) return 0;
  sxf::StreamFlush(s);
  std::vector<uint32_t> again(65536);
  SxfHeader back;
  if (Read(out, back, again) != kSxfOk) Fail(7);
  if (back.width != h.width || back.height != h.height || back.colourCode != h.colourCode ||
      back.codingFlags != h.codingFlags || back.codedWidth != h.codedWidth || back.stripeHeight != h.stripeHeight ||
      back.levels != h.levels || back.stripeCount != h.stripeCount || back.dataStart % 4 != 0)
    Fail(8);
  return 0;
}
