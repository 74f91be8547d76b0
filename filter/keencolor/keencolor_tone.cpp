// KeenColor's tone steps: a brightness that brings the centre-weighted mean
// luma into a target band, the contrast step (which proposes no change), and
// a saturation scaled so the most saturated colours reach a preferred level.
#include <algorithm>
#include <cmath>

#include "filter/keencolor/keencolor_internal.h"

int AutoBrightness(EditPars* editPars, const ToolImage* image, int quality, float bandLow, float bandHigh,
                   int gridIndex) {
  int status = KcCheck(editPars, image, quality, gridIndex);
  // bandHigh must lie between bandLow and 1.
  if (status == 0 && !(InRange(bandLow, 0.0f, 1.0f) && InRange(bandHigh, bandLow, 1.0f))) status = kErrParam;
  if (status) return status;
  // Weights rise smoothly from 0 at the border to 256 at half the shorter
  // side, so the subject in the middle counts most.
  const int32_t w = image->width, ht = image->height;
  // With a side of 1 pixel, half is 0, every weight is 0, and the mean below falls back to 0.5.
  const int32_t half = std::min(w, ht) / 2;
  GuardedArray<int32_t> weight(size_t(half) + 1);
  if (!weight) return kErrMemory;
  // Each weight[i] is round(256 * KcSmoothStep(i / half)).
  for (int32_t i = 0; i <= half; ++i)
    weight[size_t(i)] = half > 0 ? int32_t(std::floor(256.0 * KcSmoothStep(double(i) / half) + 0.5)) : 0;
  KcCorrectedImage img;
  // Brightness is measured after the kToolMaskPoints tools.
  status = img.Open(editPars, image, quality, kToolMaskPoints, gridIndex);
  int64_t sumLuma = 0, sumWeight = 0;
  const int32_t f = img.Full();
  for (int32_t k = 0; status == 0 && k < img.Rows(); ++k) {
    const uint16_t* rgb[3];
    if ((status = img.Row(k, rgb))) break;
    const int32_t y = k * img.StepY();
    const int32_t dy = std::min(y, ht - 1 - y);
    for (int32_t i = 0; i < img.Cols(); ++i) {
      const int32_t x = i * img.StepX();
      // Distance of the sample to the nearest border, capped at half so that it indexes weight.
      const int32_t d = std::min(std::min(x, w - 1 - x), std::min(dy, half));
      const int64_t wt = weight[size_t(d)];
      const int64_t luma = KcLuma8(KcTo8(rgb[0][i], f), KcTo8(rgb[1][i], f), KcTo8(rgb[2][i], f));
      // Weighted luma in 1/256 units, rounded. The weight sum is scaled the same way below, so the
      // ratio is a plain weighted mean.
      sumLuma += (luma * wt + 128) >> 8;
      sumWeight += wt;
    }
  }
  if (status == 0) {
    const int64_t den = (sumWeight + 128) >> 8;
    const double mean = den > 0 ? double(sumLuma) / double(den) / 255.0 : 0.5;
    // Inside the band, the neutral 0.5 is kept.
    if (mean >= bandLow && mean <= bandHigh) {
      editPars->brightness = 0.5f;
    } else {
      const float target = mean < bandLow ? bandLow : bandHigh;
      float lo = 0.0f, hi = 1.0f;
      // Bisection on the brightness parameter: lo moves up while ToolBias falls short of the
      // nearer band edge, and hi moves down otherwise. About eight halvings bring the bracket
      // under 0.005, and its middle is used.
      while (hi - lo > 0.005f) {
        const float mid = 0.5f * (lo + hi);
        if (ToolBias(float(mean), mid) < target)
          lo = mid;
        else
          hi = mid;
      }
      editPars->brightness = 0.5f * (lo + hi);
    }
  }
  CmScratchRelease();
  return status;
}

int AutoContrast(EditPars* editPars, const ToolImage* image, int quality, int gridIndex) {
  const int status = KcCheck(editPars, image, quality, gridIndex);
  CmScratchRelease();
  return status;
}

int AutoSaturation(EditPars* editPars, const ToolImage* image, int quality, float topFraction,
                   float preferredSaturation, int gridIndex) {
  int status = KcCheck(editPars, image, quality, gridIndex);
  if (status == 0 && !(InRange(topFraction, 0.0f, 1.0f) && InRange(preferredSaturation, 0.0f, 1.0f)))
    status = kErrParam;
  if (status) return status;
  KcCorrectedImage img;
  status = img.Open(editPars, image, quality, 0x01FF, gridIndex);
  uint64_t h[256] = {};
  uint64_t counted = 0;
  const int32_t f = img.Full();
  for (int32_t k = 0; status == 0 && k < img.Rows(); ++k) {
    const uint16_t* rgb[3];
    if ((status = img.Row(k, rgb))) break;
    for (int32_t i = 0; i < img.Cols(); ++i) {
      const int32_t r = KcTo8(rgb[0][i], f), g = KcTo8(rgb[1][i], f), b = KcTo8(rgb[2][i], f);
      const int32_t mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
      const int32_t spread = mx - mn, light = (mx + mn) / 2;
      // Near-black, near-white and grey pixels are left out. Between lightness 25 and 230, room is
      // at least 25, so the division below never has a zero divisor.
      if (light < 25 || light > 230 || spread == 0) continue;
      const int32_t room = light < 128 ? light : 255 - light;
      // Chroma relative to the room the lightness leaves, scaled so that 128 means a spread equal
      // to the room. For example, r = 200 and g = b = 100 give spread 100, light 150, room 105 and
      // bin (12800 + 52) / 105 = 122.
      ++h[std::min((128 * spread + room / 2) / room, 255)];
      ++counted;
    }
  }
  if (status == 0) {
    // With no counted pixel v is 0, which the clamp raises to 1, so the division below never has a
    // zero divisor.
    int v = counted ? KcPercentileHigh(h, topFraction) : 0;
    v = std::clamp(v, 1, 255);
    // The factor that brings the top chroma to the preferred level, capped at 2 and stored halved.
    // Preferred 0.5 and v = 200 give 0.6375 and a saturation of about 0.319.
    const double scale = std::min(std::max(double(preferredSaturation) * 255.0 / v, 0.0), 2.0);
    editPars->saturation = float(0.5 * scale);
  }
  CmScratchRelease();
  return status;
}
