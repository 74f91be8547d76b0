// Steps of the start that belong to other parts of the module: the editing
// dialog and automatic correction on the reduced image.
#pragma once

#include "filter/plugin/tintbay_pars.h"
#include "filter/settings/settings.h"

// Runs the editing dialog; the item that ended it (1 OK, 2 Cancel).
int RunEditDialog(TintbayPars* pars);
// Automatic correction of the working parameters from the reduced image
// held in pars->image2.
int RunKeenColorOnReducedImage(TintbayPars* pars, const PrefsRecord& prefs);
