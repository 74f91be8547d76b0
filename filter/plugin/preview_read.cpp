// Preview acquisition: the reduced read. The host delivers the filter
// rectangle sampled at step s = f0 / 2 (so at most a quarter of the pixels
// the reduction factor alone would give), and the tent-filter reduction
// brings it to the preview size in place.
#include "filter/plugin/preview_read.h"

#include <algorithm>
#include <cstring>

#include "filter/base/guarded_alloc.h"
#include "filter/plugin/host_access.h"
#include "filter/plugin/module_state.h"
#include "filter/resample/resample.h"
#include "filter/resources/string_ids.h"

namespace {

// Ceiling of a / b for positive a and b, e.g. CeilDiv(1000, 300) = 4.
int CeilDiv(int a, int b) { return (a + b - 1) / b; }

}  // namespace

bool PreviewCanZoom(const Rect& filter, int w, int h) {
  const int fw = filter.right - filter.left, fh = filter.bottom - filter.top;
  if (fw <= 0 || fh <= 0 || w <= 0 || h <= 0) return false;
  // A 1:1 view exists only when the reduction factor exceeds 1 in some direction; an empty
  // rectangle or preview gives false.
  return std::max(CeilDiv(fw, w), CeilDiv(fh, h)) > 1;
}

int PreviewAdvance() {
  // Sends whatever request is currently in the filter record; a failure leaves the host's own code
  // as the call's result.
  const OSErr err = gModule.filterRecord->advanceState();
  if (err == noErr) return kOk;
  SetResult(err);
  char subject[256];
  Ui_Report_Error(kErrSystem, Ui_ResToCString(gModule.ui, kStrAdvancingState, subject, sizeof subject), nullptr);
  return kErrSystem;
}

int ReadReducedImage(TintbayPars* pars, bool forDialog) {
  FilterRecord* fr = gModule.filterRecord;
  const Rect filter = fr->filterRect;
  const int fw = filter.right - filter.left, fh = filter.bottom - filter.top;
  if (fw <= 0 || fh <= 0 || pars->previewWidth <= 0 || pars->previewHeight <= 0) return kErrParam;
  // f0 is the smallest whole factor that fits both sides: a 3000 x 2000 rectangle in a 640 x 480
  // preview gives max(5, 5) = 5.
  const int f0 = std::max(CeilDiv(fw, pars->previewWidth), CeilDiv(fh, pars->previewHeight));
  pars->filterWidth = fw;
  pars->filterHeight = fh;
  pars->viewWidth = std::min(fw, int(pars->previewWidth));
  pars->viewHeight = std::min(fh, int(pars->previewHeight));
  // The dialog reads again when its window changes size: a 1:1 view exists
  // only while this preview shows the image reduced.
  pars->canZoom = f0 > 1 ? 1 : 0;
  const int bytes = fr->depth == 16 ? 2 : 1;
  pars->channelDepth = bytes;

  // The first advanceState asks for no pixels; only the second one below carries the sampled
  // request.
  fr->inRect = fr->maskRect = Rect{0, 0, 0, 0};
  int status = PreviewAdvance();
  if (status) return status;
  // With f0 = 5 the step is s = 2, so the 3000 x 2000 rectangle arrives as 1500 x 1000 and the
  // tent filter does the rest; f0 of 2 or 3 gives s = 1, the full image.
  const int s = f0 > 1 ? f0 / 2 : 1;
  // With inputRate s the requested rectangle is in sampled coordinates, so each edge is divided by
  // s.
  fr->inRect = Rect{int16_t(filter.top / s), int16_t(filter.left / s), int16_t(filter.bottom / s),
                    int16_t(filter.right / s)};
  fr->outRect = fr->inRect;
  fr->inLoPlane = fr->outLoPlane = 0;
  // Planes 0 to 2 only, so three interleaved samples per pixel and no alpha.
  fr->inHiPlane = fr->outHiPlane = 2;
  // inputRate is 16.16 fixed point, so s shifted left by 16 is the whole number s.
  fr->inputRate = Fixed(s) << 16;
  fr->inputPadding = fr->outputPadding = 255;
  status = PreviewAdvance();
  if (status) return status;

  int width = fr->inRect.right - fr->inRect.left, height = fr->inRect.bottom - fr->inRect.top;
  const int rowSamples = fr->inRowBytes / bytes;
  // At f0 = 1 the image already fits and is used as delivered.
  if (f0 > 1) {
    auto* base = static_cast<uint8_t*>(fr->inData);
    // Each channel pointer is one sample further into the same interleaved buffer; dst is a copy
    // of src, so the reduction writes into the buffer it reads.
    IPImage src{3, 3, bytes, width, height, 3, rowSamples, {base, base + bytes, base + 2 * bytes, nullptr}};
    IPImage dst = src;
    dst.width = pars->previewWidth;
    dst.height = pars->previewHeight;
    // width and height come back as the size the reduction actually produced.
    status = IPScaleImageDown2(&src, &dst, &width, &height);
    if (status) return Ui_Report_Error(status, "IPScaleImageDown2", nullptr);
    fr->inRect = fr->outRect = Rect{filter.top, filter.left, int16_t(filter.top + height), int16_t(filter.left + width)};
  }
  // Rows may be longer than width * 3 samples, so each row start comes from inRowBytes.
  if (bytes == 2)
    for (int y = 0; y < height; ++y)
      Photoshop16ToReal16(reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(fr->inData) + size_t(y) * fr->inRowBytes),
                          size_t(width), 3);
  pars->reducedWidth = width;
  pars->reducedHeight = height;

  // The previous copy is freed unless it is the host's buffer itself.
  if (pars->image2 && pars->image2 != fr->inData) GuardedFree(pars->image2);
  // The analysis copy is always 8 bits per sample and packed, with width * 3 bytes per row.
  auto* copy = static_cast<uint8_t*>(GuardedAlloc(size_t(width) * 3 * size_t(height)));
  pars->image2 = copy;
  if (!copy) return Ui_Report_Error(kErrMemory, nullptr, nullptr);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(fr->inData) + size_t(y) * fr->inRowBytes;
    uint8_t* out = copy + size_t(y) * width * 3;
    if (bytes == 1) {
      std::memcpy(out, row, size_t(width) * 3);
    } else {
      const auto* row16 = reinterpret_cast<const uint16_t*>(row);
      // At 16 bits only the high byte of each engine-range sample is kept: 0xABCD becomes 0xAB.
      for (int i = 0; i < width * 3; ++i) out[i] = uint8_t(row16[i] >> 8);
    }
  }
  if (forDialog) {
    // The pixel map and the sample mask come with the editing dialog.
    if (!pars->previewImage) pars->previewImage = GuardedAlloc(sizeof(PSPixelMap));
    // Sized anew each time: the preview size follows the dialog's window.
    const size_t maskBytes = size_t((pars->previewWidth + 7) / 8) * size_t(pars->previewHeight);
    pars->sampleMaskBits = GuardedFree(pars->sampleMaskBits);
    pars->sampleMaskBits = GuardedAlloc(maskBytes);
    // On failure all three buffers are freed together, so none is left half prepared.
    if (!pars->previewImage || !pars->sampleMaskBits) {
      pars->image2 = GuardedFree(pars->image2);
      pars->previewImage = GuardedFree(pars->previewImage);
      pars->sampleMaskBits = GuardedFree(pars->sampleMaskBits);
      return Ui_Report_Error(kErrMemory, nullptr, nullptr);
    }
    // The mask starts with no pixel marked.
    std::memset(pars->sampleMaskBits, 0, maskBytes);
  }
  return kOk;
}
