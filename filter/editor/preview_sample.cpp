/*
 * Averages a square of pixels in the preview's input buffer around a point, then runs that mean
 * through the edit chain three times so the readout can pick its before and after colours.
 * PreviewShownImage gives a shared view of the buffer as three interleaved planes, and
 * PreviewSamplePoint reads through it. The square's half-size comes from pars->sampleSize, clamped
 * to 0..2 here just as the mark drawing clamps it. PreviewMarkSampledRegion is separate: it fills
 * a one-bit mask of the preview and raises showSampleMask.
 */
#include "filter/editor/preview_sample.h"

#include <algorithm>
#include <cstring>

#include "filter/editor/edit_state.h"
#include "filter/resources/string_ids.h"

namespace {

// A centre at least `size` pixels from both ends of [0, extent) where the
// extent allows; an image narrower than the square centres it.
int HeldInside(int at, int size, int extent) {
  // Example: extent 5 and size 2 give low 2 and high 2, so any centre becomes 2. With extent 3,
  // high is 0, below low 2, so the centre is (3 - 1) / 2 = 1 and the loops below clip the square.
  const int low = size, high = extent - 1 - size;
  if (high < low) return std::max(0, (extent - 1) / 2);
  return std::clamp(at, low, high);
}

}  // namespace

bool PreviewShownImage(const TintbayPars* pars, const EditPixels& pixels, ToolImage* image) {
  if (!pars->previewValid || !pixels.in || pars->shownWidth <= 0 || pars->shownHeight <= 0)
    return false;
  // Any depth other than 2 is read as 1 byte per channel.
  const int bytes = pars->channelDepth == 2 ? 2 : 1;
  auto* base = static_cast<uint8_t*>(pixels.in);
  image->width = pars->shownWidth;
  image->height = pars->shownHeight;
  image->depth = 8 * bytes;
  // Interleaved RGB: plane c starts c channels into the pixel and steps 3 channels per pixel and
  // inRowBytes per row.
  for (int c = 0; c < 3; ++c)
    image->plane[c] = ToolImagePlane{base + c * bytes, 3 * bytes, pixels.inRowBytes};
  return true;
}

int PreviewSamplePoint(TintbayPars* pars, const EditPixels& pixels, int v, int h, PointSample* out) {
  ToolImage image;
  if (!out || !PreviewShownImage(pars, pixels, &image)) return kErrParam;
  const int size = std::clamp(int(pars->sampleSize), 0, 2);
  const int cv = HeldInside(v, size, image.height), ch = HeldInside(h, size, image.width);
  double sum[3] = {0, 0, 0};
  int count = 0;
  // The shown size is positive and the centre lies inside it, so count is at least 1 and the
  // division below never sees zero.
  for (int y = std::max(0, cv - size); y <= std::min(image.height - 1, cv + size); ++y)
    for (int x = std::max(0, ch - size); x <= std::min(image.width - 1, ch + size); ++x) {
      for (int c = 0; c < 3; ++c) {
        const uint8_t* p = static_cast<const uint8_t*>(image.plane[c].base) +
                           size_t(y) * image.plane[c].rowStep + size_t(x) * image.plane[c].colStep;
        uint16_t value = *p;
        // A 16-bit value is read in native byte order and replaces the single byte read above.
        if (image.depth == 16) std::memcpy(&value, p, 2);
        sum[c] += value;
      }
      ++count;
    }
  const double scale = image.depth == 16 ? 65535.0 : 255.0;
  for (int c = 0; c < 3; ++c) out->mean[c] = float(sum[c] / count / scale);
  const int tool = pars->currentTool;
  EditPars* ep = &pars->editPars;
  // The three corrections run in order and the first failure skips the rest; the reported status
  // is what the caller gets.
  int status = ApplyCorrection(ep, EditAheadMask(tool), out->mean, out->ahead);
  if (!status) status = ApplyCorrection(ep, kGroupAll, out->mean, out->all);
  if (!status) status = ApplyCorrection(ep, EditUpToMask(tool), out->mean, out->upTo);
  if (status) {
    char subject[256];
    UiState* state = Ui_Report_State();
    return Ui_Report_Error(
        status, state ? Ui_ResToCString(state, kStrSubjectEditingColour, subject, sizeof subject) : nullptr, nullptr);
  }
  // beforeIsOriginal picks the raw mean over the groups ahead of the tool; afterIsAll picks every
  // group over those up to the tool.
  std::memcpy(out->before, pars->beforeIsOriginal ? out->mean : out->ahead, sizeof out->before);
  std::memcpy(out->after, pars->afterIsAll ? out->all : out->upTo, sizeof out->after);
  return kOk;
}

// Example: (0.2, 0.7, 0.4) reads 0.7.
float SampleLightness(const float rgb[3]) { return std::max({rgb[0], rgb[1], rgb[2]}); }

void PreviewMarkSampledRegion(TintbayPars* pars, const SampleRegion& region) {
  auto* bits = static_cast<uint8_t*>(pars->sampleMaskBits);
  if (!bits || !pars->showSampleArea || pars->zoomedIn || pars->previewWidth <= 0) return;
  // One bit per preview pixel, rows rounded up to whole bytes: a width of 10 gives 2 bytes, and x
  // = 9 sets mask 0x40 in byte 1.
  const int rowBytes = (pars->previewWidth + 7) / 8;
  // The whole mask is cleared first, so only the latest region is marked.
  std::memset(bits, 0, size_t(rowBytes) * size_t(pars->previewHeight));
  // The region is clipped to the preview, and the test runs only inside its bounding box.
  const int bottom = std::min(int(region.bottom), int(pars->previewHeight) - 1);
  const int right = std::min(int(region.right), int(pars->previewWidth) - 1);
  for (int y = std::max(0, int(region.top)); y <= bottom; ++y)
    for (int x = std::max(0, int(region.left)); x <= right; ++x)
      if (SampleRegionTest(&region, x, y)) bits[size_t(y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
  pars->showSampleMask = 1;
}
