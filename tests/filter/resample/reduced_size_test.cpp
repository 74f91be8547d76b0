// Reduced size: fitting into the box keeps the aspect ratio, never enlarges,
// never exceeds the box, and refuses sizes the scale cannot be computed for.
#include <gtest/gtest.h>

#include "filter/resample/resample.h"

namespace {

struct SizeCase {
  int srcW, srcH, boxW, boxH;
  int status, w, h;
};

TEST(ReducedSize, FitsTheBoxKeepingTheAspectRatio) {
  const SizeCase cases[] = {
      {3000, 2000, 600, 600, 0, 600, 400},   // landscape: width limits
      {2000, 3000, 600, 600, 0, 400, 600},   // portrait: height limits
      {3000, 2000, 600, 500, 0, 600, 400},
      {3000, 2000, 900, 300, 0, 450, 300},   // a wide box: height limits
      {512, 512, 173, 61, 0, 61, 61},
      {451, 300, 100, 100, 0, 100, 67},      // 66.5 rounds up
      {200, 100, 600, 600, 0, 200, 100},     // no enlargement
      {300, 200, 300, 250, 0, 300, 200},     // the fitted width reaches the source's
      {1001, 3, 1000, 3, 0, 1000, 3},        // the height reaches the source's, the width must still fit
      {3, 1001, 3, 1000, 0, 3, 1000},
      {1000, 500, 1000, 300, 0, 600, 300},   // as wide as the source, still reduced
      {2, 2, 2, 2, 0, 2, 2},
      {10000, 3, 100, 100, -1, 0, 0},        // the height would round to 0
      {1, 100, 600, 600, -1, 0, 0},          // a one-pixel-wide source
      {100, 1, 600, 600, -1, 0, 0},
      {0, 100, 600, 600, -1, 0, 0},
      {100, 100, 0, 600, -1, 0, 0},
      {1 << 20, 1 << 20, 2147483647, 2147483647, 0, 1 << 20, 1 << 20},  // no overflow in the products
  };
  for (const SizeCase& c : cases) {
    int w = 0, h = 0;
    if (c.status == 0 && !(c.srcW <= c.boxW && c.srcH <= c.boxH)) {
      EXPECT_LE(c.w, c.boxW);
      EXPECT_LE(c.h, c.boxH);
    }
    EXPECT_EQ(IPReducedSize(c.srcW, c.srcH, c.boxW, c.boxH, &w, &h), c.status)
        << c.srcW << "x" << c.srcH << " into " << c.boxW << "x" << c.boxH;
    if (c.status == 0) {
      EXPECT_EQ(w, c.w) << c.srcW << "x" << c.srcH << " into " << c.boxW << "x" << c.boxH;
      EXPECT_EQ(h, c.h) << c.srcW << "x" << c.srcH << " into " << c.boxW << "x" << c.boxH;
    }
  }
}

}  // namespace
