// One-dimensional lookup tables on equally spaced inputs 0..1: evaluation
// and the three inversions (linear search, bisection, smooth cubic).
#include <cmath>

#include "filter/colour/colour_internal.h"

namespace {

bool TableArgsOk(const float* table, int n, const float* out) { return table && out && n >= 2; }

// Clamps y between the first and last table values, whichever of them is larger; interior values
// beyond the ends are not considered.
float ClipToSpan(float y, const float* v, int n) {
  float lo = v[0] < v[n - 1] ? v[0] : v[n - 1];
  float hi = v[0] < v[n - 1] ? v[n - 1] : v[0];
  return ClampF(y, lo, hi);
}

// First i in 1..n-1 whose segment contains y (right end inclusive), else n-1.
int FindSegment(float y, const float* v, int n) {
  for (int i = 1; i < n; ++i) {
    float a = v[i - 1], b = v[i];
    if ((a <= y && y <= b) || (b <= y && y <= a)) return i;
  }
  return n - 1;
}

}  // namespace

int CmTableEval(float x, const float* table, int n, float* out) {
  if (!TableArgsOk(table, n, out)) return kErrParam;
  // x is clamped to 0..1 and scaled to table positions. At x = 1, i would be n-1, so it is pulled
  // back to n-2 with fraction 1, which gives table[n-1] and keeps table[i+1] in range. For
  // example, with n = 5 and x = 0.6: t = 2.4, i = 2, and out = table[2] + 0.4·(table[3] -
  // table[2]).
  float t = Clamp01(x) * float(n - 1);
  int i = int(t);
  if (i >= n - 1) i = n - 2;
  *out = table[i] + (table[i + 1] - table[i]) * (t - float(i));
  return kOk;
}

int CmTableInvert(float y, const float* v, int n, float* out) {
  if (!TableArgsOk(v, n, out)) return kErrParam;
  y = ClipToSpan(y, v, n);
  int i = FindSegment(y, v, n);
  // A flat segment has no inverse and would divide by zero. The result is (i - 1 + fraction)/(n -
  // 1). For example, with v = {0, .25, .5, .75, 1} and y = 0.6: i = 3, the fraction is 0.4, and
  // out = 2.4/4 = 0.6.
  if (v[i] == v[i - 1]) return kErrParam;
  *out = (float(i) + (y - v[i - 1]) / (v[i] - v[i - 1]) - 1.0f) / float(n - 1);
  return kOk;
}

int CmTableInvertFast(float y, const float* v, int n, float* out) {
  if (!TableArgsOk(v, n, out)) return kErrParam;
  y = ClipToSpan(y, v, n);
  // The direction is taken from the two ends only; the bisection gives a meaningful segment only
  // for a monotonic table.
  const bool increasing = v[n - 1] >= v[0];
  int lo = 0, hi = n - 1;
  // Invariant: v[lo] lies on y's "below" side and v[hi] does not; the loop ends with lo and hi
  // adjacent.
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    bool below = increasing ? v[mid] <= y : v[mid] >= y;
    if (below)
      lo = mid;
    else
      hi = mid;
  }
  if (v[hi] == v[lo]) return kErrParam;
  *out = (float(lo) + (y - v[lo]) / (v[hi] - v[lo])) / float(n - 1);
  return kOk;
}

int CmTableInvertSmooth(float y, const float* v, int n, float* out) {
  if (!TableArgsOk(v, n, out)) return kErrParam;
  // With two entries there are no neighbours for a cubic, so the linear inversion is used.
  if (n == 2) return CmTableInvert(y, v, n, out);
  y = ClipToSpan(y, v, n);
  int i = FindSegment(y, v, n);
  if (v[i] == v[i - 1]) return kErrParam;
  // This is a Catmull-Rom segment over s in 0..1 with cubic(0) = p1 and cubic(1) = p2. A missing
  // neighbour at either end is extrapolated. For a linear table 0, h, 2h this gives 2h + 3(0 - h)
  // = -h, continuing the line.
  double p0 = i >= 2 ? v[i - 2] : double(v[2]) + 3.0 * (double(v[0]) - v[1]);
  double p1 = v[i - 1], p2 = v[i];
  double p3 = i + 1 <= n - 1 ? v[i + 1] : double(v[n - 3]) + 3.0 * (double(v[n - 1]) - v[n - 2]);
  double a1 = 0.5 * (p2 - p0);
  double a2 = p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3;
  double a3 = 0.5 * (-p0 + 3.0 * p1 - 3.0 * p2 + p3);
  // Monotonic on 0..1 when the derivative keeps one sign there: check the
  // ends and, for a cubic, an interior extremum of the derivative's roots.
  auto deriv = [&](double s) { return 3.0 * a3 * s * s + 2.0 * a2 * s + a1; };
  bool rising = p2 > p1;
  auto sameSign = [&](double d) { return rising ? d >= 0.0 : d <= 0.0; };
  // The direction required is that of the segment itself (p2 versus p1), so an overshooting cubic
  // fails the test.
  bool monotonic = sameSign(deriv(0.0)) && sameSign(deriv(1.0));
  if (monotonic && std::fabs(a3) >= 1e-6) {
    double disc = 4.0 * a2 * a2 - 12.0 * a3 * a1;
    if (disc > 0.0) {
      double r = std::sqrt(disc);
      for (double s : {(-2.0 * a2 - r) / (6.0 * a3), (-2.0 * a2 + r) / (6.0 * a3)})
        if (s > 0.0 && s < 1.0) {
          // A root of the derivative inside: monotonic only if it is a touch.
          double e = 1e-9;
          if (!sameSign(deriv(s - e)) || !sameSign(deriv(s + e))) monotonic = false;
        }
    }
  }
  // A segment whose cubic turns back falls back to the linear inversion.
  if (!monotonic) return CmTableInvert(y, v, n, out);
  double lo = 0.0, hi = 1.0;
  // The bisection in s stops at 0.0001·(n - 1). After dividing by n - 1 below, this is a precision
  // of 0.0001 in the returned input.
  const double width = double(n - 1) * 0.0001;
  auto cubic = [&](double s) { return p1 + s * (a1 + s * (a2 + s * a3)); };
  while (hi - lo > width) {
    double mid = 0.5 * (lo + hi);
    bool below = rising ? cubic(mid) <= y : cubic(mid) >= y;
    if (below)
      lo = mid;
    else
      hi = mid;
  }
  *out = float((double(i) + 0.5 * (lo + hi) - 1.0) / double(n - 1));
  return kOk;
}
