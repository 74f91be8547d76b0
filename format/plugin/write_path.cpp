// Saving the host's image as SXF: the memory check that decides whether the
// whole image fits one embedded stripe, the options step (script or dialog),
// the estimate with the byte budget and quality, the region channel search,
// and the write loop that pulls bands from the host and encodes them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/plugin/format_state.h"
#include "platform/sys/thread_count.h"

namespace sorrpsf {
namespace {

constexpr OSType FourCC(const char (&c)[5]) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
         uint32_t(uint8_t(c[3]));
}

// Layout of a save: codec pixel type, colour code stored in the file, last plane index, bytes per
// pixel and bits per sample.
struct WriteType {
  int16_t pixelType;
  int16_t colourCode;
  int16_t lastPlane;
  int16_t bytesPerPixel;
  int16_t depth;
};

// The 16-bit layout is chosen when the host depth is 16 or the mode itself is a deep one. Depth 0
// counts as 8 bits. Each code written here (1, 2, 7, 8, 17, 19, 20, 21) maps back in the reader's
// table.
bool MapHostMode(int mode, int depth, WriteType* out) {
  const bool deep = depth == 16;
  switch (mode) {
    case plugInModeGrayScale:
    case plugInModeGray16:
      *out = deep || mode == plugInModeGray16 ? WriteType{kSxfGrey16, 17, 0, 2, 16} : WriteType{kSxfGrey8, 1, 0, 1, 8};
      break;
    case plugInModeRGBColor:
    case plugInModeRGB48:
      *out = deep || mode == plugInModeRGB48 ? WriteType{kSxfRgb16, 19, 2, 6, 16} : WriteType{kSxfRgb8, 2, 2, 3, 8};
      break;
    case plugInModeCMYKColor:
    case plugInModeCMYK64:
      *out = deep || mode == plugInModeCMYK64 ? WriteType{kSxfCmyk16, 21, 3, 8, 16} : WriteType{kSxfCmyk8, 7, 3, 4, 8};
      break;
    case plugInModeLabColor:
    case plugInModeLab48:
      *out = deep || mode == plugInModeLab48 ? WriteType{kSxfLab16, 20, 2, 6, 16} : WriteType{kSxfLab8, 8, 2, 3, 8};
      break;
    default: return false;
  }
  // Checked after the switch, so a known mode with an unsupported depth still fails.
  if (depth != 8 && depth != 16 && depth != 0) return false;
  return true;
}

// Image descriptor and coding basics from the host's record.
int16_t SetUpImage(FormatState& s, WriteType* type) {
  // Rebuilds s.image from the host record, so each step that calls it works without an earlier
  // one. Zero or negative host resolutions fall back to kSxfDefaultResolution.
  const FormatRecord* r = s.record;
  if (!MapHostMode(r->imageMode, r->depth, type)) return formatBadParameters;
  if (r->imageSize.v <= 0 || r->imageSize.h <= 0) return formatBadParameters;
  s.image = SxfImage{};
  s.image.height = r->imageSize.v;
  s.image.width = r->imageSize.h;
  s.image.rowSamples = s.image.width * (type->lastPlane + 1);
  s.image.pixelType = type->pixelType;
  s.image.resolutionX = r->imageHRes > 0 ? uint32_t(r->imageHRes) : kSxfDefaultResolution;
  s.image.resolutionY = r->imageVRes > 0 ? uint32_t(r->imageVRes) : kSxfDefaultResolution;
  s.image.largestValue = type->depth == 16 ? PI_HOST16_MAX : 0;
  s.bytesPerPixel = type->bytesPerPixel;
  s.lastPlane = type->lastPlane;
  return noErr;
}

// Samples per row × bytes per sample × rows; 100 × 50 RGB 16 gives 300 × 2 × 50 = 30000.
int64_t ImageBytes(const FormatState& s) { return int64_t(s.image.rowSamples) * (s.bytesPerPixel / (s.lastPlane + 1)) * s.image.height; }

// True when the whole image cannot be coded as one embedded stripe.
bool EmbeddedTooLarge(FormatState& s) {
  // A failed setup returns false, so the options are not restricted. The trial codes the whole
  // height as one stripe at quality 1024 in a local workspace, leaving s.workspace untouched. A
  // memory-needs failure counts as too large.
  WriteType type;
  if (SetUpImage(s, &type) != noErr) return false;
  SxfCodingParams trial{};
  trial.firstRow = 0;
  trial.endRow = s.image.height;
  trial.levels = 6;
  trial.quality = 1024;
  trial.colourCode = type.colourCode;
  trial.rawPlanes = -1;
  SxfWorkspace ws{};
  ws.interfaceNumber = kSxfInterfaceNumber;
  SxfInitWorkspace(&ws);
  if (SxfWriteMemoryNeeds(&s.image, &trial, &ws) != kSxfOk) return true;
  // Image bytes plus 8192 plus every buffer; a total equal to maxData already counts as too large.
  int64_t total = ImageBytes(s) + 8192;
  for (uint32_t size : ws.bufferSize) total += size;
  return total >= s.record->maxData;
}

void FreeWriteBuffers(FormatState& s) {
  FreeCodecBuffers(s);
  std::free(s.outBuffer);
  s.outBuffer = nullptr;
  FreeHostBand(s);
}

// The channel whose name begins with "Enhance", or -1.
int16_t FindRegionChannel(const FormatState& s) {
  // Without property or handle procs it returns -1. Only the first 64 channels are examined, and
  // each name handle is disposed before the next.
  const PropertyProcs* p = s.record->propertyProcs;
  const HandleProcs* h = s.record->handleProcs;
  if (!p || !p->getPropertyProc || !h) return -1;
  intptr_t count = 0;
  if (p->getPropertyProc(FourCC("8BIM"), FourCC("nuch"), 0, &count, nullptr) != noErr) return -1;
  for (int32_t i = 0; i < int32_t(count) && i < 64; ++i) {
    Handle name = nullptr;
    intptr_t simple = 0;
    if (p->getPropertyProc(FourCC("8BIM"), FourCC("nmch"), i, &simple, &name) != noErr || !name) continue;
    const int32_t size = h->getSizeProc(name);
    const char* text = h->lockProc(name, 0);
    // Compares only the first 7 bytes, so any longer name with this prefix matches.
    const bool match = text && size >= 7 && std::memcmp(text, "Enhance", 7) == 0;
    h->unlockProc(name);
    h->disposeProc(name);
    if (match) return int16_t(i);
  }
  return -1;
}

// Adds one band of the region channel to the region table.
void CollectRegions(SxfRegionList& list, const uint8_t* rows, int32_t top, int32_t count, int32_t width,
                    int32_t rowBytes) {
  // Value 255 lies outside every region. Each other value gets the next region index on first
  // sight, up to 16; values seen later are ignored. Each region's box then grows to cover its
  // pixels.
  for (int32_t y = 0; y < count; ++y) {
    const uint8_t* row = rows + size_t(y) * size_t(rowBytes);
    const int32_t iy = top + y;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t v = row[x];
      if (v == 255) continue;
      uint8_t k = list.valueToRegion[v];
      if (k == 255) {
        if (list.count >= 16) continue;
        k = list.count++;
        list.valueToRegion[v] = k;
        // Example: value 10 first seen at (5,2) opens region 0 as {5,2,1,1}. A later 10 at x = 3
        // sets left 3, width 1 + 2 = 3.
        list.regions[k] = SxfRegion{x, iy, 1, 1};
        continue;
      }
      SxfRegion& r = list.regions[k];
      if (x < r.left) {
        r.width = uint16_t(r.width + (r.left - x));
        r.left = x;
      }
      // Continuing: x = 9 with left 3, width 3 gives 6 < 9, so width becomes 6.
      if (r.left + r.width < x) r.width = uint16_t(x - r.left);
      if (iy < r.top) {
        r.height = uint16_t(r.height + (r.top - iy));
        r.top = iy;
      }
      if (r.top + r.height < iy) r.height = uint16_t(iy - r.top);
    }
  }
}

// Fills the record fields the host reads on advanceState: rows first..end, full width, planes
// lo..hi interleaved colBytes apart.
void RequestBand(FormatRecord* r, int32_t first, int32_t end, int32_t width, int16_t lo, int16_t hi, int16_t colBytes,
                 int32_t planeBytes, void* data) {
  r->theRect = Rect{int16_t(first), 0, int16_t(end), int16_t(width)};
  r->loPlane = lo;
  r->hiPlane = hi;
  r->colBytes = colBytes;
  r->rowBytes = width * colBytes;
  r->planeBytes = planeBytes;
  r->data = data;
}

// Pulls only the region channel, one byte per pixel, into the band buffer, which holds at least
// that much. The first band uses rowsPerBand, so an embedded save reads it whole at once.
int16_t ReadRegionChannel(FormatState& s) {
  FormatRecord* r = s.record;
  std::memset(&s.regions, 0, sizeof s.regions);
  // 255 marks a value with no region assigned yet; CollectRegions tests for it.
  std::memset(s.regions.valueToRegion, 255, sizeof s.regions.valueToRegion);
  s.regions.boost = 3;
  const int32_t height = s.image.height, width = s.image.width;
  int32_t first = 0;
  int32_t end = std::min(s.rowsPerBand, height);
  while (first < height) {
    RequestBand(r, first, end, width, s.regionChannel, s.regionChannel, 1, 1, s.band);
    if (OSErr err = r->advanceState()) return err;
    CollectRegions(s.regions, s.band, first, end - first, width, width);
    first = end;
    end = std::min(first + kBandRows, height);
  }
  return noErr;
}

}  // namespace

// A ratio divides the uncompressed bytes, with ratios below 1 taken as 1: 30000 at ratio 10 gives
// 3000. A file size is the budget itself. Quality mode converts percent to 0..1024 and leaves the
// budget 0.
void RateToBudget(int16_t rateMode, int32_t rateValue, double qualityPercent, int64_t uncompressed,
                  int32_t* budget, int16_t* quality) {
  *budget = 0;
  *quality = 1024;
  switch (rateMode) {
    case kRateRatio:
      *budget = int32_t(std::min<int64_t>(uncompressed / std::max(1, rateValue), INT32_MAX));
      break;
    case kRateFileSize: *budget = rateValue; break;
    case kRateQuality: *quality = int16_t(std::clamp(int(qualityPercent * 10.24), 0, 1024)); break;
    default: break;
  }
}

// Remembers whether a single embedded stripe cannot fit, for EstimatePrepare to enforce.
int16_t OptionsPrepare(FormatState& s) {
  s.embeddedImpossible = EmbeddedTooLarge(s);
  s.optionsPrepared = 1;
  return noErr;
}

int16_t OptionsStart(FormatState& s) {
  FormatRecord* r = s.record;
  r->data = nullptr;
  WriteType type;
  if (int16_t err = SetUpImage(s, &type)) return err;
  bool wantDialog = true, haveScript = false;
  int16_t result = ReadScriptParams(s, &wantDialog, &haveScript);
  if (result != noErr) return result;
  if (wantDialog) {
    result = RunOptionsDialog(s);
    // Only for the host whose signature equals this code is a cancel turned into
    // errPlugInHostInsufficient; other hosts get 200.
    if (result == kReportCancelled && r->hostSig == FourCC("PSPI")) return errPlugInHostInsufficient;
    return result;
  }
  return noErr;
}

int16_t EstimatePrepare(FormatState& s) {
  // When OptionsPrepare never ran, the check is made here instead.
  if (!s.optionsPrepared && EmbeddedTooLarge(s)) s.embedded = 0;
  if (s.embeddedImpossible) s.embedded = 0;
  return noErr;
}

int16_t EstimateStart(FormatState& s) {
  FormatRecord* r = s.record;
  if (int16_t err = CheckHostFacilities(s)) return err;
  WriteType type;
  if (int16_t err = SetUpImage(s, &type)) return err;
  std::memset(&s.coding, 0, sizeof s.coding);
  s.coding.colourCode = type.colourCode;
  // Transform B on 8-bit RGB is stored as code 6, which the reader also maps to 8-bit RGB.
  if (type.pixelType == kSxfRgb8 && s.colourTransform == kColourTransformB) s.coding.colourCode = 6;
  s.coding.rawPlanes = -1;
  // Embedded codes the whole height as one band without the striped flag; otherwise bands of 32
  // rows.
  if (s.embedded) {
    s.rowsPerBand = s.image.height;
    s.coding.coderFlags = 0;
  } else {
    s.rowsPerBand = kBandRows;
    s.coding.coderFlags = kSxfCoderStriped;
  }
  int32_t budget = 0;
  int16_t quality = 1024;
  if (!s.lossless) RateToBudget(s.rateMode, s.rateValue, s.qualityPercent, ImageBytes(s), &budget, &quality);
  s.coding.byteBudget = budget;
  s.coding.quality = quality;
  s.coding.levels = 6;
  s.coding.threads = int16_t(std::min(PlatformThreadCount(), 16));
  s.coding.callFlags = kSxfEncodeFirstCall;
  s.coding.firstRow = 0;
  s.coding.endRow = std::min(s.rowsPerBand, s.image.height);
  // The host is told one size for both minimum and maximum. It is the budget when above 1023;
  // otherwise samples per row × rows, capped at INT32_MAX (e.g. 300 × 50 = 15000).
  const int32_t size = budget > 1023 ? budget : int32_t(std::min<int64_t>(int64_t(s.image.rowSamples) * s.image.height, INT32_MAX));
  r->minDataBytes = size;
  r->maxDataBytes = size;
  r->data = nullptr;
  return noErr;
}

int16_t WritePrepare(FormatState& s) {
  FormatRecord* r = s.record;
  WriteType type;
  if (int16_t err = SetUpImage(s, &type)) return err;
  // Fallback for when the estimate step did not set the band height.
  if (s.rowsPerBand <= 0) s.rowsPerBand = s.embedded ? s.image.height : kBandRows;
  FreeCodecBuffers(s);
  std::memset(&s.workspace, 0, sizeof s.workspace);
  s.workspace.interfaceNumber = kSxfInterfaceNumber;
  SxfInitWorkspace(&s.workspace);
  // Stripes coded side by side need a slot of memory each: where the host
  // cannot give that much, one thread codes with the memory of one.
  int64_t total = 0;
  // Starts from the thread count the estimate chose and falls back to 1. The total here adds one
  // band and the 4096-byte output buffer to the workspace buffers.
  for (int threads : {int(s.coding.threads), 1}) {
    s.coding.threads = int16_t(threads);
    if (SxfWriteMemoryNeeds(&s.image, &s.coding, &s.workspace) != kSxfOk) return memFullErr;
    total = int64_t(s.bytesPerPixel) * s.rowsPerBand * s.image.width + kIoBufferSize;
    for (uint32_t size : s.workspace.bufferSize) total += size;
    if (total <= r->maxData) break;
  }
  if (r->maxData < total) return memFullErr;
  r->maxData = int32_t(total);
  s.regionChannel = FindRegionChannel(s);
  return noErr;
}

int16_t WriteStart(FormatState& s) {
  FormatRecord* r = s.record;
  if (int16_t err = CheckHostFacilities(s)) return err;
  if (int16_t err = FileSeekStart(s)) return err;
  const int32_t height = s.image.height, width = s.image.width;
  const int32_t bandBytes = s.bytesPerPixel * s.rowsPerBand * width;
  s.outBuffer = static_cast<uint8_t*>(std::malloc(kIoBufferSize));
  if (!s.outBuffer || AllocateCodecBuffers(s, 0) != noErr ||
      r->bufferProcs->allocateProc(bandBytes, &s.bandBufferId) != noErr || !s.bandBufferId) {
    // In each failing case no host buffer was obtained here, so the id is dropped before
    // FreeWriteBuffers runs.
    s.bandBufferId = nullptr;
    FreeWriteBuffers(s);
    return memFullErr;
  }
  s.band = reinterpret_cast<uint8_t*>(r->bufferProcs->lockProc(s.bandBufferId, 0));
  if (!s.band) {
    FreeWriteBuffers(s);
    return memFullErr;
  }

  s.coding.regions = nullptr;
  if (s.regionChannel >= 0) {
    // The region pass uses the band buffer and the host's advanceState before any pixel band is
    // requested.
    if (OSErr err = ReadRegionChannel(s)) return err;
    if (s.regions.count > 0) s.coding.regions = &s.regions;
  }
  if (s.keyEnabled) {
    std::memset(&s.key, 0, sizeof s.key);
    s.key.freeQuality = int16_t(std::clamp(s.freeQuality, 0, 1024));
    std::snprintf(s.key.text, sizeof s.key.text, "%s", s.keyText);
    s.coding.key = &s.key;
  } else {
    s.coding.key = nullptr;
  }
  // The automatic choice applies only to lossless 8-bit RGB; otherwise the colour code set in
  // EstimateStart stays.
  if (s.image.pixelType == kSxfRgb8 && s.colourTransform == kColourTransformAuto && s.lossless) {
    ChooseLosslessCoding(s);
  }
  // The encoder fills the 4096-byte output buffer and empties it through FileFlush into the data
  // fork.
  s.coding.outBuffer = s.outBuffer;
  s.coding.outBufferSize = kIoBufferSize;
  s.coding.write = FileFlush;
  s.coding.seek = FileSeek;
  s.coding.context = &s;
  s.coding.firstRow = 0;
  s.coding.endRow = std::min(s.rowsPerBand, height);
  s.coding.callFlags = kSxfEncodeFirstCall;
  s.coding.bytesWritten = 0;

  // Bytes per sample; e.g. 6 bytes over 3 planes gives 2.
  const int16_t planeBytes = s.bytesPerPixel / (s.lastPlane + 1);
  for (;;) {
    RequestBand(r, s.coding.firstRow, s.coding.endRow, width, 0, s.lastPlane, int16_t(s.bytesPerPixel), planeBytes,
                s.band);
    if (OSErr err = r->advanceState()) return err;
    // Flagged before encoding, so the codec knows this call carries the final rows.
    if (s.coding.endRow >= height) s.coding.callFlags |= kSxfEncodeLastBand;
    if (r->progressProc) r->progressProc(s.coding.endRow, height);
    s.image.pixels = s.band;
    int16_t status = SxfEncodeRows(&s.image, &s.coding, &s.workspace);
    // A recorded platform error is returned unless the codec status is kSxfFlushFailed; otherwise
    // the negated codec status is returned.
    if (status != kSxfOk) return s.fileError && status != kSxfFlushFailed ? int16_t(s.fileError) : int16_t(-status);
    if (s.coding.endRow >= height) break;
    s.coding.firstRow = s.coding.endRow;
    // After the first band, bands are 32 rows. An embedded save's first band already reaches the
    // height, so the loop runs once.
    s.coding.endRow = std::min(s.coding.firstRow + kBandRows, height);
    s.coding.callFlags = 0;
  }
  if (r->progressProc) r->progressProc(1, 1);
  r->data = nullptr;
  // Zero rows and no data tell the host no further band is wanted.
  r->theRect = Rect{0, 0, 0, 0};
  return noErr;
}

int16_t WriteFinish(FormatState& s) {
  // Frees the write buffers, then records the options used so the host can replay this save.
  FreeWriteBuffers(s);
  WriteScriptParams(s);
  return noErr;
}

}  // namespace sorrpsf
