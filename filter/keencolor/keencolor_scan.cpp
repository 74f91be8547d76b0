// Reading the analysis image for KeenColor: the checks every step makes, the
// sampled rows pushed through the transform of the tools before a step, and
// the histogram percentiles the steps share.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "filter/keencolor/keencolor_internal.h"

bool KcImageValid(const ToolImage* im) {
  // Each side must be 1 to 32766 pixels and the depth 8 or 16 bits, and every plane needs a base
  // pointer.
  if (!im || im->width < 1 || im->height < 1 || im->width > 32766 || im->height > 32766) return false;
  if (im->depth != 8 && im->depth != 16) return false;
  for (const ToolImagePlane& plane : im->plane)
    if (!plane.base) return false;
  return true;
}

// Shared entry check of the steps: quality and grid index must both be 0 to 7, and the edit record
// must validate and have its derived values updated before any step reads it.
int KcCheck(EditPars* editPars, const ToolImage* image, int quality, int gridIndex) {
  if (!editPars || !KcImageValid(image)) return kErrParam;
  if (quality < 0 || quality > 7 || gridIndex < 0 || gridIndex > 7) return kErrParam;
  if (EditParsValidate(editPars) != 0 || EditParsUpdateDerived(editPars) != 0) return kErrParam;
  return kOk;
}

KcCorrectedImage::~KcCorrectedImage() { CCHandleFree(cc_); }

int KcCorrectedImage::Open(EditPars* editPars, const ToolImage* image, int quality, uint32_t mask, int gridIndex) {
  image_ = image;
  // Quality picks the sampling grid: quality 0 reads every 4th column and every 5th row, and
  // quality 7 reads every pixel. For a 1000-pixel-wide image at quality 0 that is (1000 + 3) / 4 =
  // 250 columns.
  stepX_ = 4 - quality / 2;
  stepY_ = 5 - (quality + 1) / 2;
  cols_ = (image->width + stepX_ - 1) / stepX_;
  rows_ = (image->height + stepY_ - 1) / stepY_;
  full_ = image->depth == 16 ? 65535 : 255;
  // Six planes of cols_ 16-bit samples: three input planes for gathered columns and three output
  // planes.
  buffer_.reset(static_cast<unsigned char*>(GuardedAlloc(size_t(cols_) * 6 * sizeof(uint16_t))));
  if (!buffer_) return kErrMemory;
  CCHandleFree(cc_);
  cc_ = nullptr;
  // With no tools left after trimming, no transform is built and Row hands out the sampled pixels
  // as they are.
  const uint32_t trimmed = TrimToolMask(editPars, mask);
  if (trimmed == 0) return kOk;
  const int bytes = image->depth == 16 ? 2 : 1;
  int status = CCBuildFromEdit(editPars, trimmed, gridIndex, bytes, &cc_);
  // The transform reads and writes samples of the image's own size, one or two bytes.
  if (status == 0) status = CCHandleSetDepth(cc_, kCCSideIn, bytes);
  if (status == 0) status = CCHandleSetDepth(cc_, kCCSideOut, bytes);
  return status;
}

// An unopened image or k outside 0 to rows_-1 gives kErrParam. The returned pointers address the
// output planes, which the next call overwrites, so a caller must finish with one row before
// asking for the next.
int KcCorrectedImage::Row(int32_t k, const uint16_t* rgb[3]) {
  if (!buffer_ || k < 0 || k >= rows_) return kErrParam;
  const int32_t y = k * stepY_;
  const bool wide = image_->depth == 16;
  const size_t sample = wide ? 2 : 1;
  auto* planes = reinterpret_cast<uint16_t*>(buffer_.get());
  uint16_t* in[3] = {planes, planes + cols_, planes + 2 * size_t(cols_)};
  uint16_t* out[3] = {planes + 3 * size_t(cols_), planes + 4 * size_t(cols_), planes + 5 * size_t(cols_)};
  const unsigned char* row[3];
  for (int c = 0; c < 3; ++c)
    row[c] = static_cast<const unsigned char*>(image_->plane[c].base) + ptrdiff_t(y) * image_->plane[c].rowStep;
  if (!cc_) {  // nothing to apply: the sampled columns, widened
    for (int c = 0; c < 3; ++c) {
      const ptrdiff_t cstep = ptrdiff_t(stepX_) * image_->plane[c].colStep;
      // For 16 bits, memcpy reads each sample whatever the byte alignment of the plane.
      if (wide)
        for (int32_t i = 0; i < cols_; ++i) std::memcpy(&out[c][i], row[c] + i * cstep, sizeof(uint16_t));
      else
        for (int32_t i = 0; i < cols_; ++i) out[c][i] = row[c][i * cstep];
      rgb[c] = out[c];
    }
    return kOk;
  }
  // The transform reads the image where it lies when the three channels
  // share one aligned pixel step; otherwise the sampled columns are
  // gathered into planes first.
  const ptrdiff_t step = ptrdiff_t(stepX_) * image_->plane[0].colStep;
  // Direct reading needs the column step to be a whole number of samples and each row start to be
  // aligned to a sample; srcStep then counts samples, not bytes.
  bool direct = step % ptrdiff_t(sample) == 0;
  for (int c = 0; c < 3 && direct; ++c)
    direct = image_->plane[c].colStep == image_->plane[0].colStep && reinterpret_cast<uintptr_t>(row[c]) % sample == 0;
  const void* src[3] = {row[0], row[1], row[2]};
  ptrdiff_t srcStep = step / ptrdiff_t(sample);
  if (!direct) {
    for (int c = 0; c < 3; ++c) {
      const ptrdiff_t cstep = ptrdiff_t(stepX_) * image_->plane[c].colStep;
      if (wide) {
        for (int32_t i = 0; i < cols_; ++i) std::memcpy(&in[c][i], row[c] + i * cstep, sizeof(uint16_t));
      } else {
        auto* in8 = reinterpret_cast<uint8_t*>(in[c]);
        for (int32_t i = 0; i < cols_; ++i) in8[i] = row[c][i * cstep];
      }
      src[c] = in[c];
    }
    // Gathered planes are contiguous, so the transform steps one sample at a time.
    srcStep = 1;
  }
  // 8-bit results go to the unused upper half of each input plane and are
  // widened from there.
  uint8_t* out8[3];
  ChannelRun from{{nullptr, nullptr, nullptr, nullptr}, cols_, srcStep}, to{{nullptr, nullptr, nullptr, nullptr}, cols_, 1};
  for (int c = 0; c < 3; ++c) {
    out8[c] = reinterpret_cast<uint8_t*>(in[c]) + cols_;
    from.chan[c] = const_cast<void*>(src[c]);
    to.chan[c] = wide ? static_cast<void*>(out[c]) : out8[c];
  }
  // On failure, rgb is left untouched.
  const int status = CCHandleEvaluate(cc_, cols_, &from, &to);
  if (status) return status;
  for (int c = 0; c < 3 && !wide; ++c)
    for (int32_t i = 0; i < cols_; ++i) out[c][i] = out8[c][i];
  for (int c = 0; c < 3; ++c) rgb[c] = out[c];
  return kOk;
}

namespace {

// Counts all samples and rounds fraction of them to the nearest whole number; an empty histogram
// or a zero fraction gives a target of 0.
uint64_t Target(const uint64_t h[256], double fraction) {
  double n = 0.0;
  for (int i = 0; i < 256; ++i) n += double(h[i]);
  const double t = std::floor(fraction * n + 0.5);
  return t > 0.0 ? uint64_t(t) : 0;
}

}  // namespace

int KcPercentileLow(const uint64_t h[256], double fraction) {
  const uint64_t target = Target(h, fraction);
  uint64_t sum = 0;
  int added = 0;
  while (added < 256 && sum < target) sum += h[added++];
  // The result is how many bins from the bottom are needed for their sum to reach the target, at
  // most 255. A target of 0 returns 0; a target of 3 with h[0] = 0 and h[1] = 5 returns 2.
  return added > 255 ? 255 : added;
}

int KcPercentileHigh(const uint64_t h[256], double fraction) {
  const uint64_t target = Target(h, fraction);
  uint64_t sum = 0;
  int added = 0;
  while (added < 256 && sum < target) sum += h[255 - added++];
  // Mirror image from the top: 255 minus the bins needed, so a target of 0 gives 255 and a target
  // that takes every bin gives 0.
  return added > 255 ? 0 : 255 - added;
}

int ToolHistogram(EditPars* editPars, const ToolImage* image, int quality, uint32_t mask, int gridIndex,
                  uint32_t histogram[256]) {
  if (!histogram) return kErrParam;
  // A failed check skips Open, but scratch is still released below.
  int status = KcCheck(editPars, image, quality, gridIndex);
  KcCorrectedImage img;
  if (status == 0) status = img.Open(editPars, image, quality, mask, gridIndex);
  if (status == 0) {
    std::memset(histogram, 0, 256 * sizeof(uint32_t));
    for (int32_t k = 0; k < img.Rows() && status == 0; ++k) {
      const uint16_t* rgb[3];
      if ((status = img.Row(k, rgb))) break;
      for (int32_t i = 0; i < img.Cols(); ++i) {
        const int32_t f = img.Full();
        // Each channel goes through KcTo8 before luma, so one 256-bin histogram serves both
        // depths.
        ++histogram[KcLuma8(KcTo8(rgb[0][i], f), KcTo8(rgb[1][i], f), KcTo8(rgb[2][i], f))];
      }
    }
  }
  CmScratchRelease();
  return status;
}
