// Helpers for the SXF codec tests (see the header).
#include "tests/format/codec/sxf_test_util.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace sxftest {

// Writes at the current position, growing the byte vector when the write reaches past its end and
// overwriting earlier bytes after a backward seek; returns 1 whenever failWrites is set, and
// treats a zero or negative count as a successful no-op.
int32_t MemWrite(void* context, const uint8_t* data, int32_t count) {
  auto* f = static_cast<MemoryFile*>(context);
  if (f->failWrites) return 1;
  if (count <= 0) return 0;
  if (f->position + count > f->bytes.size()) f->bytes.resize(f->position + count);
  std::memcpy(f->bytes.data() + f->position, data, count);
  f->position += count;
  return 0;
}

int32_t MemSeek(void* context, int32_t distance) {
  auto* f = static_cast<MemoryFile*>(context);
  // The target is computed in 64 bits so a negative distance cannot wrap the unsigned position;
  // any target from 0 to the file size inclusive is accepted, otherwise -1 is returned and the
  // position is left unchanged.
  int64_t target = static_cast<int64_t>(f->position) + distance;
  if (target < 0 || target > static_cast<int64_t>(f->bytes.size())) return -1;
  f->position = static_cast<size_t>(target);
  return 0;
}

int32_t MemFill(void* context, uint8_t* buffer, int32_t maxBytes) {
  auto* f = static_cast<MemoryFile*>(context);
  if (f->failReads) return -1;
  if (f->position >= f->bytes.size() || maxBytes <= 0) return 0;
  // Answers with the smallest of the request, readChunk and the bytes left, e.g. 10000 bytes at
  // position 9000 with readChunk 4096 gives 1000; 0 means end of file and -1 a read failure.
  size_t n = std::min({static_cast<size_t>(maxBytes), f->readChunk, f->bytes.size() - f->position});
  std::memcpy(buffer, f->bytes.data() + f->position, n);
  f->position += n;
  return static_cast<int32_t>(n);
}

// Must follow the memory-needs call that sets bufferSize; each of the five buffers gets 16 extra
// bytes, and reassigning memory drops any buffers from an earlier call.
void Workspace::Allocate(uint8_t fill) {
  memory.assign(5, {});
  for (int i = 0; i < 5; ++i) {
    memory[i].assign(ws.bufferSize[i] + 16, fill);
    ws.buffer[i] = memory[i].data();
  }
}

EncodeResult Encode(const Image& image, const EncodeOptions& o) {
  EncodeResult result;
  MemoryFile file;
  file.failWrites = o.failWrites;
  std::vector<uint8_t> out(4096);
  SxfImage desc{};
  desc.width = image.width;
  desc.height = image.height;
  desc.rowSamples = image.width * image.Channels();
  desc.pixelType = image.pixelType;
  desc.resolutionX = o.resolutionX;
  desc.resolutionY = o.resolutionY;
  desc.largestValue = o.largest;
  SxfCodingParams p{};
  p.outBuffer = out.data();
  p.outBufferSize = static_cast<uint32_t>(out.size());
  p.write = MemWrite;
  p.seek = o.seekable ? MemSeek : nullptr;
  p.context = &file;
  p.byteBudget = o.budget;
  p.quality = static_cast<int16_t>(o.quality);
  p.levels = static_cast<int16_t>(o.levels);
  p.coderFlags = o.striped ? kSxfCoderStriped : 0;
  p.regions = o.regions;
  p.colourCode = static_cast<int16_t>(o.colourCode);
  p.key = o.key;
  p.rawPlanes = static_cast<int16_t>(o.rawPlanes);
  p.threads = static_cast<int16_t>(o.threads);
  Workspace w;
  w.ws.interfaceNumber = kSxfInterfaceNumber;
  result.status = SxfInitWorkspace(&w.ws);
  if (result.status != 0) return result;
  p.firstRow = 0;
  // The first band must be known before the memory-needs call, as p carries it into
  // SxfWriteMemoryNeeds.
  p.endRow = std::min(o.band, image.height);
  result.status = SxfWriteMemoryNeeds(&desc, &p, &w.ws);
  if (result.status != 0) return result;
  w.Allocate(o.workspaceFill);
  p.callFlags = kSxfEncodeFirstCall;
  // Bands run in row order: the first call carries kSxfEncodeFirstCall, the call whose band
  // reaches the last row adds kSxfEncodeLastBand, and calls between carry no flags; height 70 with
  // band 32 gives [0,32), [32,64), then [64,70) as last.
  for (;;) {
    desc.pixels = const_cast<uint8_t*>(image.bytes.data()) + p.firstRow * image.RowBytes();
    if (p.endRow >= image.height) p.callFlags |= kSxfEncodeLastBand;
    result.status = SxfEncodeRows(&desc, &p, &w.ws);
    if (result.status != 0) return result;
    if (p.endRow >= image.height) break;
    p.firstRow = p.endRow;
    p.endRow = std::min(p.firstRow + o.band, image.height);
    p.callFlags = 0;
  }
  // On any earlier failure the result returns with only the status set and no file bytes.
  result.file = file.bytes;
  result.qualityReached = p.qualityReached;
  return result;
}

DecodeResult Decode(const std::vector<uint8_t>& bytes, const DecodeOptions& o) {
  DecodeResult result;
  MemoryFile file;
  file.bytes = bytes;
  file.readChunk = o.readChunk;
  std::vector<uint8_t> buffer(4096);
  SxfDecodeState ds{};
  SxfStreamInitRead(&ds.stream, buffer.data(), static_cast<uint32_t>(buffer.size()), 0, MemFill,
                    o.seekable ? MemSeek : nullptr, &file);
  // The header reads stripe lengths into this 65536-entry table.
  std::vector<uint32_t> lengths(65536);
  result.header.stripeLengths = lengths.data();
  result.header.stripeLengthCapacity = static_cast<uint32_t>(lengths.size());
  Workspace w;
  w.ws.interfaceNumber = kSxfInterfaceNumber;
  SxfInitWorkspace(&w.ws);
  result.status = SxfReadHeader(&result.header, &ds, &w.ws);
  if (result.status != 0) return result;
  Image& img = result.image;
  // A positive outWidth or outHeight replaces the header's size for the decoded image.
  img.width = o.outWidth > 0 ? o.outWidth : static_cast<int32_t>(result.header.width);
  img.height = o.outHeight > 0 ? o.outHeight : static_cast<int32_t>(result.header.height);
  const int code = result.header.colourCode;
  const int ch = SxfColourCodeChannels(code);
  const bool deep = SxfColourCodeDepth(code) == 16;
  // The pixel type follows from the colour code: one channel gives grey, three give RGB, any other
  // count CMYK, each 8 or 16 bits by the code's depth.
  img.pixelType = ch == 1 ? (deep ? kSxfGrey16 : kSxfGrey8)
                          : ch == 3 ? (deep ? kSxfRgb16 : kSxfRgb8) : (deep ? kSxfCmyk16 : kSxfCmyk8);
  img.bytes.assign(img.RowBytes() * img.height, 0);
  SxfImage desc{};
  desc.width = img.width;
  desc.height = img.height;
  desc.rowSamples = img.width * ch;
  desc.pixelType = img.pixelType;
  ds.quality = static_cast<uint16_t>(o.quality);
  ds.key = o.key;
  ds.header = &result.header;
  ds.threads = static_cast<int16_t>(o.threads);
  result.status = SxfMemoryNeeds(&desc, &ds, &w.ws);
  if (result.status != 0) return result;
  w.Allocate(o.workspaceFill);
  // Only the first band carries kSxfRowsFirstCall; decoding stops once a band reaches the image's
  // last row.
  ds.flags = kSxfRowsFirstCall;
  ds.firstRow = 0;
  ds.endRow = std::min(o.band, img.height);
  for (;;) {
    desc.pixels = img.bytes.data() + ds.firstRow * img.RowBytes();
    result.status = SxfDecodeRows(&desc, &ds, &w.ws);
    if (result.status != 0) return result;
    if (ds.endRow >= img.height) break;
    ds.firstRow = ds.endRow;
    ds.endRow = std::min(ds.firstRow + o.band, img.height);
    ds.flags = 0;
  }
  // The length table is local to this function, so the pointer is cleared before the header is
  // returned.
  result.header.stripeLengths = nullptr;
  return result;
}

// Uses libpng's simplified reader and converts every file to 8-bit grey or RGB, dropping any
// alpha; any failure yields an empty Image with width 0.
Image LoadPng(const std::string& path) {
  Image img;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return img;
  const bool grey = (png.format & PNG_FORMAT_FLAG_COLOR) == 0;
  png.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  img.width = static_cast<int32_t>(png.width);
  img.height = static_cast<int32_t>(png.height);
  img.pixelType = grey ? kSxfGrey8 : kSxfRgb8;
  img.bytes.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 asks libpng for tightly packed rows, matching RowBytes.
  if (!png_image_finish_read(&png, nullptr, img.bytes.data(), 0, nullptr)) img = Image{};
  return img;
}

Image Synthetic(int32_t width, int32_t height, int16_t pixelType, uint32_t seed) {
  Image img;
  img.width = width;
  img.height = height;
  img.pixelType = pixelType;
  img.bytes.resize(img.RowBytes() * height);
  const int ch = img.Channels();
  const bool deep = img.SampleBytes() == 2;
  // A linear congruential generator steps once per sample, so the same seed always gives the same
  // image.
  uint32_t state = seed * 2654435761u + 1;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < ch; ++c) {
        state = state * 1664525u + 1013904223u;
        // Smooth gradient plus noise, so that both planes and details occur.
        const uint32_t base = static_cast<uint32_t>((x * 3 + y * 2 + c * 40) % 256);
        const uint32_t noise = (state >> 24) % 24;
        uint32_t v = (base + noise) % 256;
        const size_t i = (static_cast<size_t>(y) * width + x) * ch + c;
        if (deep) {
          // Multiplying by 257 spreads the 8-bit value over 16 bits (255 becomes 65535); XOR with
          // eight generator bits then varies the low byte.
          uint16_t s = static_cast<uint16_t>(v * 257u ^ (state >> 20 & 0xFF));
          std::memcpy(img.bytes.data() + 2 * i, &s, 2);
        } else {
          img.bytes[i] = static_cast<uint8_t>(v);
        }
      }
    }
  }
  return img;
}

// Returns 0 when the images differ in byte count or are empty, and 99 when they are identical; the
// sample width is taken from the first image.
double Psnr(const Image& a, const Image& b, double peak) {
  if (a.bytes.size() != b.bytes.size() || a.bytes.empty()) return 0;
  double sum = 0;
  size_t n = 0;
  if (a.SampleBytes() == 2) {
    n = a.bytes.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      uint16_t x, y;
      std::memcpy(&x, a.bytes.data() + 2 * i, 2);
      std::memcpy(&y, b.bytes.data() + 2 * i, 2);
      sum += (double(x) - y) * (double(x) - y);
    }
  } else {
    n = a.bytes.size();
    for (size_t i = 0; i < n; ++i) sum += (double(a.bytes[i]) - b.bytes[i]) * (double(a.bytes[i]) - b.bytes[i]);
  }
  if (sum == 0) return 99.0;
  // Mean squared error 1 with peak 255 gives 10 * log10(65025), about 48.1.
  return 10.0 * std::log10(peak * peak / (sum / n));
}

}  // namespace sxftest
