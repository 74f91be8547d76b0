// Reading the whole filter rectangle reduced to the preview size: the host
// samples it, the reduction fits it, and an 8-bit copy is kept for analysis.
#pragma once

#include "filter/editor/tintbay_pars.h"

// forDialog also prepares the pixel map for displayPixels and the sample
// mask. Leaves the reduced image in the host's input buffer.
int ReadReducedImage(TintbayPars* pars, bool forDialog);
// Whether a preview of w x h shows the filter rectangle reduced (so a 1:1
// view exists).
bool PreviewCanZoom(const Rect& filter, int w, int h);

// advanceState with the request in the filter record; a failure is reported,
// leaves the host's code as the result and gives kErrSystem.
int PreviewAdvance();

// The 1:1 view: the preview-sized region of the filter rectangle centred on
// (centreV, centreH), relative to the filter rectangle and limited to it.
int PreviewZoomIn(TintbayPars* pars, int centreV, int centreH);
// Back to the reduced image: re-read at 16 bits, restored from the analysis
// copy at 8 bits.
int PreviewZoomOut(TintbayPars* pars);
