// Host image access: the filter rectangle is read in strips of rowSkip
// rows, each row handed out as three channel pointers and put back after
// the row stages are done with it. Strips start `margin` rows above the
// requested row because the stages hand rows back late.
#include "filter/plugin/host_access.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "filter/plugin/module_state.h"
#include "filter/resources/string_ids.h"
#include "platform/sys/fill_text.h"

namespace {

// Stores the host's answer as the module result. A cancel returns kErrCancel without a message;
// any other error is reported once and returned as kErrSystem.
int AdvanceState() {
  FilterRecord* fr = gModule.filterRecord;
  const OSErr err = fr->advanceState();
  SetResult(err);
  if (err == userCanceledErr) return kErrCancel;
  if (err != noErr) {
    char subject[256];
    Ui_Report_Error(kErrSystem, Ui_ResToCString(gModule.ui, kStrAdvancingState, subject, sizeof subject), nullptr);
    return kErrSystem;
  }
  return kOk;
}

// Multiplies in ptrdiff_t so a large row offset does not overflow int.
uint8_t* RowAddress(void* base, int32_t rowBytes, int row) {
  return static_cast<uint8_t*>(base) + ptrdiff_t(row) * rowBytes;
}

// Rounds 0..1 to the nearest byte: 0.5 gives 128.
int ToByte(float x) { return int(x * 255.0f + 0.5f); }

}  // namespace

// Gives the rows a strip must reach above the requested one: twice the larger noise radius for
// noise, 4 for sharpening, and the larger of the two when both are on. Radii 1 and 3 with
// sharpening give max(6, 4) = 6.
int HostStripMargin(bool sharpenOn, bool noiseOn, int noiseRadius1, int noiseRadius2) {
  const int noise = 2 * std::max(noiseRadius1, noiseRadius2);
  if (sharpenOn && noiseOn) return std::max(noise, 4);
  if (sharpenOn) return 4;
  if (noiseOn) return noise;
  return 0;
}

// Converts in place from the host's 16-bit range by clamping to 32767 and doubling: 16384 becomes
// 32768 and 32768 becomes 65534. With more than three planes, only the first three samples of each
// pixel change.
void Photoshop16ToReal16(uint16_t* samples, size_t pixels, int planes) {
  if (planes == 3) {
    for (size_t i = 0, n = pixels * 3; i < n; ++i) samples[i] = uint16_t(std::min<uint16_t>(samples[i], 32767) * 2);
    return;
  }
  for (size_t i = 0; i < pixels; ++i, samples += planes)
    for (int c = 0; c < 3; ++c) samples[c] = uint16_t(std::min<uint16_t>(samples[c], 32767) * 2);
}

// The plane range, padding and rate are set for an advanceState with an empty inRect, so no rows
// are read yet. The column range set here stays the same for every later strip.
int HostBeginPass(StripReader* reader, int margin) {
  FilterRecord* fr = gModule.filterRecord;
  fr->outRect.left = fr->filterRect.left;
  fr->outRect.right = fr->filterRect.right;
  fr->inLoPlane = fr->outLoPlane = 0;
  fr->inHiPlane = fr->outHiPlane = int16_t(fr->planes - 1);
  fr->inputPadding = fr->outputPadding = 255;
  fr->inputRate = PI_FIXED_ONE;
  fr->inRect = Rect{0, 0, 0, 0};
  const int status = AdvanceState();
  if (status) return status;
  fr->inRect.left = fr->filterRect.left;
  fr->inRect.right = fr->filterRect.right;
  // Rows of -1 mark that no strip is loaded, so the first HostGetRow always requests one.
  fr->inRect.top = fr->inRect.bottom = -1;
  fr->outRect.top = fr->outRect.bottom = -1;
  StripReader& rd = *reader;
  // A 16-bit host gives two bytes a sample; every other depth gives one.
  rd.bytesPerSample = fr->depth == 16 ? 2 : 1;
  rd.width = fr->filterRect.right - fr->filterRect.left;
  rd.height = fr->filterRect.bottom - fr->filterRect.top;
  rd.inPlanes = rd.outPlanes = fr->planes;
  rd.margin = margin;
  rd.rowCounter = 0;
  Ui_Debug_Logf(Diag(), "%d x %d, %d", rd.width, rd.height, rd.bytesPerSample);
  return kOk;
}

// Loads a strip only when row r lies outside the current one, and checks for abort only then. The
// strip starts margin rows above r and spans rowSkip rows. With margin 4 and rowSkip 20, row 40
// loads 36 to 56, and row 56 then loads 52 to 72, so rows 52 to 55 also sit in the new output
// strip.
int HostGetRow(StripReader* reader, int r, void* ch[4]) {
  FilterRecord* fr = gModule.filterRecord;
  StripReader& rd = *reader;
  Ui_Debug_Logf(Diag(), "Get %d", r);
  if (r < 0 || r >= rd.height) return kErrParam;
  const int imageRow = fr->filterRect.top + r;
  if (imageRow >= fr->inRect.bottom || imageRow < fr->inRect.top) {
    if (fr->abortProc && fr->abortProc()) {
      SetResult(userCanceledErr);
      return kErrCancel;
    }
    const int top = std::max(0, r - rd.margin);
    const int bottom = std::min(top + std::max<int>(gModule.data->rowSkip, 1), rd.height);
    fr->inRect.top = fr->outRect.top = int16_t(fr->filterRect.top + top);
    fr->inRect.bottom = fr->outRect.bottom = int16_t(fr->filterRect.top + bottom);
    Ui_Debug_Logf(Diag(), "Read strip of %d scanlines (%d), in %d to %d, out %d to %d", bottom - top, rd.margin,
                  fr->inRect.top, fr->inRect.bottom, fr->outRect.top, fr->outRect.bottom);
    const int status = AdvanceState();
    if (status) return status;
    // Each newly loaded 16-bit strip is converted once, row by row, before any of its rows is
    // handed out.
    if (rd.bytesPerSample == 2) {
      Ui_Debug_Logf(Diag(), "Photoshop16ToReal16 %d to %d", fr->inRect.top, fr->inRect.bottom);
      for (int row = 0; row < bottom - top; ++row)
        Photoshop16ToReal16(reinterpret_cast<uint16_t*>(RowAddress(fr->inData, fr->inRowBytes, row)),
                            size_t(rd.width), rd.inPlanes);
    }
  }
  Ui_Debug_Logf(Diag(), "y = %d;  yin = %d, yout = %d", r, imageRow - fr->inRect.top, imageRow - fr->outRect.top);
  uint8_t* in = RowAddress(fr->inData, fr->inRowBytes, imageRow - fr->inRect.top);
  // The last row of the output strip serves as the staging row that rd.staging points into.
  uint8_t* staging = RowAddress(fr->outData, fr->outRowBytes, fr->outRect.bottom - 1 - fr->outRect.top);
  if (fr->progressProc) fr->progressProc(r, rd.height);
  for (int c = 0; c < 3; ++c) {
    ch[c] = in + c * rd.bytesPerSample;
    rd.staging[c] = staging + c * rd.bytesPerSample;
  }
  ch[3] = nullptr;
  // Samples beyond the first three of each pixel are copied from the input row into the staging
  // row at the same offsets.
  if (rd.inPlanes > 3) {
    const size_t extra = size_t(rd.inPlanes - 3) * size_t(rd.bytesPerSample);
    const size_t stride = size_t(rd.inPlanes) * size_t(rd.bytesPerSample);
    for (int x = 0; x < rd.width; ++x)
      std::memcpy(staging + x * stride + 3 * rd.bytesPerSample, in + x * stride + 3 * rd.bytesPerSample, extra);
  }
  return kOk;
}

// Writes from the reader's own staging row, as set by HostGetRow.
int HostPutRow(const StripReader* reader, int r) {
  Ui_Debug_Logf(Diag(), "Put y = %d", r);
  return HostPutRowFrom(reader, r, reader->staging[0]);
}

// Gives the current strip in filter-relative rows, end exclusive; the reader argument is unused.
void HostStripRows(const StripReader*, int* first, int* end) {
  const FilterRecord* fr = gModule.filterRecord;
  *first = fr->inRect.top - fr->filterRect.top;
  *end = fr->inRect.bottom - fr->filterRect.top;
}

// Gives the address of filter row r inside the loaded input strip; r must lie in that strip.
const void* HostStripRow(const StripReader*, int r) {
  const FilterRecord* fr = gModule.filterRecord;
  return RowAddress(fr->inData, fr->inRowBytes, fr->filterRect.top + r - fr->inRect.top);
}

// Copies the extra planes straight from input to output only when there are more than three and
// the input and output counts match. Rows outside the output strip are skipped without error.
void HostCopyExtraPlanes(const StripReader* reader, int r) {
  const FilterRecord* fr = gModule.filterRecord;
  const StripReader& rd = *reader;
  if (rd.inPlanes <= 3 || rd.outPlanes != rd.inPlanes) return;
  const int imageRow = fr->filterRect.top + r;
  if (imageRow < fr->outRect.top || imageRow >= fr->outRect.bottom) return;
  const uint8_t* in = RowAddress(fr->inData, fr->inRowBytes, imageRow - fr->inRect.top);
  uint8_t* out = RowAddress(fr->outData, fr->outRowBytes, imageRow - fr->outRect.top);
  const size_t extra = size_t(rd.inPlanes - 3) * size_t(rd.bytesPerSample);
  const size_t stride = size_t(rd.inPlanes) * size_t(rd.bytesPerSample);
  for (int x = 0; x < rd.width; ++x)
    std::memcpy(out + x * stride + 3 * rd.bytesPerSample, in + x * stride + 3 * rd.bytesPerSample, extra);
}

// Writes only the first three channels of each pixel. 8-bit three-plane rows go as one memcpy, and
// 16-bit samples are converted back with Real16ToPhotoshop16.
int HostPutRowFrom(const StripReader* reader, int r, const void* from) {
  FilterRecord* fr = gModule.filterRecord;
  const StripReader& rd = *reader;
  const int imageRow = fr->filterRect.top + r;
  // A row outside the output strip would be written outside the host's buffer.
  if (imageRow < fr->outRect.top || imageRow >= fr->outRect.bottom) return kErrParam;
  uint8_t* out = RowAddress(fr->outData, fr->outRowBytes, imageRow - fr->outRect.top);
  const auto* staging = static_cast<const uint8_t*>(from);
  if (rd.bytesPerSample == 1 && rd.outPlanes == 3) {
    std::memcpy(out, staging, size_t(rd.width) * 3);
  } else if (rd.bytesPerSample == 1) {
    for (int x = 0; x < rd.width; ++x)
      for (int c = 0; c < 3; ++c) out[x * rd.outPlanes + c] = staging[x * rd.outPlanes + c];
  } else if (rd.outPlanes == 3) {
    auto* out16 = reinterpret_cast<uint16_t*>(out);
    const auto* in16 = reinterpret_cast<const uint16_t*>(staging);
    for (size_t i = 0, n = size_t(rd.width) * 3; i < n; ++i) out16[i] = Real16ToPhotoshop16(in16[i]);
  } else {
    auto* out16 = reinterpret_cast<uint16_t*>(out);
    const auto* in16 = reinterpret_cast<const uint16_t*>(staging);
    for (int x = 0; x < rd.width; ++x)
      for (int c = 0; c < 3; ++c) out16[x * rd.outPlanes + c] = Real16ToPhotoshop16(in16[x * rd.outPlanes + c]);
  }
  return kOk;
}

// Empty rectangles request no more rows, and a zero bytesPerSample marks the reader as ended.
void HostEndPass(StripReader* reader) {
  FilterRecord* fr = gModule.filterRecord;
  fr->inRect = fr->outRect = fr->maskRect = Rect{0, 0, 0, 0};
  reader->bytesPerSample = 0;
}

// Opens the host picker at rgb, with 0..1 sent as bytes. If the picker answers in another space, a
// second call converts the answer to RGB. The result comes back divided by 255, so 128 gives about
// 0.502.
int HostCSPickColor(float rgb[3]) {
  FilterRecord* fr = gModule.filterRecord;
  if (!fr || !fr->colorServices) return kErrUnsupported;
  ColorServicesInfo info{};
  info.infoSize = int32_t(sizeof info);
  info.selector = plugIncolorServicesChooseColor;
  info.sourceSpace = plugIncolorServicesRGBSpace;
  info.resultSpace = plugIncolorServicesChosenSpace;
  for (int c = 0; c < 3; ++c) info.colorComponents[c] = int16_t(ToByte(rgb[c]));
  Str255 prompt;
  char loaded[256];
  const std::string text = Ui_ResToCString(gModule.ui, kStrPickColourPrompt, loaded, sizeof prompt);
  prompt[0] = uint8_t(text.size());
  std::memcpy(prompt + 1, text.data(), text.size());
  info.selectorParameter.pickerPrompt = &prompt;
  Ui_Debug_Log(Diag(), "HostCSPickColor...");
  if (fr->colorServices(&info) != noErr) {
    Ui_Debug_Log(Diag(), "...error");
    return kErrSystem;
  }
  Ui_Debug_Log(Diag(), "...OK");
  if (info.resultSpace != plugIncolorServicesRGBSpace) {
    info.selector = plugIncolorServicesConvertColor;
    info.sourceSpace = info.resultSpace;
    info.resultSpace = plugIncolorServicesRGBSpace;
    info.selectorParameter.pickerPrompt = nullptr;
    Ui_Debug_Log(Diag(), "HostCSPickColor...");
    if (fr->colorServices(&info) != noErr) {
      Ui_Debug_Log(Diag(), "...error");
      return kErrSystem;
    }
    Ui_Debug_Log(Diag(), "...OK");
  }
  for (int c = 0; c < 3; ++c) rgb[c] = float(info.colorComponents[c]) / 255.0f;
  return kOk;
}

// cmyk is zeroed first, so every failure leaves zeros. Each returned component c is stored as (255
// - c) / 255: 0 gives 1.0 and 255 gives 0.0.
int HostRgbToCmyk(const float rgb[3], float cmyk[4]) {
  if (!rgb || !cmyk) return kErrParam;
  for (int c = 0; c < 4; ++c) cmyk[c] = 0.0f;
  FilterRecord* fr = gModule.filterRecord;
  if (!fr || !fr->colorServices) return kErrUnsupported;
  ColorServicesInfo info{};
  info.infoSize = int32_t(sizeof info);
  info.selector = plugIncolorServicesConvertColor;
  info.sourceSpace = plugIncolorServicesRGBSpace;
  info.resultSpace = plugIncolorServicesCMYKSpace;
  for (int c = 0; c < 3; ++c) info.colorComponents[c] = int16_t(ToByte(rgb[c]));
  if (fr->colorServices(&info) != noErr) return kErrSystem;
  for (int c = 0; c < 4; ++c) cmyk[c] = float(255 - info.colorComponents[c]) / 255.0f;
  return kOk;
}

// buf is emptied first, so any failure leaves an empty string, and every handle callback used must
// be present. The title is cut to capacity - 1 bytes and terminated, so 10 bytes into a capacity
// of 8 copy 7. The handle is unlocked and disposed after the copy.
int HostDocumentTitle(char* buf, size_t capacity) {
  FilterRecord* fr = gModule.filterRecord;
  if (!buf || capacity == 0) return kErrParam;
  buf[0] = 0;
  if (!fr || !fr->propertyProcs || !fr->propertyProcs->getPropertyProc || !fr->handleProcs ||
      !fr->handleProcs->getSizeProc || !fr->handleProcs->lockProc || !fr->handleProcs->unlockProc ||
      !fr->handleProcs->disposeProc)
    return kErrUnsupported;
  Handle title = nullptr;
  intptr_t simple = 0;
  if (fr->propertyProcs->getPropertyProc(kPhotoshopSignature, propTitle, 0, &simple, &title) != noErr)
    return kErrSystem;
  if (!title) return kErrMemory;
  const int32_t size = fr->handleProcs->getSizeProc(title);
  const char* text = fr->handleProcs->lockProc(title, 0);
  const size_t n = text && size > 0 ? std::min<size_t>(size_t(size), capacity - 1) : 0;
  if (n) std::memcpy(buf, text, n);
  buf[n] = 0;
  fr->handleProcs->unlockProc(title);
  fr->handleProcs->disposeProc(title);
  return kOk;
}

int HostCheckCallbacks() {
  FilterRecord* fr = gModule.filterRecord;
  // A missing advanceState is reported before a missing displayPixels; with both present, nothing
  // is shown.
  const char* version = !fr->advanceState ? "3.0" : !fr->displayPixels ? "2.5.2" : nullptr;
  if (!version) return kOk;
  // The string's "^1" takes the version; "^0" and "^2" have nothing to say here.
  char pattern[512], text[600];
  // Without a UI, the bare pattern "^1" leaves only the version in the message.
  FillCaretText(text, sizeof text,
                gModule.ui ? Ui_ResToCString(gModule.ui, kStrHostVersionNeeded, pattern, sizeof pattern) : "^1",
                {"", version, ""});
  SysMessageBox(gModule.ui ? gModule.ui->parent : nullptr, text, nullptr, SysMbOk | SysMbIconWarning);
  return kErrUnsupported;
}

void HostNotice(int32_t code, const char* detail) { ValloNoticeToHost(gModule.basic, code, detail); }
