// The editing dialog's entry. The dialog itself is not part of the module
// yet: an interactive run ends as if the user had cancelled it.
#include "filter/plugin/start_steps.h"

int RunEditDialog(TintbayPars*) { return 2; }
