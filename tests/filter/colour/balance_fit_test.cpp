// The colour-balance curves against a fit written out here on its own: the
// mean colour of each filled luma bin is mapped to the grey of its luma by a
// weighted least-squares polynomial per channel (bins near the middle count
// most), empty end bins are pinned to black and white, empty inner bins are
// filled in on the line between their filled neighbours, and the degree
// starts at 5 and drops while the curve does not rise everywhere (down to 2,
// which is kept). The reference solves the normal equations in long double
// by elimination; the module's curves must match it entry by entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "filter/colour/colour.h"

namespace {

constexpr int kBins = 20;

struct FilledBin {
  int index;
  float mean[3];
  int count;
};

float GreyOf(const float c[3]) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// Solves the (n x n) system in place; false when a pivot vanishes.
bool Solve(long double a[6][7], int n) {
  for (int col = 0; col < n; ++col) {
    int best = col;
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[best][col])) best = r;
    if (std::fabs(a[best][col]) < 1e-30L) return false;
    std::swap(a[col], a[best]);
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      const long double f = a[r][col] / a[col][col];
      for (int c = col; c <= n; ++c) a[r][c] -= f * a[col][c];
    }
  }
  for (int r = 0; r < n; ++r) a[r][n] /= a[r][r];
  return true;
}

// The curves for the filled bins; degrees[c] receives the degree used for
// channel c (0: identity).
void ReferenceCurves(const std::vector<FilledBin>& filled, int startDegree, float curves[3][256], int degrees[3]) {
  float x[kBins][3] = {}, y[kBins][3] = {};
  bool present[kBins] = {};
  for (const FilledBin& f : filled) {
    const float grey = GreyOf(f.mean);
    for (int c = 0; c < 3; ++c) {
      x[f.index][c] = f.mean[c];
      y[f.index][c] = grey;
    }
    present[f.index] = true;
  }
  bool real[kBins];
  std::copy(present, present + kBins, real);
  if (!real[0]) real[0] = true;  // black: x = y = 0 already
  if (!real[kBins - 1]) {
    for (int c = 0; c < 3; ++c) x[kBins - 1][c] = y[kBins - 1][c] = 1.0f;
    real[kBins - 1] = true;
  }
  for (int i = 1; i < kBins - 1; ++i) {
    if (real[i]) continue;
    int lo = i - 1, hi = i + 1;
    while (!real[lo]) --lo;
    while (!real[hi]) ++hi;
    const float t = float(i - lo) / float(hi - lo);
    for (int c = 0; c < 3; ++c) {
      x[i][c] = x[lo][c] + t * (x[hi][c] - x[lo][c]);
      y[i][c] = y[lo][c] + t * (y[hi][c] - y[lo][c]);
    }
  }
  for (int c = 0; c < 3; ++c) {
    degrees[c] = 0;
    for (int k = 0; k < 256; ++k) curves[c][k] = float(k) / 255.0f;
    for (int d = startDegree; d >= 2; --d) {
      long double a[6][7] = {};
      for (int i = 0; i < kBins; ++i) {
        const long double w = i < 10 ? i + 1 : kBins - i;
        for (int r = 0; r <= d; ++r) {
          for (int s = 0; s <= d; ++s) a[r][s] += w * std::pow((long double)x[i][c], r + s);
          a[r][d + 1] += w * std::pow((long double)x[i][c], r) * y[i][c];
        }
      }
      if (!Solve(a, d + 1)) continue;
      float curve[256];
      bool rises = true;
      for (int k = 0; k < 256; ++k) {
        const long double t = k / 255.0L;
        long double v = 0;
        for (int r = d; r >= 0; --r) v = v * t + a[r][d + 1];
        curve[k] = std::clamp(float(v), 0.01f * float(t), 0.01f * float(t) + 0.99f);
        if (k > 0 && !(curve[k] > curve[k - 1])) rises = false;
      }
      std::copy(curve, curve + 256, curves[c]);
      degrees[c] = d;
      if (rises) break;
    }
  }
}

float MaxDifference(const float a[3][256], const float b[3][256]) {
  float worst = 0;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 256; ++k) worst = std::max(worst, std::fabs(a[c][k] - b[c][k]));
  return worst;
}

std::vector<FilledBin> Smooth(int first, int last) {
  std::vector<FilledBin> bins;
  for (int i = first; i <= last; ++i) {
    const float v = (i + 0.5f) / kBins;
    bins.push_back({i, {v - 0.05f * std::sin(6.2832f * v), v, v + 0.12f * v * (1 - v)}, 10 + i});
  }
  return bins;
}

TEST(BalanceFit, CurvesMatchAnIndependentWeightedLeastSquaresFit) {
  constexpr float kTolerance = 2e-4f;
  struct Case {
    const char* what;
    std::vector<FilledBin> bins;
    bool redLowered;  // the reference must have gone below degree 5 for red
  } cases[] = {
      {"one filled bin", {{8, {0.40f, 0.43f, 0.47f}, 50}}, false},
      {"two filled bins", {{4, {0.18f, 0.21f, 0.26f}, 7}, {15, {0.74f, 0.77f, 0.83f}, 30}}, false},
      {"many filled bins", Smooth(2, 17), false},
      {"every bin filled", Smooth(0, 19), false},
      // Red falls while luma rises: the high degrees do not rise everywhere.
      {"red against the grain", {{4, {0.70f, 0.05f, 0.05f}, 9}, {8, {0.05f, 0.60f, 0.60f}, 9}, {15, {0.85f, 0.8f, 0.8f}, 9}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = std::make_unique<EditPars>();
    ASSERT_EQ(EditParsInit(p.get(), nullptr), 0);
    for (float& t : p->balanceTarget) t = 0.0f;  // targets: the grey of each bin's luma
    for (const FilledBin& f : c.bins) {
      for (int ch = 0; ch < 3; ++ch) p->balBin[f.index].sum[ch] = f.mean[ch] * float(f.count);
      p->balBin[f.index].count = f.count;
    }
    ASSERT_EQ(RefreshBalanceCurves(p.get(), true), 0);
    // The reference works from the same float means the module derives.
    std::vector<FilledBin> means = c.bins;
    for (FilledBin& f : means)
      for (int ch = 0; ch < 3; ++ch) f.mean[ch] = p->balBin[f.index].sum[ch] / float(f.count);
    float want[3][256], lower[3][256];
    int degrees[3], lowerDegrees[3];
    ReferenceCurves(means, 5, want, degrees);
    EXPECT_EQ(degrees[0] < 5, c.redLowered) << "degree " << degrees[0];
    for (int ch = 0; ch < 3; ++ch)
      for (int k = 0; k < 256; ++k)
        ASSERT_NEAR(p->balanceTable[ch][k], want[ch][k], kTolerance) << "channel " << ch << " entry " << k;
    // The case tells a fit that starts one degree lower apart.
    ReferenceCurves(means, 4, lower, lowerDegrees);
    if (!c.redLowered) {
      EXPECT_GT(MaxDifference(want, lower), 10 * kTolerance);
    }
  }
}

}  // namespace
