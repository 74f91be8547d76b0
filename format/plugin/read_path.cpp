// Opening an SXF file into the host: prepare (signature, header, memory,
// key prompt), start (image mode and size, buffers), continue (one band of
// 32 rows per call) and finish (buffers freed, defaults for a later save).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/plugin/format_state.h"
#include "platform/sys/thread_count.h"

namespace sorrpsf {
namespace {

// One row of the table that MapColourCode fills: codec pixel type, host mode, the host's 16-bit
// mode bit, the highest plane index (planes minus one), bytes per pixel and bits per sample.
// ReadStart tests mode16 instead of hostMode whenever it is not -1.
struct PixelTypeInfo {
  int16_t pixelType;
  int16_t hostMode;
  int16_t mode16;  // the host's mode bit for the 16-bit variant, -1 for 8 bits
  int16_t lastPlane;
  int16_t bytesPerPixel;
  int16_t depth;
};

// Several header codes share one layout: 2 and 6 both read as 8-bit RGB, 5 and 7 as 8-bit CMYK, 17
// and 22 as 16-bit grey. Example: code 19 gives RGB 16 with lastPlane 2 and 6 bytes per pixel. An
// unknown code returns false, which prepare and start both turn into formatCannotRead.
bool MapColourCode(int code, PixelTypeInfo* out) {
  switch (code) {
    case 1: *out = {kSxfGrey8, plugInModeGrayScale, -1, 0, 1, 8}; return true;
    case 2:
    case 6: *out = {kSxfRgb8, plugInModeRGBColor, -1, 2, 3, 8}; return true;
    case 5:
    case 7: *out = {kSxfCmyk8, plugInModeCMYKColor, -1, 3, 4, 8}; return true;
    case 8: *out = {kSxfLab8, plugInModeLabColor, -1, 2, 3, 8}; return true;
    case 17:
    case 22: *out = {kSxfGrey16, plugInModeGrayScale, plugInModeGray16, 0, 2, 16}; return true;
    case 19: *out = {kSxfRgb16, plugInModeRGBColor, plugInModeRGB48, 2, 6, 16}; return true;
    case 20: *out = {kSxfLab16, plugInModeLabColor, plugInModeLab48, 2, 6, 16}; return true;
    case 21: *out = {kSxfCmyk16, plugInModeCMYKColor, plugInModeCMYK64, 3, 8, 16}; return true;
    default: return false;
  }
}

// Releases what prepare and start take and resets each pointer to null; ReadStart relies on
// headerBuffer being null after a failed prepare.
void FreeReadBuffers(FormatState& s) {
  FreeCodecBuffers(s);
  std::free(s.headerBuffer);
  s.headerBuffer = nullptr;
  std::free(s.stripeLengths);
  s.stripeLengths = nullptr;
  FreeHostBand(s);
}

// The order matters: host check, rewind, reset of file-derived options, 12-byte signature check, a
// second rewind, then the first 4096 bytes become the codec stream's starting buffer. Every early
// return leaves allocations in place for ReadPrepare to free.
int16_t PrepareSteps(FormatState& s) {
  FormatRecord* r = s.record;
  if (int16_t err = CheckHostFacilities(s)) return err;
  if (int16_t err = FileSeekStart(s)) return err;
  // These are set again from the header below. Clearing them first means a failure leaves none of
  // the previous file's values.
  s.lossless = 0;
  s.embedded = 0;
  s.optionsPrepared = 0;
  s.keyEnabled = 0;
  s.keyText[0] = 0;
  s.bytesRead = 0;
  std::memset(&s.key, 0, sizeof s.key);

  uint8_t signature[12];
  int32_t got = 0;
  if (int16_t err = FileRead(s, signature, 12, &got)) return err;
  // A file shorter than 12 bytes is reported as end of file rather than as a format mismatch.
  if (got < 12) return eofErr;
  // Only the first three of the twelve bytes read are compared.
  if (signature[0] != 0x53 || signature[1] != 0x58 || signature[2] != 0x02) return formatCannotRead;

  // Rewinds so the header buffer starts at byte 0, signature included.
  if (int16_t err = FileSeekStart(s)) return err;
  s.headerBuffer = static_cast<uint8_t*>(std::malloc(kIoBufferSize));
  // calloc keeps unused stripe entries at zero; the 1024 entries are the capacity passed to the
  // header reader below.
  s.stripeLengths = static_cast<uint32_t*>(std::calloc(kStripeTableEntries, sizeof(uint32_t)));
  if (!s.headerBuffer || !s.stripeLengths) return memFullErr;
  // A short file is no error here: FileRead stops at end of file, and the stream is told that only
  // got bytes are valid.
  if (int16_t err = FileRead(s, s.headerBuffer, int32_t(kIoBufferSize), &got)) return err;
  // FileFill adds every later refill to this count, so after decoding it holds all bytes pulled
  // from the file; ReadFinish uses it as the file-size default.
  s.bytesRead = uint32_t(got);

  // Frees earlier codec buffers first, because the memset below would otherwise drop their
  // pointers.
  FreeCodecBuffers(s);
  std::memset(&s.workspace, 0, sizeof s.workspace);
  s.workspace.interfaceNumber = kSxfInterfaceNumber;
  if (SxfInitWorkspace(&s.workspace) != kSxfOk) return formatCannotRead;
  std::memset(&s.decode, 0, sizeof s.decode);
  // The stream starts on the got bytes already in headerBuffer and pulls more through FileFill and
  // FileSeek, with s as their context.
  SxfStreamInitRead(&s.decode.stream, s.headerBuffer, kIoBufferSize, uint32_t(got), FileFill, FileSeek, &s);

  std::memset(&s.header, 0, sizeof s.header);
  SxfHeaderDefaults(&s.header);
  s.header.stripeLengths = s.stripeLengths;
  s.header.stripeLengthCapacity = kStripeTableEntries;
  if (SxfReadHeader(&s.header, &s.decode, &s.workspace) != kSxfOk) return formatCannotRead;

  PixelTypeInfo info;
  if (!MapColourCode(s.header.colourCode, &info)) return formatCannotRead;
  // Both sides must be 1..32767 because ReadStart stores them in the host's 16-bit imageSize
  // fields.
  if (s.header.width == 0 || s.header.height == 0 || s.header.width > 32767 || s.header.height > 32767)
    return formatCannotRead;
  s.image = SxfImage{};
  s.image.height = int32_t(s.header.height);
  s.image.width = int32_t(s.header.width);
  // Samples per row; e.g. RGB 100 pixels wide gives 100 × 3 = 300.
  s.image.rowSamples = s.image.width * (info.lastPlane + 1);
  s.image.pixelType = info.pixelType;
  s.image.resolutionX = s.header.resolutionX;
  s.image.resolutionY = s.header.resolutionY;
  s.image.largestValue = s.header.largestValue;
  s.bytesPerPixel = info.bytesPerPixel;
  s.lastPlane = info.lastPlane;
  r->imageRsrcSize = 0;
  // The file counts as embedded unless codingFlags is exactly 1, and as lossless only at quality
  // 1024, the full scale used throughout (1024 = 100 %).
  s.embedded = s.header.codingFlags != 1;
  s.lossless = s.header.quality == 1024;

  s.decode.firstRow = 0;
  // First band is rows 0..32, or up to the height if smaller (a 20-row image gives endRow 20).
  s.decode.endRow = std::min(kBandRows, s.image.height);
  s.decode.flags = kSxfRowsFirstCall;
  s.decode.quality = 1024;
  s.decode.key = &s.key;
  s.decode.header = &s.header;
  // Stripes decoded side by side need a slot of memory each: where the host
  // cannot give that much, one thread decodes with the memory of one.
  int64_t total = 0;
  // Tries the platform's thread count (at most 16) first, then 1. Each try counts a 32-row band
  // plus every workspace buffer SxfMemoryNeeds sized. Example: 1000 px RGB 8 gives a 96000-byte
  // band. The loop stops at the first total within maxData.
  for (int threads : {std::min(PlatformThreadCount(), 16), 1}) {
    s.decode.threads = int16_t(threads);
    if (SxfMemoryNeeds(&s.image, &s.decode, &s.workspace) != kSxfOk) return -1;
    total = int64_t(kBandRows) * s.image.width * s.bytesPerPixel;
    for (uint32_t size : s.workspace.bufferSize) total += size;
    if (total <= r->maxData) break;
  }
  // Too large even with one thread: ReadPrepare then frees everything and sets maxData to 0.
  if (total > r->maxData) return -1;
  r->maxData = int32_t(total);

  // A file whose free quality is below its stored quality needs the key. The prompt gets the free
  // part as a percent: free quality 512 gives 512 × 100 / 1024 = 50.
  if (s.header.freeQuality < s.header.quality) {
    const int percent = int(s.header.freeQuality) * 100 / 1024;
    // Nobody gave the key: the host says why the file did not open.
    if (!RunKeyPrompt(s, percent)) return kReportCancelled;
    std::snprintf(s.key.text, sizeof s.key.text, "%s", s.keyText);
    s.key.keyWord = 0;
    s.key.freeQuality = int16_t(s.header.freeQuality);
  }
  return noErr;
}

}  // namespace

// Any failure of the prepare steps frees all read buffers and sets the host's maxData to 0 before
// the result is returned.
int16_t ReadPrepare(FormatState& s) {
  int16_t result = PrepareSteps(s);
  if (result != noErr) {
    FreeReadBuffers(s);
    s.record->maxData = 0;
  }
  return result;
}

int16_t ReadStart(FormatState& s) {
  FormatRecord* r = s.record;
  if (int16_t err = CheckHostFacilities(s)) return err;
  // headerBuffer is non-null only after a successful prepare, since ReadPrepare frees it on any
  // failure.
  if (!s.headerBuffer) return formatCannotRead;  // prepare did not succeed
  PixelTypeInfo info;
  if (!MapColourCode(s.header.colourCode, &info)) return formatCannotRead;
  r->planeBytes = 1;
  r->depth = 8;
  r->maxValue = 255;
  r->imageMode = info.hostMode;
  r->planes = int16_t(info.lastPlane + 1);
  r->loPlane = 0;
  r->hiPlane = info.lastPlane;
  r->colBytes = info.bytesPerPixel;
  r->rowBytes = s.image.width * info.bytesPerPixel;
  // The record is first filled for 8 bits; a 16-bit file overrides depth, plane bytes and
  // maxValue, using PI_HOST16_MAX when the header's largest value is 0.
  if (info.depth == 16) {
    r->depth = 16;
    r->planeBytes = 2;
    r->maxValue = int32_t(s.header.largestValue ? s.header.largestValue : PI_HOST16_MAX);
  }
  const int modeBit = info.mode16 >= 0 ? info.mode16 : info.hostMode;
  // Only the low 16 bits of hostModes are tested; a host lacking the mode gets kReportColourSpace.
  if (!(uint32_t(uint16_t(r->hostModes)) & uint32_t(PI_MODE_BIT(modeBit)))) return kReportColourSpace;
  r->imageSize.v = int16_t(s.image.height);
  r->imageSize.h = int16_t(s.image.width);
  r->imageHRes = Fixed(s.header.resolutionX);
  r->imageVRes = Fixed(s.header.resolutionY);

  // Same band size as the memory estimate in prepare; e.g. 1000 px RGB 16 gives 32 × 1000 × 6 =
  // 192000 bytes.
  const int32_t bandBytes = kBandRows * s.image.width * info.bytesPerPixel;
  if (r->bufferProcs->allocateProc(bandBytes, &s.bandBufferId) != noErr || !s.bandBufferId) {
    // No buffer was obtained, so the id is dropped before anything could release it.
    s.bandBufferId = nullptr;
    return memFullErr;
  }
  s.band = reinterpret_cast<uint8_t*>(r->bufferProcs->lockProc(s.bandBufferId, 0));
  // FreeReadBuffers also unlocks and frees the host band just allocated.
  if (!s.band || AllocateCodecBuffers(s, 0) != noErr) {
    FreeReadBuffers(s);
    return memFullErr;
  }
  r->data = s.band;
  // Zero rows until ReadContinue sets each band's rectangle.
  r->theRect = Rect{0, 0, 0, int16_t(s.image.width)};
  return noErr;
}

// Decodes one band per call into the host band. Once all rows are done, or there is no band, it
// returns data null with noErr.
int16_t ReadContinue(FormatState& s) {
  FormatRecord* r = s.record;
  if (!s.band || s.decode.firstRow >= s.image.height) {
    r->data = nullptr;
    return noErr;
  }
  r->theRect = Rect{int16_t(s.decode.firstRow), 0, int16_t(s.decode.endRow), int16_t(s.image.width)};
  s.image.pixels = s.band;
  // Taken before decoding so the notice is sent only on the call where the data first breaks off.
  const bool wasWhole = !s.decode.incomplete;
  int16_t status = SxfDecodeRows(&s.image, &s.decode, &s.workspace);
  if (status != kSxfOk) {
    r->data = nullptr;
    // A platform read error recorded by FileFill is reported before the codec's own status, which
    // is negated.
    if (s.fileError) return int16_t(s.fileError);
    return int16_t(-status);
  }
  // The image still opens, as it always has; a host that listens learns
  // that it is not the whole picture.
  if (wasWhole && s.decode.incomplete)
    NoticeToHost(s, kValloNoticePartialImage, "the coded data breaks off before the end of the image");
  r->data = s.band;
  if (r->progressProc) r->progressProc(s.decode.endRow, s.image.height);
  s.decode.firstRow = s.decode.endRow;
  // Example with height 70: bands 0–32, 32–64 and 64–70. The next call sees firstRow 70 and ends.
  s.decode.endRow = std::min(s.decode.firstRow + kBandRows, s.image.height);
  s.decode.flags = 0;
  return noErr;
}

// Leaves defaults for a later save. A lossless file gives quality 100 % (1024). Otherwise the mode
// is a file size equal to the bytes pulled from this file.
int16_t ReadFinish(FormatState& s) {
  FreeReadBuffers(s);
  if (s.lossless) {
    s.rateMode = kRateQuality;
    s.rateValue = 1024;
    s.qualityPercent = 100.0;
  } else {
    s.rateMode = kRateFileSize;
    s.rateValue = int32_t(s.bytesRead);
  }
  return noErr;
}

}  // namespace sorrpsf
