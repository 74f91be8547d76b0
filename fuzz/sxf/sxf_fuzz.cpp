// libFuzzer target: reads an SXF header from arbitrary bytes and, when the
// header is sound and small enough, decodes every row. The first input byte
// picks the requested quality, a key, and whether seeking is possible, so the
// key and truncation paths are reached too. The workspace is left uncleared
// by the format module, so each input is decoded twice, the workspace filled
// with one pattern and then another: any status or pixel that differs means
// the codec read memory it had not written, and stops the run.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "format/codec/sxf.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t position;
};

int32_t Fill(void* context, uint8_t* buffer, int32_t maxBytes) {
  auto* in = static_cast<Input*>(context);
  const size_t n = std::min(static_cast<size_t>(maxBytes), in->size - in->position);
  if (n > 0) std::memcpy(buffer, in->data + in->position, n);
  in->position += n;
  return static_cast<int32_t>(n);
}

int32_t Seek(void* context, int32_t distance) {
  auto* in = static_cast<Input*>(context);
  const int64_t target = static_cast<int64_t>(in->position) + distance;
  if (target < 0 || target > static_cast<int64_t>(in->size)) return -1;
  in->position = static_cast<size_t>(target);
  return 0;
}

constexpr uint64_t kMaxWorkspace = 32u << 20;
constexpr uint8_t kFills[2] = {0xA5, 0x5A};
constexpr uint64_t kMaxPixels = 1u << 20;

int16_t PixelType(int code) {
  const int channels = SxfColourCodeChannels(code);
  const bool deep = SxfColourCodeDepth(code) == 16;
  if (channels == 1) return deep ? kSxfGrey16 : kSxfGrey8;
  if (channels == 3) return deep ? kSxfRgb16 : kSxfRgb8;
  return deep ? kSxfCmyk16 : kSxfCmyk8;
}

// What one decode gave: the status of every call and a hash of the rows
// each call delivered.
struct Outcome {
  std::vector<uint64_t> calls;
  bool operator==(const Outcome&) const = default;
};

uint64_t Hash(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t v : bytes) h = (h ^ v) * 1099511628211ull;
  return h;
}

Outcome DecodeAll(const uint8_t* data, size_t size, uint8_t fill) {
  Outcome outcome;
  const uint8_t mode = data[0];
  Input in{data + 1, size - 1, 0};
  std::vector<uint8_t> buffer(64 + (mode & 0x3F) * 61);
  SxfDecodeState ds{};
  SxfStreamInitRead(&ds.stream, buffer.data(), static_cast<uint32_t>(buffer.size()), 0, Fill,
                    (mode & 0x40) ? nullptr : Seek, &in);
  auto header = std::make_unique<SxfHeader>();
  std::vector<uint32_t> lengths(1024);
  header->stripeLengths = lengths.data();
  header->stripeLengthCapacity = static_cast<uint32_t>(lengths.size());
  std::vector<uint8_t> priv(256);
  header->privateData = priv.data();
  header->privateCapacity = static_cast<uint32_t>(priv.size());
  SxfWorkspace ws{};
  ws.interfaceNumber = kSxfInterfaceNumber;
  SxfInitWorkspace(&ws);
  if (SxfReadHeader(header.get(), &ds, &ws) != kSxfOk) return outcome;
  if (static_cast<uint64_t>(header->width) * header->height > kMaxPixels) return outcome;
  SxfImage image{};
  image.width = static_cast<int32_t>(header->width);
  image.height = static_cast<int32_t>(header->height);
  image.pixelType = PixelType(header->colourCode);
  const int channels = SxfPixelTypeChannels(image.pixelType);
  image.rowSamples = image.width * channels;
  ds.header = header.get();
  ds.quality = static_cast<uint16_t>((mode & 0x80) ? 1024 : (mode * 37) % 1025);
  SxfKeyBlock key{};
  std::strcpy(key.text, "fuzz");
  ds.key = (mode & 0x20) ? &key : nullptr;
  if (SxfMemoryNeeds(&image, &ds, &ws) != kSxfOk) return outcome;
  uint64_t total = 0;
  for (uint32_t s : ws.bufferSize) total += s;
  if (total > kMaxWorkspace) return outcome;
  std::vector<std::unique_ptr<uint8_t[]>> memory;
  for (int i = 0; i < 5; ++i) {
    memory.emplace_back(new uint8_t[ws.bufferSize[i]]);
    std::memset(memory.back().get(), fill, ws.bufferSize[i]);
    ws.buffer[i] = memory.back().get();
  }
  const int32_t band = 1 + (mode & 0x1F);
  std::vector<uint8_t> rows(static_cast<size_t>(image.rowSamples) * SxfPixelTypeBytes(image.pixelType) *
                            band);
  image.pixels = rows.data();
  ds.flags = kSxfRowsFirstCall;
  for (int32_t first = 0; first < image.height; first += band) {
    ds.firstRow = first;
    ds.endRow = std::min(first + band, image.height);
    const int16_t status = SxfDecodeRows(&image, &ds, &ws);
    outcome.calls.push_back(static_cast<uint16_t>(status));
    outcome.calls.push_back(Hash(rows));
    if (status != kSxfOk) break;
    ds.flags = 0;
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (!(DecodeAll(data, size, kFills[0]) == DecodeAll(data, size, kFills[1]))) std::abort();
  return 0;
}
