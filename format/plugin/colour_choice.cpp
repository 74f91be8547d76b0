// The automatic coding of a lossless RGB 8-bit save: a sample of the image
// (the image itself up to a megapixel; otherwise groups of 128 rows spread
// over its height, the middle 1024 columns) is coded in memory with transform A and with transform B, each
// with the default two raw planes and with none (every plane through the
// tree passes, which photographs code about 2 % smaller), and the smallest
// wins. Photographs mostly code smaller with B; flat artwork may not, and
// the earlier candidate (A with the default first) stays the choice on a
// tie. Both the transform and the raw-plane count are header fields that
// every reader of the format honours.
#include <algorithm>
#include <cstring>
#include <vector>

#include "format/plugin/format_state.h"

namespace sorrpsf {
namespace {

// Up to a megapixel: the middle 1024 columns of groups of 128 rows spread
// over the height (or all of it), some tens of milliseconds a candidate.
constexpr int32_t kSampleColumns = 1024;
constexpr int32_t kGroupRows = 128;
constexpr int64_t kSamplePixels = 1 << 20;

int32_t CountBytes(void* context, const uint8_t*, int32_t count) {
  *static_cast<int64_t*>(context) += count;
  return 0;
}

// Bytes of the sample coded losslessly with `code`, or -1.
int64_t CodedSize(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, int16_t code, int16_t rawPlanes,
                  bool striped) {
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
  p.rawPlanes = rawPlanes;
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

void ChooseLosslessCoding(FormatState& s) {
  FormatRecord* r = s.record;
  const int32_t width = s.image.width, height = s.image.height;
  const int32_t columns = std::min(kSampleColumns, width);
  const int32_t left = (width - columns) / 2;
  // Whole groups of rows, so that the vertical filters see the image's own
  // rows and not the seams between pieces; the whole height when it fits.
  const int32_t groupRows = std::min(kGroupRows, height);
  const int64_t fit = std::max<int64_t>(1, kSamplePixels / (int64_t(columns) * groupRows));
  const int32_t groups = int32_t(std::min<int64_t>(fit, (height + groupRows - 1) / groupRows));
  const bool whole = int64_t(groups) * groupRows >= height;
  std::vector<uint8_t> sample;
  sample.reserve(size_t(groups) * size_t(groupRows) * size_t(columns) * 3);
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t top = whole ? g * groupRows
                              : (groups == 1 ? (height - groupRows) / 2
                                             : int32_t(int64_t(g) * (height - groupRows) / (groups - 1)));
    const int32_t end = std::min(height, top + groupRows);
    for (int32_t first = top; first < end; first += kBandRows) {
      const int32_t rows = std::min(kBandRows, end - first);
      r->theRect = Rect{int16_t(first), 0, int16_t(first + rows), int16_t(width)};
      r->loPlane = 0;
      r->hiPlane = 2;
      r->colBytes = 3;
      r->rowBytes = width * 3;
      r->planeBytes = 1;
      r->data = s.band;
      if (r->advanceState() != noErr) return;
      for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = s.band + size_t(y) * size_t(width) * 3 + size_t(left) * 3;
        sample.insert(sample.end(), row, row + size_t(columns) * 3);
      }
    }
  }
  const int32_t sampleHeight = int32_t(sample.size() / (size_t(columns) * 3));
  const bool striped = (s.coding.coderFlags & kSxfCoderStriped) != 0;
  struct Candidate {
    int16_t code, rawPlanes;
  };
  const Candidate candidates[] = {{2, -1}, {6, -1}, {2, 0}, {6, 0}};
  int64_t best = -1;
  for (const Candidate& c : candidates) {
    const int64_t size = CodedSize(sample, columns, sampleHeight, c.code, c.rawPlanes, striped);
    if (size >= 0 && (best < 0 || size < best)) {
      best = size;
      s.coding.colourCode = c.code;
      s.coding.rawPlanes = c.rawPlanes;
    }
  }
}

}  // namespace sorrpsf
