// What the editing dialog needs of the plug-in around it, in the dialog's
// own terms: where the shown image and the rendered preview are, how the
// preview reaches the screen, the host's colour services and whether the
// host gave up. The plug-in fills it from the host's record; the dialog
// never sees that record, so it can be driven by a test or a benchmark
// with plain buffers.
#pragma once

#include <cstdint>

#include "filter/editor/tintbay_pars.h"

// The shown image (the reduced whole image or a 1:1 region: three
// interleaved samples of channelDepth bytes a pixel) and the buffer the
// preview is rendered into (8-bit RGB, three bytes a pixel). Null buffers
// when the plug-in holds none.
struct EditPixels {
  void* in;
  int32_t inRowBytes;
  void* out;
  int32_t outRowBytes;
};

struct EditDialogHost {
  // Where the buffers are now: a request of the plug-in may move them.
  EditPixels (*pixels)();
  int32_t filterWidth, filterHeight;  // the filter rectangle's size; 0 when unknown
  // Shows the rendered preview (pars->shownWidth x shownHeight in the output
  // buffer) whose top left lies at img's on the dialog's surface, band by
  // band (bands are surface rectangles inside img). May be null.
  void (*display)(TintbayPars* pars, UiWindow dialog, const UiRect& img, const UiRect* bands, int count);
  // True when the host answered a request with cancel or out of memory:
  // the dialog ends. May be null.
  bool (*hostEnded)();
  PrefsRecord* prefs;
  const char* prefsPath;
  const char* helpFile;  // help text for the help window
  int (*readReduced)(TintbayPars* pars);  // the reduced whole image
  int (*zoomIn)(TintbayPars* pars, int centreV, int centreH);  // filter-relative centre
  int (*zoomOut)(TintbayPars* pars);
  // The host's colour picker: rgb (0..1) in as the proposal, out as the
  // choice; a status when there is none or the user declined.
  int (*pickColour)(float rgb[3]);
  // The host's colour conversion for the readout's CMYK values; may be null.
  int (*rgbToCmyk)(const float rgb[3], float cmyk[4]);
  // Told of each file an OK action other than filtering wrote; may be null.
  void (*fileWritten)(const char* path);
};
