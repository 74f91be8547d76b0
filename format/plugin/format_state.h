// The SXF format module's state block and the steps that work on it. The
// block lives in the host's data word between selectors, so options chosen
// for one save become the defaults of the next and a read leaves defaults
// for a later save.
#pragma once

#include <cstdint>

#include "format/codec/sxf.h"
#include "platform/pluginapi/pluginapi.h"

namespace sorrpsf {

constexpr int32_t kBandRows = 32;
constexpr uint32_t kIoBufferSize = 4096;
constexpr uint32_t kStripeTableEntries = 1024;

// Results the module reports itself (message step) instead of a host code.
enum : int16_t {
  kReportScriptParams = 101,
  kReportColourSpace = 103,
  kReportCancelled = 200,
};

// Colour transform of 8-bit RGB: A (the stored default), B, or the one that
// codes a sample of the image smaller (lossless coding; with it the
// raw-plane count).
enum : int16_t { kColourTransformA = 0, kColourTransformB = 1, kColourTransformAuto = 2 };

// Rate modes of the options.
enum : int16_t { kRateNone = 0, kRateRatio = 1, kRateFileSize = 2, kRateQuality = 3 };

struct FormatState {
  FormatRecord* record;
  int16_t result;
  BufferID bandBufferId;
  uint8_t* band;
  SxfImage image;
  SxfHeader header;
  SxfKeyBlock key;
  SxfDecodeState decode;
  SxfWorkspace workspace;
  SxfCodingParams coding;
  int32_t lossless;
  int32_t embedded;
  int16_t rateMode;
  int32_t rateValue;
  double qualityPercent;
  uint32_t bytesRead;
  int32_t embeddedImpossible;
  int32_t optionsPrepared;
  int32_t keyEnabled;
  char keyText[36];  // at most kSxfMaxKeyText characters
  int32_t freeQuality;
  int16_t regionChannel;
  int16_t colourTransform;
  SxfRegionList regions;
  uint8_t* headerBuffer;
  // Not in the stored options: what one read or write needs on the side.
  uint32_t* stripeLengths;
  uint8_t* outBuffer;
  int32_t rowsPerBand;
  int32_t bytesPerPixel;
  int16_t lastPlane;
  int32_t fileError;  // first platform file error of this step (-19 / -20)
  FormatState* nextBlock;  // every block this copy of the module handed out
};

// Entry helpers shared by the steps.
int16_t CheckHostFacilities(FormatState& s);
void ReportResult(FormatState& s);
// Tells a host that offers the notice suite what the user should hear of
// although the step succeeds (code kValloNotice*); other hosts hear nothing.
void NoticeToHost(FormatState& s, int32_t code, const char* detail);

// Codec workspace buffers 1..4 (or 0..4) allocated / freed in the module's own heap.
int16_t AllocateCodecBuffers(FormatState& s, int first);
void FreeCodecBuffers(FormatState& s);
void FreeHostBand(FormatState& s);

// File access on the host's data fork, at most 65535 bytes per platform call.
int32_t FileFill(void* context, uint8_t* buffer, int32_t maxBytes);
int32_t FileFlush(void* context, const uint8_t* data, int32_t count);
int32_t FileSeek(void* context, int32_t distance);
int16_t FileSeekStart(FormatState& s);
int16_t FileRead(FormatState& s, uint8_t* buffer, int32_t count, int32_t* got);

// Read path.
int16_t ReadPrepare(FormatState& s);
int16_t ReadStart(FormatState& s);
int16_t ReadContinue(FormatState& s);
int16_t ReadFinish(FormatState& s);

// Write path.
int16_t OptionsPrepare(FormatState& s);
int16_t OptionsStart(FormatState& s);
int16_t EstimatePrepare(FormatState& s);
int16_t EstimateStart(FormatState& s);
int16_t WritePrepare(FormatState& s);
int16_t WriteStart(FormatState& s);
int16_t WriteFinish(FormatState& s);

// The colour code and raw-plane count of a lossless RGB 8-bit save with
// automatic choice, into s.coding: codes a sample of the image, pulled from
// the host band by band into the band buffer, with every candidate and keeps
// the smallest (A with the default raw planes when the host fails a band).
void ChooseLosslessCoding(FormatState& s);

// Budget and quality for the current options; U = uncompressed bytes.
void RateToBudget(int16_t rateMode, int32_t rateValue, double qualityPercent, int64_t uncompressed,
                  int32_t* budget, int16_t* quality);

// Scripting: reads the host's descriptor into the options. Returns 0, or
// kReportScriptParams, and sets *wantDialog when the dialog must run.
int16_t ReadScriptParams(FormatState& s, bool* wantDialog, bool* haveScript);
void WriteScriptParams(FormatState& s);

// Dialogs (false / result 200 when cancelled).
int16_t RunOptionsDialog(FormatState& s);
bool RunKeyPrompt(FormatState& s, int freePercent);
void RunAboutBox(void* platformData);
void ShowHelpText();

// Module strings in the user's language; `fallback` when the table lacks it.
const char* ModuleString(int id, const char* fallback, char* buf, size_t size);
void* HostWindow(const FormatRecord* record);

}  // namespace sorrpsf
