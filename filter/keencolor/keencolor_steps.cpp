// KeenColor's first steps: whether the image is linear (gamma 1.0), neutral
// samples for the colour balance from the darkest and lightest near-neutral
// areas, and the black, grey and white points from the luma histogram.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "filter/keencolor/keencolor_internal.h"

namespace {

constexpr double kLinearMedianTarget = 0.184186519;

bool FractionValid(float f) { return InRange(f, 0.0f, 1.0f); }

// Luma histogram of the sampled pixels of an opened image.
int LumaHistogram(KcCorrectedImage& img, uint64_t h[256]) {
  // Cleared first; a row failure returns at once with the histogram partly filled.
  std::memset(h, 0, 256 * sizeof(uint64_t));
  const int32_t f = img.Full();
  for (int32_t k = 0; k < img.Rows(); ++k) {
    const uint16_t* rgb[3];
    if (const int status = img.Row(k, rgb)) return status;
    for (int32_t i = 0; i < img.Cols(); ++i)
      ++h[KcLuma8(KcTo8(rgb[0][i], f), KcTo8(rgb[1][i], f), KcTo8(rgb[2][i], f))];
  }
  return kOk;
}

// A candidate set of near-neutral pixels: the sum of their colours and the
// pixel with the smallest key.
struct PixelSet {
  // Running sum of the colours added, which OfferNeutral reads back as their mean.
  double sum[3] = {0, 0, 0};
  uint64_t count = 0;
  // Any real key is below this start, so the first Add sets the remembered pixel; equal keys keep
  // the earlier pixel.
  int32_t bestKey = 1 << 30;
  int32_t x = -1, y = -1;
  void Add(const float c[3], int32_t key, int32_t px, int32_t py) {
    for (int i = 0; i < 3; ++i) sum[i] += c[i];
    ++count;
    if (key < bestKey) bestKey = key, x = px, y = py;
  }
};

// Adds a neutral sample at the set's remembered pixel when its mean colour
// is close enough to grey. A sample that cannot be grown is left out.
int OfferNeutral(EditPars* editPars, const ToolImage* image, const PixelSet& set, float chromaLimit) {
  if (set.count == 0) return kOk;
  float mean[3], hcl[3];
  for (int i = 0; i < 3; ++i) mean[i] = float(set.sum[i] / double(set.count));
  CmRgbToHsx(mean, 1, hcl);
  // The negated comparison also refuses a non-finite chroma.
  if (!(hcl[1] < chromaLimit)) return kOk;
  const int status = AddNeutralSample(editPars, image, set.x, set.y, nullptr);
  // Only running out of memory stops the step.
  return status == kErrMemory ? status : kOk;
}

}  // namespace

int AutoLinear(EditPars* editPars, const ToolImage* image, int quality, float exponentLimit) {
  int status = KcCheck(editPars, image, quality, 0);
  // A NaN limit would make the comparison below false for every image.
  if (status == 0 && !std::isfinite(exponentLimit)) status = kErrParam;
  uint64_t h[256];
  if (status == 0) {
    KcCorrectedImage img;
    status = img.Open(editPars, image, quality, 0, 0);
    if (status == 0) status = LumaHistogram(img, h);
  }
  if (status == 0) {
    uint64_t total = 0;
    for (uint64_t v : h) total += v;
    uint64_t sum = 0;
    // m stops at the first bin where the running count reaches half the total: the median bin.
    int m = 0;
    while (m < 255 && (sum += h[m]) * 2 < total) ++m;
    // Kept to 1 to 254 so that neither logarithm is taken of 0 or of 1, which would give an
    // infinite or zero denominator.
    m = m < 1 ? 1 : (m > 254 ? 254 : m);
    // The exponent that takes the median m/255 to the target. For m = 128 it is about -1.692 /
    // -0.689 = 2.46, and the image counts as linear when that is at most exponentLimit.
    const double e = std::log(kLinearMedianTarget) / std::log(double(m) / 255.0);
    editPars->linear = e <= double(exponentLimit) ? 1 : 0;
  }
  CmScratchRelease();
  return status;
}

int AutoBalance(EditPars* editPars, const ToolImage* image, int quality, float darkFraction, float lightFraction,
                float chromaLimit, int gridIndex) {
  int status = KcCheck(editPars, image, quality, gridIndex);
  if (status == 0 && (!FractionValid(darkFraction) || !FractionValid(lightFraction) || !std::isfinite(chromaLimit)))
    status = kErrParam;
  if (status) return status;
  ResetPars(editPars, kGroupBalance);
  KcCorrectedImage img;
  // Rows are read through the transform of the kGroupLinear tools only.
  status = img.Open(editPars, image, quality, kGroupLinear, gridIndex);
  uint64_t dark[256] = {}, light[256] = {};
  const int32_t f = img.Full();
  for (int32_t k = 0; status == 0 && k < img.Rows(); ++k) {
    const uint16_t* rgb[3];
    if ((status = img.Row(k, rgb))) break;
    for (int32_t i = 0; i < img.Cols(); ++i) {
      const int32_t r = KcTo8(rgb[0][i], f), g = KcTo8(rgb[1][i], f), b = KcTo8(rgb[2][i], f);
      const int32_t mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
      // Dark candidates are keyed by their brightest channel, and light ones by how far their
      // darkest channel is from 255. A pixel with a channel at 0 is left out of the dark side, and
      // one with a channel at 255 out of the light side.
      if (mn > 0) ++dark[mx];
      if (mx < 255) ++light[255 - mn];
    }
  }
  PixelSet darkSet, lightSet;
  if (status == 0) {
    // Both cut-offs come from the low end of their histograms, because the light histogram already
    // counts down from 255.
    const int darkIndex = KcPercentileLow(dark, darkFraction);
    const int lightIndex = KcPercentileLow(light, lightFraction);
    for (int32_t k = 0; status == 0 && k < img.Rows(); ++k) {
      const uint16_t* rgb[3];
      if ((status = img.Row(k, rgb))) break;
      for (int32_t i = 0; i < img.Cols(); ++i) {
        const int32_t r = KcTo8(rgb[0][i], f), g = KcTo8(rgb[1][i], f), b = KcTo8(rgb[2][i], f);
        const int32_t mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
        const float c[3] = {float(rgb[0][i]) / float(f), float(rgb[1][i]) / float(f), float(rgb[2][i]) / float(f)};
        // In the second pass, each pixel at or under a cut-off joins that set. Its position is
        // given in full-image pixels, column times StepX and row times StepY, for
        // AddNeutralSample.
        if (mn > 0 && mx <= darkIndex) darkSet.Add(c, mx, i * img.StepX(), k * img.StepY());
        if (mx < 255 && 255 - mn <= lightIndex) lightSet.Add(c, 255 - mn, i * img.StepX(), k * img.StepY());
      }
    }
  }
  // The dark sample goes first, then the light one; a memory failure on the dark one skips the
  // light one.
  if (status == 0) status = OfferNeutral(editPars, image, darkSet, chromaLimit);
  if (status == 0) status = OfferNeutral(editPars, image, lightSet, chromaLimit);
  CmScratchRelease();
  return status;
}

int AutoPoints(EditPars* editPars, const ToolImage* image, int quality, float darkFraction, float lightFraction,
               uint32_t toolBits, int gridIndex) {
  int status = KcCheck(editPars, image, quality, gridIndex);
  if (status == 0 && (!FractionValid(darkFraction) || !FractionValid(lightFraction))) status = kErrParam;
  uint64_t h[256];
  if (status == 0) {
    KcCorrectedImage img;
    // Points are measured on the image as the kToolMaskBalance tools leave it.
    status = img.Open(editPars, image, quality, kToolMaskBalance, gridIndex);
    if (status == 0) status = LumaHistogram(img, h);
  }
  if (status == 0) {
    // bi is the bin count that reaches darkFraction from the bottom; wi is 255 minus the count
    // that reaches lightFraction from the top.
    const int bi = KcPercentileLow(h, darkFraction);
    const int wi = KcPercentileHigh(h, lightFraction);
    const double x1 = bi / 255.0, x2 = wi / 255.0;
    const double y1 = KcSmoothStep(x1), y2 = KcSmoothStep(x2);
    // Both ends in one bin give no line: the points stay where they are.
    if (y2 != y1) {
      // Black and white are where the straight line through (x1, y1) and (x2, y2) reaches 0 and 1.
      // A linear stretch from black to white therefore takes x1 to y1 and x2 to y2.
      const double black = x1 + (x2 - x1) * (0.0 - y1) / (y2 - y1);
      const double white = x1 + (x2 - x1) * (1.0 - y1) / (y2 - y1);
      if (toolBits & kGroupBlack) editPars->blackPoint = Clamp01(float(black));
      if (toolBits & kGroupWhite) editPars->whitePoint = Clamp01(float(white));
    }
    const double b = editPars->blackPoint, w = editPars->whitePoint;
    // The grey point needs a range between the points; with w at or below b it stays unchanged,
    // which also keeps w - b from being zero.
    if ((toolBits & kGroupGray) && w > b) {
      auto bin = [](double v) { return v < 0.0 ? 0 : (v * 255.0 >= 255.0 ? 255 : int(v * 255.0)); };
      const int k1 = bin(b), k2 = bin(w);
      uint64_t c = 0;
      for (int k = k1; k <= k2; ++k) c += h[k];
      // Half the count between the black and white bins, rounded. mi then ends just past the bin
      // where the running count from k1 reaches it.
      const uint64_t half = uint64_t(std::floor(0.5 + 0.5 * double(c)));
      uint64_t sum = 0;
      int mi = k1;
      while (mi < 256 && sum < half) sum += h[mi++];
      if (mi > 255) mi = 255;
      // Places that median within the black-to-white range and averages it with 0.5. With b = 0, w
      // = 1 and mi = 128 this gives 0.5 * (0.5 + 0.502), about 0.501.
      editPars->grayPoint = Clamp01(float(0.5 * (0.5 + (mi / 255.0 - b) / (w - b))));
    }
  }
  CmScratchRelease();
  return status;
}
