// Reduction of in-memory images for previews and navigators: an image is
// brought down to fit a box with its aspect ratio kept, never enlarged, by a
// separable tent filter in 16.16 fixed point. The source is consumed one row
// at a time, so the destination may be the source buffer itself.
#pragma once

#include <cstdint>

#include "filter/base/status.h"

constexpr int kReduceMaxChannels = 4;

// Largest source side accepted; keeps the 16.16 positions, the tap count of
// the filter bank and the size arithmetic far from overflow.
constexpr int kReduceMaxSide = 1 << 20;

// A planar view of an image: sample (x, y) of channel c lives at
// planes[c][y * rowStep + x * colStep], counted in samples of the depth.
struct IPImage {
  int colorType;  // compared between source and destination only
  int channels;   // 1, 3 or 4
  int depth;      // 1 = 8-bit samples, 2 = 16-bit samples
  int width;      // destination: the box to fit into (at least 2)
  int height;
  int colStep;  // samples between neighbouring pixels of a row
  int rowStep;  // samples between neighbouring rows
  void* planes[kReduceMaxChannels];  // first sample of each channel
};

// Reduces source into the top-left corner of destination's planes so that it
// fits destination's width x height box, and returns the reduced size in
// outWidth / outHeight. The destination may share planes and steps with the
// source. Returns 0, kErrParam for invalid arguments or a mismatching source, kErrMemory
// when memory runs out. Callers report failures as "IPScaleImageDown2".
// Not for several threads at once on the same buffers; otherwise re-entrant.
int IPScaleImageDown2(const IPImage* source, const IPImage* destination, int* outWidth, int* outHeight);

// The size IPScaleImageDown2 produces for a srcWidth x srcHeight image and a
// boxWidth x boxHeight box: never larger than the box nor than the source,
// the source size when the source fits the box.
// Returns 0, or kErrParam when a side is not positive or the result has a side
// below 2.
int IPReducedSize(int srcWidth, int srcHeight, int boxWidth, int boxHeight, int* outWidth, int* outHeight);
