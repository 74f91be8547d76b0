// Automatic correction on the reduced image, for the unattended start: the
// 8-bit analysis copy is the image KeenColor looks at.
#include "filter/editor/edit_state.h"
#include "filter/plugin/start_steps.h"

int RunKeenColorOnReducedImage(TintbayPars* pars, const PrefsRecord& prefs) {
  return EditStateRecompute(pars, prefs, kGroupAll);
}
