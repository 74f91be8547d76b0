// The editing dialog (resource 1000): the preview on the left, the tool tabs
// and panels on the right, the buttons that load, reset, undo and compute
// settings, and the OK actions.
#pragma once

#include "filter/editor/tintbay_pars.h"

// What the dialog needs of the plug-in around it. The preview images live in
// the host's buffers; the plug-in fetches them.
struct EditDialogHost {
  FilterRecord* record;  // inData/outData of the shown view, displayPixels
  PrefsRecord* prefs;
  const char* prefsPath;
  const char* helpFile;         // help text for the help window
  const int16_t* hostResult;    // the host's code after a failed request
  int (*readReduced)(TintbayPars* pars);  // the reduced whole image
  int (*zoomIn)(TintbayPars* pars, int centreV, int centreH);  // filter-relative centre
  int (*zoomOut)(TintbayPars* pars);
  // The host's colour picker: rgb (0..1) in as the proposal, out as the
  // choice; a status when there is none or the user declined.
  int (*pickColour)(float rgb[3]);
  // The host's colour conversion for the readout's CMYK values; may be null.
  int (*rgbToCmyk)(const float rgb[3], float cmyk[4]);
};

// Runs the dialog; *item is 1 (OK) or 2 (Cancel). A status when the dialog
// could not run.
int EditDialogRun(UiState* state, TintbayPars* pars, const EditDialogHost* host, int* item);

// Sizes the dialog to the requested screen rectangle within the work area,
// never below its size at open nor beyond the largest preview, and moves
// the items with it (the preview grows). Used at initialisation only.
int EditImageResizeProc(UiWindow dialog, const UiRect* requested);

// Measures the preview area before any dialog is shown: the dialog is
// created, its preview item read (inset by 1) as the smallest preview and,
// with largeWindow, read again after sizing the dialog to the work area as
// the largest; it is closed before it appears. kErrSystem when it cannot be measured.
int EditDialogMeasurePreview(UiState* state, bool largeWindow, UiRect* minRect, UiRect* maxRect);
