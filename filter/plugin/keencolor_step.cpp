// Automatic correction on the reduced image, for the unattended start: the
// 8-bit analysis copy is the image KeenColor looks at.
#include "filter/keencolor/keencolor.h"
#include "filter/plugin/module_state.h"
#include "filter/plugin/start_steps.h"
#include "filter/resources/string_ids.h"

namespace {
constexpr int kHueTool = 3;
}  // namespace

int RunKeenColorOnReducedImage(TintbayPars* pars, const PrefsRecord& prefs) {
  if (!pars->image2 || pars->reducedWidth <= 0 || pars->reducedHeight <= 0) return kErrParam;
  auto* base = static_cast<uint8_t*>(pars->image2);
  const int32_t rowBytes = pars->reducedWidth * 3;
  KeenColorInput in{};
  in.image.width = pars->reducedWidth;
  in.image.height = pars->reducedHeight;
  in.image.depth = 8;
  for (int c = 0; c < 3; ++c) in.image.plane[c] = ToolImagePlane{base + c, 3, rowBytes};
  in.keenColorSet = uint32_t(prefs.keenColorSet);
  in.preferredSaturation = pars->preferredSaturation;
  in.level = pars->gridLevel;
  for (int c = 0; c < 3; ++c) in.neutralColour[c] = prefs.neutralColour[c];
  in.runHueStep = KeenColorHueStepDue(&pars->editPars, pars->currentTool == kHueTool) ? 1 : 0;
  KeenColorOutcome outcome{};
  const int status = KeenColorRun(&in, &pars->editPars, kGroupAll, &outcome);
  if (status) {
    char subject[256];
    Ui_Report_Error(status, Ui_ResToCString(gModule.ui, kStrComputingAuto, subject), nullptr);
    // Reported here, with its own context; the caller only refuses the run.
    return kErrCancel;
  }
  pars->pendingHue = outcome.huePending;
  return kOk;
}
