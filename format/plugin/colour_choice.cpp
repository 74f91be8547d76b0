// The automatic colour transform of a lossless RGB 8-bit save: a sample of
// the image (up to eight bands of 32 rows spread over its height, the middle
// 512 columns) is coded with transform A and with transform B in memory, and
// the smaller wins. Photographs mostly code smaller with B; flat artwork may
// not, and A stays the choice on a tie.
#include <algorithm>
#include <cstring>
#include <vector>

#include "format/plugin/format_state.h"

namespace sorrpsf {
namespace {

constexpr int32_t kSampleBands = 8;
constexpr int32_t kSampleColumns = 512;

int32_t CountBytes(void* context, const uint8_t*, int32_t count) {
  *static_cast<int64_t*>(context) += count;
  return 0;
}

// Bytes of the sample coded losslessly with `code`, or -1.
int64_t CodedSize(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, int16_t code, bool striped) {
  SxfImage image{};
  image.width = width;
  image.height = height;
  image.rowSamples = width * 3;
  image.pixelType = kSxfRgb8;
  image.pixels = const_cast<uint8_t*>(pixels.data());
  uint8_t out[kIoBufferSize];
  int64_t total = 0;
  SxfCodingParams p{};
  p.firstRow = 0;
  p.endRow = height;
  p.callFlags = kSxfEncodeFirstCall | kSxfEncodeLastBand;
  p.outBuffer = out;
  p.outBufferSize = sizeof out;
  p.write = CountBytes;
  p.context = &total;
  p.quality = 1024;
  p.levels = 6;
  p.coderFlags = striped ? kSxfCoderStriped : 0;
  p.colourCode = code;
  p.rawPlanes = -1;
  SxfWorkspace ws{};
  ws.interfaceNumber = kSxfInterfaceNumber;
  if (SxfInitWorkspace(&ws) != kSxfOk || SxfWriteMemoryNeeds(&image, &p, &ws) != kSxfOk) return -1;
  std::vector<std::vector<uint8_t>> memory(5);
  for (int i = 0; i < 5; ++i) {
    memory[size_t(i)].resize(ws.bufferSize[i] + 16);
    ws.buffer[i] = ws.bufferSize[i] ? memory[size_t(i)].data() : nullptr;
  }
  if (SxfEncodeRows(&image, &p, &ws) != kSxfOk) return -1;
  return total;
}

}  // namespace

int16_t ChooseColourCode(FormatState& s) {
  FormatRecord* r = s.record;
  const int32_t width = s.image.width, height = s.image.height;
  const int32_t rows = std::min(kBandRows, height);
  const int32_t bands = std::min(kSampleBands, (height + rows - 1) / rows);
  const int32_t columns = std::min(kSampleColumns, width);
  const int32_t left = (width - columns) / 2;
  std::vector<uint8_t> sample;
  sample.reserve(size_t(bands) * size_t(rows) * size_t(columns) * 3);
  for (int32_t i = 0; i < bands; ++i) {
    const int32_t top = bands == 1 ? 0 : int32_t(int64_t(i) * (height - rows) / (bands - 1));
    r->theRect = Rect{int16_t(top), 0, int16_t(top + rows), int16_t(width)};
    r->loPlane = 0;
    r->hiPlane = 2;
    r->colBytes = 3;
    r->rowBytes = width * 3;
    r->planeBytes = 1;
    r->data = s.band;
    if (r->advanceState() != noErr) return 2;
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* row = s.band + size_t(y) * size_t(width) * 3 + size_t(left) * 3;
      sample.insert(sample.end(), row, row + size_t(columns) * 3);
    }
  }
  const int32_t sampleHeight = bands * rows;
  const bool striped = (s.coding.coderFlags & kSxfCoderStriped) != 0;
  const int64_t a = CodedSize(sample, columns, sampleHeight, 2, striped);
  const int64_t b = CodedSize(sample, columns, sampleHeight, 6, striped);
  return a >= 0 && b >= 0 && b < a ? 6 : 2;
}

}  // namespace sorrpsf
