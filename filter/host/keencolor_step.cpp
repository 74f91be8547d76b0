// Automatic correction on the reduced image, for the unattended start.
#include "filter/host/start_steps.h"
#include "filter/ui/ui.h"

int RunKeenColorOnReducedImage(TintbayPars*, const PrefsRecord&) { return kUiErrUnsupported; }
