// The filtering pass: the working parameters compiled into one transform and
// every row of the filter rectangle pushed through it.
#pragma once

#include "filter/editor/tintbay_pars.h"

int FilterImage(TintbayPars* pars);
