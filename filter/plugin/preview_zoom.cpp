// Preview acquisition for the 1:1 view: one preview-sized region of the
// filter rectangle at full resolution, and the way back to the reduced image.
#include <algorithm>
#include <cstring>

#include "filter/plugin/host_access.h"
#include "filter/plugin/module_state.h"
#include "filter/plugin/preview_read.h"

namespace {

// Brings the host's 16-bit rows in the input buffer to the engine's range, three samples per
// pixel, with each row start found from inRowBytes.
void ToReal16(const FilterRecord* fr, int width, int height) {
  for (int y = 0; y < height; ++y)
    Photoshop16ToReal16(reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(fr->inData) + size_t(y) * fr->inRowBytes),
                        size_t(width), 3);
}

}  // namespace

int PreviewZoomIn(TintbayPars* pars, int centreV, int centreH) {
  FilterRecord* fr = gModule.filterRecord;
  // Only a preview that shows the image reduced has a 1:1 view to switch to.
  if (!pars->canZoom || pars->viewWidth <= 0 || pars->viewHeight <= 0) return kErrParam;
  const Rect f = fr->filterRect;
  // The same two-step request as the reduced read: first an empty request, then the region at full
  // resolution.
  fr->inRect = fr->maskRect = Rect{0, 0, 0, 0};
  int status = PreviewAdvance();
  if (status) return status;
  // The view is centred on the point and pushed back inside the rectangle: with f.left 0, f.right
  // 3000, a view 640 wide and centreH 2900, left goes from 2580 to 2360. viewWidth is at most the
  // rectangle width, so the bounds never cross.
  const int left = std::clamp(f.left + centreH - pars->viewWidth / 2, int(f.left), f.right - pars->viewWidth);
  const int top = std::clamp(f.top + centreV - pars->viewHeight / 2, int(f.top), f.bottom - pars->viewHeight);
  fr->inRect = Rect{int16_t(top), int16_t(left), int16_t(top + pars->viewHeight), int16_t(left + pars->viewWidth)};
  fr->outRect = fr->inRect;
  fr->inLoPlane = fr->outLoPlane = 0;
  fr->inHiPlane = fr->outHiPlane = 2;
  // A rate of 1 in 16.16 fixed point: every pixel is delivered.
  fr->inputRate = Fixed(1) << 16;
  fr->inputPadding = fr->outputPadding = 255;
  status = PreviewAdvance();
  if (status) return status;
  if (pars->channelDepth == 2) ToReal16(fr, pars->viewWidth, pars->viewHeight);
  pars->shownWidth = pars->viewWidth;
  pars->shownHeight = pars->viewHeight;
  pars->zoomedIn = 1;
  // The stored centre is the one actually shown after clamping, relative to the filter rectangle;
  // in the example above it is 2360 + 320 = 2680.
  pars->zoomCentreH = left - f.left + pars->viewWidth / 2;
  pars->zoomCentreV = top - f.top + pars->viewHeight / 2;
  return kOk;
}

int PreviewZoomOut(TintbayPars* pars) {
  FilterRecord* fr = gModule.filterRecord;
  if (!pars->canZoom) return kErrParam;
  // At 8 bits the analysis copy holds the reduced image exactly, so the host is not asked again.
  if (pars->channelDepth == 2) {
    // The analysis copy holds only the high bytes: ask the host again.
    const int status = ReadReducedImage(pars, true);
    if (status) return status;
  } else {
    const auto* copy = static_cast<const uint8_t*>(pars->image2);
    for (int y = 0; y < pars->reducedHeight; ++y)
      std::memcpy(static_cast<uint8_t*>(fr->inData) + size_t(y) * fr->inRowBytes, copy + size_t(y) * pars->reducedWidth * 3,
                  size_t(pars->reducedWidth) * 3);
    const Rect f = fr->filterRect;
    // The rectangles are set back to the reduced size at the filter rectangle's corner, as
    // ReadReducedImage leaves them.
    fr->inRect = fr->outRect =
        Rect{f.top, f.left, int16_t(f.top + pars->reducedHeight), int16_t(f.left + pars->reducedWidth)};
  }
  pars->shownWidth = pars->reducedWidth;
  pars->shownHeight = pars->reducedHeight;
  pars->zoomedIn = 0;
  return kOk;
}
