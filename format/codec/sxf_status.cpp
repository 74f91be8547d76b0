// Status texts of the SXF codec and the small lookup tables shared by the
// reader and the writer (channels and depth per colour code and pixel type).
#include "format/codec/sxf.h"

namespace {

// Pairs a status code with its text. kTexts is searched in order, so if a code appears twice, its
// first entry wins.
struct StatusText {
  int code;
  const char* text;
};

constexpr StatusText kTexts[] = {
    {kSxfOk, "No error"},
    {kSxfInternalError, "Internal error"},
    {kSxfLevelTooHigh, "Level too high"},
    {kSxfInvalidImageSize, "Invalid image size"},
    {kSxfInvalidSourceFormat, "Invalid source format"},
    {kSxfInvalidColorspace, "Invalid colorspace"},
    {kSxfInvalidResultPointer, "Invalid result pointer"},
    {kSxfResultTooSmall, "Result size too small"},
    {kSxfInvalidDataPointer, "Invalid data pointer passed"},
    {kSxfHeaderDamaged, "文件头损坏"},
    {kSxfInvalidScale, "无效的缩放比例删除"},
    {kSxfInvalidScanMode, "无效的扫描模式"},
    {kSxfInvalidCodingParams, "无效的编码参数"},
    {kSxfFlushFailed, "缓冲到文件时出错"},
    {kSxfFillFailed, "提取数据时出错"},
    {kSxfSeekFailed, "在文件或内存中搜索数据时出错"},
    {kSxfWrongVersion, "错误的 SXF 文件版本"},
    {kSxfIllegalEndOfFile, "非法的文件结尾"},
    {kSxfWrongKey, "抱歉, 密匙不正确."},
    {kSxfFileDamaged, "SXF 文件已经损坏"},
    {kSxfSourceOutOfRange, "Source data out of range"},
    {kSxfWrongInterface, "Wrong Library interface"},
};

}  // namespace

// Positive codes get their own text without searching the table. Zero and negative codes are
// looked up, and a code not in the table gets the fallback text.
const char* SxfErrorText(int code) {
  if (code > 0) return "非法的错误编码";
  for (const StatusText& t : kTexts) {
    if (t.code == code) return t.text;
  }
  return "No error description available";
}

// A return of 0 marks an unknown pixel type, so callers can treat 0 as invalid.
int SxfPixelTypeChannels(int pixelType) {
  switch (pixelType) {
    case kSxfGrey8: case kSxfGrey16: return 1;
    case kSxfRgb8: case kSxfLab8: case kSxfRgb16: case kSxfLab16: return 3;
    case kSxfCmyk8: case kSxfCmyk16: return 4;
    default: return 0;
  }
}

int SxfPixelTypeBytes(int pixelType) {
  switch (pixelType) {
    case kSxfGrey8: case kSxfRgb8: case kSxfLab8: case kSxfCmyk8: return 1;
    case kSxfGrey16: case kSxfRgb16: case kSxfLab16: case kSxfCmyk16: return 2;
    default: return 0;
  }
}

// An unlisted colour code gives 0 channels, and SxfColourCodeDepth relies on that 0.
int SxfColourCodeChannels(int colourCode) {
  switch (colourCode) {
    case 1: case 17: case 22: return 1;
    case 2: case 4: case 6: case 8: case 18: case 19: case 20: return 3;
    case 5: case 7: case 21: return 4;
    default: return 0;
  }
}

// Known codes of 17 and above are 16-bit, lower ones 8-bit. For example, code 19 gives 3 channels
// at depth 16, and code 3 gives 0 channels and so depth 0.
int SxfColourCodeDepth(int colourCode) {
  if (SxfColourCodeChannels(colourCode) == 0) return 0;
  return colourCode >= 17 ? 16 : 8;
}

// Checks for null first and then the interface number, so a mismatched workspace is left
// untouched. All five buffer sizes are cleared before the state slot is set, so that slot keeps
// kSxfHeaderBufferSize.
int16_t SxfInitWorkspace(SxfWorkspace* workspace) {
  if (workspace == nullptr) return kSxfInternalError;
  if (workspace->interfaceNumber != kSxfInterfaceNumber) return kSxfWrongInterface;
  for (int i = 0; i < 5; ++i) workspace->bufferSize[i] = 0;
  workspace->bufferSize[kSxfBufferState] = kSxfHeaderBufferSize;
  return kSxfOk;
}

// Piecewise linear in q, with breaks at 512 and 900. For k = 8 (half 4): q = 0 gives 3, q = 512
// gives 8, q = 900 gives 16 and q = 1024 gives 24.
int32_t SxfPassesForQuality(int32_t q, int32_t k) {
  int32_t half = k / 2;
  if (q <= 512) return half + q * (k - half + 1) / 512 - 1;
  if (q <= 900) return k + k * (q - 512) / 388;
  return 2 * k + k * (q - 900) / 124;
}

// Inverts SxfPassesForQuality piece by piece, but integer division makes round trips inexact. With
// k = 8, p = 8 gives 512 and p = 16 gives 900, yet q = 1 gives p = 3, which maps back to 0.
int32_t SxfQualityForPasses(int32_t p, int32_t k) {
  if (k <= 0) return 1024;
  int32_t half = k / 2;
  if (p < half - 1) return 0;
  if (p <= k) return ((p - half + 1) * 512) / (k - half + 1);
  if (p > 2 * k) return (p - 2 * k) * 124 / k + 900;
  return (p - k) * 388 / k + 512;
}
