// The size an image is reduced to: the largest size with the source's aspect
// ratio, rounded to whole pixels, that fits the box. Never larger than the
// source: a source that fits the box keeps its size, and a side that reaches
// the source's by rounding keeps the source's, never the box's excess.
#include "filter/resample/resample.h"

int IPReducedSize(int srcWidth, int srcHeight, int boxWidth, int boxHeight, int* outWidth, int* outHeight) {
  if (!outWidth || !outHeight || srcWidth < 1 || srcHeight < 1 || boxWidth < 1 || boxHeight < 1)
    return kErrParam;
  const int64_t W = srcWidth, H = srcHeight, bw = boxWidth, bh = boxHeight;
  const int64_t widthAtBoxHeight = (bh * W + H / 2) / H;
  const int64_t heightAtBoxWidth = (bw * H + W / 2) / W;
  int64_t w, h;
  if (bw < widthAtBoxHeight) {
    w = bw;
    h = heightAtBoxWidth;
  } else if (bh < heightAtBoxWidth) {
    w = widthAtBoxHeight;
    h = bh;
  } else if (widthAtBoxHeight * bh < heightAtBoxWidth * bw) {
    w = bw;
    h = heightAtBoxWidth;
  } else {
    w = widthAtBoxHeight;
    h = bh;
  }
  if (w >= W || h >= H) {
    // Rounding can make one side reach the source's while the other is still
    // too large for the box; taking the whole source size then would write
    // past a box-sized destination, so only a source that fits is kept whole.
    if (W <= bw && H <= bh) {
      w = W;
      h = H;
    } else {
      w = w < W ? w : W;
      h = h < H ? h : H;
    }
  }
  // The scale divides by the size minus one.
  if (w < 2 || h < 2) return kErrParam;
  *outWidth = int(w);
  *outHeight = int(h);
  return kOk;
}
