// Reading and writing the host's image in strips through advanceState, the
// 16-bit range conversions, the host's colour picker, colour conversion and
// document title, and notices to a host that takes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/editor/tintbay_pars.h"
#include "platform/pluginapi/pluginapi.h"

// Rows a strip must start above the requested row so that rows the row
// stages still hold back can be put into the new output strip.
int HostStripMargin(bool sharpenOn, bool noiseOn, int noiseRadius1, int noiseRadius2);

// State of one filtering pass over the host's strips.
struct StripReader {
  int bytesPerSample;  // 1 or 2; 0 outside a pass
  int width, height;
  int inPlanes, outPlanes;
  int margin;
  void* staging[3];  // where the transformed row is staged for HostPutRow
  int rowCounter;
};

int HostBeginPass(StripReader* rd, int margin);
// Row r of the filter rectangle: its red, green and blue samples (stride
// `planes` samples) in ch[0..2], ch[3] null. The transformed row is to be
// staged through rd->staging before HostPutRow.
int HostGetRow(StripReader* rd, int r, void* ch[4]);
int HostPutRow(const StripReader* rd, int r);
// The same from a staging row of the caller's (one per thread).
int HostPutRowFrom(const StripReader* rd, int r, const void* staging);
// Rows [*first, *end) of the filter rectangle are in the current strip.
void HostStripRows(const StripReader* rd, int* first, int* end);
// Row r of the current input strip (pixels of rd->inPlanes samples).
const void* HostStripRow(const StripReader* rd, int r);
// Copies the extra planes (alpha) of row r from the input strip to the output strip.
void HostCopyExtraPlanes(const StripReader* rd, int r);
void HostEndPass(StripReader* rd);

// Host range 0..32768 to the engine's 0..65534, and back (0..65535 to 0..32767).
void Photoshop16ToReal16(uint16_t* samples, size_t pixels, int planes);
inline uint16_t Real16ToPhotoshop16(uint16_t v) { return uint16_t(v >> 1); }

int HostCSPickColor(float rgb[3]);
int HostRgbToCmyk(const float rgb[3], float cmyk[4]);
int HostDocumentTitle(char* buf, size_t capacity);
// Both advanceState and displayPixels present; else the warning is shown and kErrUnsupported.
int HostCheckCallbacks();
// Tells a host that offers the notice suite what the user should hear of
// although the call goes on (code kValloNotice*); other hosts hear nothing.
void HostNotice(int32_t code, const char* detail);
