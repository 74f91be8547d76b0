// The noise stage's pixel arithmetic: the fixed-point conversion between RGB
// and luminance/chrominance, and the tolerance-limited median of one channel
// row. Only neighbours within the tolerance of the centre take part, so an
// edge between two colours keeps its place while lone speckles vanish.
#include <algorithm>
#include <cstdint>

#include "filter/noise/noise_stage.h"

namespace {

constexpr int kMaxPoints = kNoiseMaskSide * kNoiseMaskSide;
// Below this many values a plain insertion sort beats another partition.
constexpr int kSmallSelect = 16;

// The eight rays of the star walk, as (x, y) steps.
constexpr int kStarDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kStarDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

int32_t Limit(int64_t v, int32_t maxValue) {
  return v < 0 ? 0 : v > maxValue ? maxValue : int32_t(v);
}

// The k-th smallest (from 0) of a[0..n); a and spare each hold n values and
// both are overwritten. The partitions write every value to both ends of
// the free gap and move only the matching end, so no step depends on a
// comparison's outcome through a branch: neighbourhood values are close to
// random, and mispredicted branches were what the selection cost.
int32_t SelectKth(int32_t* a, int32_t* spare, int n, int k) {
  while (n > kSmallSelect) {
    const int32_t x0 = a[0], x1 = a[n / 2], x2 = a[n - 1];
    const int32_t pivot = std::max(std::min(x0, x1), std::min(std::max(x0, x1), x2));
    int lo = 0, hi = n;
    // Before value i is placed, lo + (n - hi) <= i, so lo <= hi - 1.
    for (int i = 0; i < n; ++i) {
      const int32_t w = a[i];
      spare[lo] = w;
      spare[hi - 1] = w;
      lo += w < pivot;
      hi -= w > pivot;
    }
    if (k < lo) {
      n = lo;
      std::swap(a, spare);
    } else if (k >= hi) {
      int32_t* upper = spare + hi;
      spare = a;
      a = upper;
      k -= hi;
      n -= hi;
    } else {
      return pivot;
    }
  }
  for (int i = 1; i < n; ++i) {
    const int32_t w = a[i];
    int j = i;
    for (; j > 0 && a[j - 1] > w; --j) a[j] = a[j - 1];
    a[j] = w;
  }
  return a[k];
}

// One value stays, two are averaged (rounding down), more give the median.
int32_t Pick(int32_t* values, int32_t* spare, int count) {
  if (count == 1) return values[0];
  if (count == 2) return int32_t((int64_t(values[0]) + values[1]) >> 1);
  return SelectKth(values, spare, count, count / 2);
}

// The tolerance bounds as 32-bit values: every sample fits 32 bits, so
// clamping the bounds there keeps each comparison's outcome.
int32_t Clamp32(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v);
}

// The median of the in-tolerance values when its rank falls among the values
// in [from, to], a part of [low, high]: only those are stored, the others
// are counted. False when the rank lies outside or fewer than three values
// count (one and two follow other rules).
bool FastPick(const int32_t* const point[], int points, int32_t col, int32_t low, int32_t high, int32_t from,
              int32_t to, int32_t* band, int32_t* spare, int32_t* result) {
  const uint32_t span = uint32_t(high) - uint32_t(low);
  const uint32_t bandSpan = uint32_t(to) - uint32_t(from);
  int inRange = 0, under = 0, stored = 0;
  for (int p = 0; p < points; ++p) {
    const int32_t w = point[p][col];
    // Unsigned differences: one comparison per interval, no branch.
    const int in = uint32_t(w) - uint32_t(low) <= span;
    band[stored] = w;
    stored += uint32_t(w) - uint32_t(from) <= bandSpan;
    inRange += in;
    under += in & (w < from);
  }
  if (inRange < 3) return false;
  const int k = inRange / 2 - under;
  if (k < 0 || k >= stored) return false;
  *result = SelectKth(band, spare, stored, k);
  return true;
}

// The exact pick for any count: the centre value splits the neighbourhood
// while it is gathered, values below it going to `below`, values above it
// to `above`, equal ones only counted. The median then lies in one part or
// is the centre value itself, and only that part needs selecting.
int32_t PickSplitAtCentre(const int32_t* const point[], int points, int32_t col, int32_t v, int32_t low,
                          int32_t high, int32_t* below, int32_t* spare) {
  int32_t above[kMaxPoints];
  int nBelow = 0, nAbove = 0, nEqual = 0;
  for (int p = 0; p < points; ++p) {
    const int32_t w = point[p][col];
    below[nBelow] = w;
    above[nAbove] = w;
    nBelow += (w >= low) & (w < v);
    nAbove += (w > v) & (w <= high);
    nEqual += w == v;
  }
  const int count = nBelow + nEqual + nAbove;
  if (count == 1) return nBelow ? below[0] : nAbove ? above[0] : v;
  if (count == 2) {
    const int32_t first = nBelow ? below[0] : nEqual ? v : above[0];
    const int32_t second = nBelow == 2 ? below[1] : nAbove == 2 ? above[1] : nAbove ? above[0] : v;
    return int32_t((int64_t(first) + second) >> 1);
  }
  if (count == 0) return v;
  const int k = count / 2;
  if (k < nBelow) return SelectKth(below, spare, nBelow, k);
  if (k >= nBelow + nEqual) return SelectKth(above, spare, nAbove, k - nBelow - nEqual);
  return v;
}

}  // namespace

void NoiseRgbToYuv(int32_t r, int32_t g, int32_t b, int32_t yuv[3]) {
  yuv[0] = 4899 * r + 9617 * g + 1868 * b;
  yuv[1] = 7160 * b - 2425 * r - 4735 * g;
  yuv[2] = 10076 * r - 8438 * g - 1638 * b;
}

void NoiseYuvToRgb(const int32_t yuv[3], int32_t maxValue, int32_t rgb[3]) {
  // 64 bits keep the rounding offsets clear of overflow at 16 bits; the
  // divisions truncate toward zero as the coefficients were fitted for.
  const int64_t y = (int64_t(yuv[0]) + 8192) >> 14;
  const int64_t u = yuv[1], v = yuv[2];
  rgb[0] = Limit(y + (2 * v + 14374) / 28749 - (u + 58551594) / 117103188, maxValue);
  rgb[1] = Limit(y - (4 * u + 83208) / 166417 - (2 * v + 28200) / 56401, maxValue);
  rgb[2] = Limit(y + (3 * u + 12119) / 24239 + (v + 4487105) / 8974210, maxValue);
}

void NoiseFilterRow(const int32_t* const rows[], int32_t width, int radius, int32_t level, int shape,
                    const NoiseMask mask, int32_t* out) {
  const int r = radius;
  const int32_t* centre = rows[r];
  if (r <= 0) {
    std::copy(centre, centre + width, out);
    return;
  }
  int32_t values[kMaxPoints];
  int32_t spare[kMaxPoints];
  if (shape == kNoiseShapeStar) {
    for (int32_t col = 0; col < width; ++col) {
      const int32_t v = centre[col];
      const int64_t low = int64_t(v) - level, high = int64_t(v) + level;
      int count = 0;
      values[count++] = v;
      for (int dir = 0; dir < 8; ++dir) {
        for (int step = 1; step <= r; ++step) {
          const int32_t w = rows[r + kStarDy[dir] * step][col + kStarDx[dir] * step];
          if (w < low || w > high) break;
          values[count++] = w;
        }
      }
      out[col] = Pick(values, spare, count);
    }
    return;
  }
  // The mask as one pointer per point, already shifted by its column
  // offset, so the inner loop is a load and compares.
  const int n = 2 * r + 1;
  const int32_t* point[kMaxPoints];
  int points = 0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (mask[y][x]) point[points++] = rows[y] + (x - r);
    }
  }
  // Neighbouring pixels have nearly the same median, so each pixel first
  // gathers only the values in a narrow band around its left neighbour's
  // result and counts the rest. When the median's rank falls inside the
  // band, selecting among those few values gives it exactly; otherwise the
  // full gather below runs. The band follows twice the distance the median
  // last moved, and widens fourfold after a miss.
  int32_t hint = centre[0];
  const int64_t minBand = std::max<int64_t>(level >> 6, 1);
  int64_t band = minBand;
  for (int32_t col = 0; col < width; ++col) {
    const int32_t v = centre[col];
    const int32_t low = Clamp32(int64_t(v) - level), high = Clamp32(int64_t(v) + level);
    const int32_t from = Clamp32(std::max<int64_t>(int64_t(hint) - band, low));
    const int32_t to = Clamp32(std::min<int64_t>(int64_t(hint) + band, high));
    int32_t result;
    if (from <= to && FastPick(point, points, col, low, high, from, to, values, spare, &result)) {
      const int64_t moved = result > hint ? int64_t(result) - hint : int64_t(hint) - result;
      band = std::max<int64_t>((band + 4 * moved) >> 1, minBand);
    } else {
      result = PickSplitAtCentre(point, points, col, v, low, high, values, spare);
      band = std::min<int64_t>(band * 4, int64_t(level) + 1);
    }
    out[col] = result;
    hint = result;
  }
}
