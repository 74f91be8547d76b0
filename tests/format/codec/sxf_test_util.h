// Helpers for the SXF codec tests: an in-memory file with the codec's
// callbacks, workspace allocation, whole-image encode and decode, and PNG
// loading of the test photographs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/codec/sxf.h"

namespace sxftest {

struct MemoryFile {
  std::vector<uint8_t> bytes;
  size_t position = 0;
  size_t readChunk = 4096;  // largest answer of one fill call
  bool failWrites = false;
  bool failReads = false;
};

int32_t MemWrite(void* context, const uint8_t* data, int32_t count);
int32_t MemSeek(void* context, int32_t distance);
int32_t MemFill(void* context, uint8_t* buffer, int32_t maxBytes);

// The format module hands the codec its workspace uncleared, so the tests
// fill it with a pattern, never zeros: a codec that read a byte it had not
// written would then give other bytes or pixels with the second pattern.
constexpr uint8_t kWorkspacePattern = 0xA5;
constexpr uint8_t kWorkspaceSecondPattern = 0x5A;

struct Workspace {
  SxfWorkspace ws{};
  std::vector<std::vector<uint8_t>> memory;
  // Allocates bufferSize[i] bytes for every buffer, each filled with `fill`.
  void Allocate(uint8_t fill = kWorkspacePattern);
};

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int16_t pixelType = kSxfGrey8;
  std::vector<uint8_t> bytes;  // interleaved, 8 or 16-bit native samples
  int Channels() const { return SxfPixelTypeChannels(pixelType); }
  int SampleBytes() const { return SxfPixelTypeBytes(pixelType); }
  size_t RowBytes() const { return static_cast<size_t>(width) * Channels() * SampleBytes(); }
};

struct EncodeOptions {
  int colourCode = 1;
  int quality = 1024;
  int32_t budget = 0;
  bool striped = false;
  bool seekable = true;
  int32_t band = 32;  // rows per call
  const SxfRegionList* regions = nullptr;
  const SxfKeyBlock* key = nullptr;
  uint32_t largest = 0;
  uint32_t resolutionX = kSxfDefaultResolution;
  uint32_t resolutionY = kSxfDefaultResolution;
  int levels = 6;
  int rawPlanes = -1;
  bool failWrites = false;
  uint8_t workspaceFill = kWorkspacePattern;
  int threads = 1;
};

struct EncodeResult {
  int16_t status = 0;
  std::vector<uint8_t> file;
  int32_t qualityReached = 0;
};

EncodeResult Encode(const Image& image, const EncodeOptions& options);

struct DecodeOptions {
  int quality = 1024;
  const SxfKeyBlock* key = nullptr;
  bool seekable = true;
  int32_t band = 32;
  size_t readChunk = 4096;
  int32_t outWidth = 0;   // 0: the image's own size
  int32_t outHeight = 0;
  uint8_t workspaceFill = kWorkspacePattern;
  int threads = 1;
};

struct DecodeResult {
  int16_t status = 0;
  SxfHeader header{};
  Image image;
};

DecodeResult Decode(const std::vector<uint8_t>& file, const DecodeOptions& options);

Image LoadPng(const std::string& path);
Image Synthetic(int32_t width, int32_t height, int16_t pixelType, uint32_t seed);
double Psnr(const Image& a, const Image& b, double peak);

}  // namespace sxftest
