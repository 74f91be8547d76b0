// The editing dialog as a step of the start.
#pragma once

#include "filter/editor/tintbay_pars.h"

// Runs the editing dialog; the item that ended it (1 OK, 2 Cancel).
// helpFile holds the help text; hostResult is set when the host ended the
// run (cancelled, out of memory).
int RunEditDialog(TintbayPars* pars, const char* helpFile, int16_t* hostResult);
