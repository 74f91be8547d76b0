// Pieces shared by the KeenColor steps: the checks every step makes first,
// reading the sampled pixels of the analysis image through the transform of
// the tools before a step, and the histogram percentiles.
#pragma once

#include <cstdint>
#include <memory>

#include "filter/colour/circuit/circuit.h"
#include "filter/colour/colour_plugin.h"
#include "filter/keencolor/keencolor.h"

// 0, or kErrParam for a missing or invalid record, an empty or malformed image, or
// a quality or grid index outside 0..7. Brings the derived members up to date.
int KcCheck(EditPars* editPars, const ToolImage* image, int quality, int gridIndex);
bool KcImageValid(const ToolImage* image);

// The analysis image as corrected by the tools of a mask, read one sampled
// row at a time (every stepX-th column of every stepY-th row).
class KcCorrectedImage {
 public:
  KcCorrectedImage() = default;
  KcCorrectedImage(const KcCorrectedImage&) = delete;
  KcCorrectedImage& operator=(const KcCorrectedImage&) = delete;
  ~KcCorrectedImage();

  // Builds the transform of mask after trimming it (none when nothing is
  // left). The caller has run KcCheck. 0, kErrMemory, or the build's status.
  int Open(EditPars* editPars, const ToolImage* image, int quality, uint32_t mask, int gridIndex);
  int32_t Rows() const { return rows_; }
  int32_t Cols() const { return cols_; }
  int32_t StepX() const { return stepX_; }
  int32_t StepY() const { return stepY_; }
  int32_t Full() const { return full_; }  // 255 or 65535
  // Corrected samples of sampled row k (image row k * StepY()); column i is
  // image column i * StepX(). Valid until the next call.
  int Row(int32_t k, const uint16_t* rgb[3]);

 private:
  const ToolImage* image_ = nullptr;
  CCHandle* cc_ = nullptr;
  int32_t stepX_ = 1, stepY_ = 1, cols_ = 0, rows_ = 0, full_ = 255;
  std::unique_ptr<unsigned char, GuardedDeleter> buffer_;  // 3 input and 3 output planes, 16-bit wide
};

inline int32_t KcTo8(int32_t v, int32_t full) { return full == 255 ? v : v / 257; }
inline int32_t KcLuma8(int32_t r, int32_t g, int32_t b) { return (299 * r + 587 * g + 114 * b + 500) / 1000; }

// Percentile index of a 256-bin histogram: the number of bins walked from the
// low end until their sum reaches floor(f n + 0.5), or 255 minus that number
// walking from the high end; limited to 0..255.
int KcPercentileLow(const uint64_t h[256], double fraction);
int KcPercentileHigh(const uint64_t h[256], double fraction);

// Smoothstep x^2 (3 - 2x).
inline double KcSmoothStep(double x) { return x * x * (3.0 - 2.0 * x); }
