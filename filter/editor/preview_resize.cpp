// The preview after the window changed size: the reduced image is asked of
// the host again at the preview item's new size, so a larger window shows
// more of the image rather than more background. A 1:1 view stays on the
// part of the image it showed; colour samples stay on their pixels.
#include <algorithm>

#include "filter/editor/preview.h"
#include "filter/editor/samples_readout.h"

namespace {

// Sample positions are in pixels of the shown image: on the reduced image
// they scale with it, on a 1:1 view they stay.
void ScaleSamples(TintbayPars* pars, int oldW, int oldH) {
  if (oldW <= 0 || oldH <= 0 || pars->reducedWidth <= 0 || pars->reducedHeight <= 0) return;
  for (auto& s : pars->samples) {
    if (s[0] < 0) continue;
    s[0] = int32_t((int64_t(s[0]) * pars->reducedHeight + oldH / 2) / oldH);
    s[1] = int32_t((int64_t(s[1]) * pars->reducedWidth + oldW / 2) / oldW);
  }
}

}  // namespace

int PreviewFollowSize(EditRun* run) {
  TintbayPars* pars = run->pars;
  const int oldW = pars->previewWidth, oldH = pars->previewHeight;
  EditPreviewSizeFromItem(run);
  if (pars->previewWidth == oldW && pars->previewHeight == oldH) return kOk;
  if (!pars->imageLoaded || !run->host->readReduced) return kOk;
  const bool zoomed = pars->zoomedIn != 0;
  const int centreV = pars->zoomCentreV, centreH = pars->zoomCentreH;
  const int reducedW = pars->reducedWidth, reducedH = pars->reducedHeight;
  Ui_Cursor_Set(run->state, 1);
  int status = PreviewLoad(run);
  if (status == kOk && pars->previewValid) {
    if (!zoomed) ScaleSamples(pars, reducedW, reducedH);
    if (zoomed && pars->canZoom && run->host->zoomIn) status = run->host->zoomIn(pars, centreV, centreH);
  }
  Ui_Cursor_Set(run->state, 0);
  if (PreviewHostEnded(run)) return status;
  SamplesKeepInside(pars);
  PreviewRedraw(run);
  Ui_Item_Invalidate(run->dialog, kItemReadout);
  return status;
}
