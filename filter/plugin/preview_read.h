// Reading the whole filter rectangle reduced to the preview size: the host
// samples it, the reduction fits it, and an 8-bit copy is kept for analysis.
#pragma once

#include "filter/plugin/tintbay_pars.h"

// forDialog also prepares the pixel map for displayPixels and the sample
// mask. Leaves the reduced image in the host's input buffer.
int ReadReducedImage(TintbayPars* pars, bool forDialog);
