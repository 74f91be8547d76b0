// Steps of the start that belong to other parts of the module: the editing
// dialog and automatic correction on the reduced image.
#pragma once

#include "filter/editor/tintbay_pars.h"
#include "filter/settings/settings.h"

// Runs the editing dialog; the item that ended it (1 OK, 2 Cancel).
// helpFile holds the help text; hostResult is set when the host ended the
// run (cancelled, out of memory).
int RunEditDialog(TintbayPars* pars, const char* helpFile, int16_t* hostResult);
// Automatic correction of the working parameters from the reduced image
// held in pars->image2.
int RunKeenColorOnReducedImage(TintbayPars* pars, const PrefsRecord& prefs);
