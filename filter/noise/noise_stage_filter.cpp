// The noise stage's pixel arithmetic: the fixed-point conversion between RGB
// and luminance/chrominance, and the tolerance-limited median of one channel
// row. Only neighbours within the tolerance of the centre take part, so an
// edge between two colours keeps its place while lone speckles vanish.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "filter/noise/noise_stage.h"
#include "platform/sys/cpu_level.h"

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

// Neighbouring pixels have nearly the same median, so each pixel first
// gathers only the values in a narrow band around its left neighbour's
// result and counts the rest. When the median's rank falls inside the band,
// selecting among those few values gives it exactly; otherwise the full
// gather runs. The band follows twice the distance the median last moved,
// and widens fourfold after a miss. Filters columns [first, last).
void FilterColumns(const int32_t* const point[], int points, const int32_t* centre, int32_t first,
                   int32_t last, int32_t level, int32_t* out) {
  int32_t values[kMaxPoints];
  int32_t spare[kMaxPoints];
  int32_t hint = first > 0 ? out[first - 1] : centre[first];
  const int64_t minBand = std::max<int64_t>(level >> 6, 1);
  int64_t band = minBand;
  for (int32_t col = first; col < last; ++col) {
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

// For each 8-bit mask, the lanes whose bit is set, lowest first: the
// permutation that packs the selected lanes of a vector to its front.
constexpr std::array<std::array<int32_t, 8>, 256> MakePackTable() {
  std::array<std::array<int32_t, 8>, 256> table{};
  for (int m = 0; m < 256; ++m) {
    int n = 0;
    for (int lane = 0; lane < 8; ++lane)
      if (m >> lane & 1) table[m][n++] = lane;
  }
  return table;
}
constexpr std::array<std::array<int32_t, 8>, 256> kPackTable = MakePackTable();

// Bounds per refining count, and the part size small enough to select in.
constexpr int kBounds = 8;
constexpr int kSmallPart = 6;

// Counts, per lane, the values above each of the kBounds bounds.
__attribute__((target("avx2"))) void CountAbove(const int32_t* const point[], int points, int32_t col,
                                                const int32_t bound[kBounds][8], int32_t count[kBounds][8]) {
  __m256i above[kBounds];
#pragma GCC unroll 8
  for (int j = 0; j < kBounds; ++j) above[j] = _mm256_setzero_si256();
  const __m256i* b = reinterpret_cast<const __m256i*>(bound);
  for (int p = 0; p < points; ++p) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(point[p] + col));
    // The bounds come straight from memory, so only the counters take
    // registers.
#pragma GCC unroll 8
    for (int j = 0; j < kBounds; ++j) above[j] = _mm256_sub_epi32(above[j], _mm256_cmpgt_epi32(w, b[j]));
  }
#pragma GCC unroll 8
  for (int j = 0; j < kBounds; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(count[j]), above[j]);
}

// Eight neighbouring columns at a time, one per vector lane, one load per
// point for all eight, and no lane waits for its left neighbour. Each lane
// keeps an interval (lo, hi] known to hold its median and the number of
// in-range values at or below lo; one count pass cuts every lane's interval
// into seven parts and keeps the part holding the median. The first cut
// puts its inner parts in a band around the last column already done, where
// the medians mostly lie, and the outer parts reach the tolerance bounds, so
// the median is always found. Once every part is small, the values of each
// lane's part are packed, tagged with their lane, into one stream, and each
// column selects among a few values only. Returns the first column left to
// the scalar path: the vector loads read seven columns ahead, which the
// window's margin covers only while the block stays within the row.
__attribute__((target("avx2"))) int32_t FilterColumnsAvx2(const int32_t* const point[], int points,
                                                          const int32_t* centre, int32_t width, int32_t level,
                                                          int32_t* out) {
  const int32_t blocks = width / 8;
  if (blocks == 0) return 0;
  int32_t streamValue[kMaxPoints * 8 + 8];
  int32_t streamLane[kMaxPoints * 8 + 8];
  int32_t laneValues[8][kMaxPoints];
  int32_t spare[kMaxPoints];
  const __m256i sign = _mm256_set1_epi32(INT32_MIN);
  const int64_t minBand = std::max<int64_t>(level >> 6, 1);
  int64_t band = minBand;
  int32_t hint = centre[0];
  for (int32_t col = 0; col < blocks * 8; col += 8) {
    alignas(32) int32_t bound[kBounds][8], count[kBounds][8];
    int32_t low[8], high[8];
    bool fits = true;
    for (int lane = 0; lane < 8; ++lane) {
      const int32_t v = centre[col + lane];
      low[lane] = Clamp32(int64_t(v) - level);
      high[lane] = Clamp32(int64_t(v) + level);
      fits &= low[lane] != INT32_MIN;
      // Bounds as "above x": low - 1, the band's edges, high.
      const int64_t lo = int64_t(low[lane]) - 1, hi = high[lane];
      const int64_t from = std::clamp<int64_t>(int64_t(hint) - band - 1, lo, hi);
      const int64_t to = std::clamp<int64_t>(int64_t(hint) + band, from, hi);
      bound[0][lane] = int32_t(lo);
      for (int j = 1; j < kBounds - 1; ++j)
        bound[j][lane] = int32_t(from + (to - from) * (j - 1) / (kBounds - 3));
      bound[kBounds - 1][lane] = int32_t(hi);
    }
    if (!fits) {
      // A bound would leave the 32-bit range; such values cannot come from
      // the colour conversion, so the slow path is fine.
      FilterColumns(point, points, centre, col, col + 8, level, out);
      hint = out[col + 7];
      continue;
    }
    CountAbove(point, points, col, bound, count);
    int32_t lo[8], hi[8];
    int32_t below[8], k[8], base[8], partCount[8];
    bool exact[8];
    bool refine = false;
    auto choose = [&](int lane) {
      // In-range values at or below bound j: the values at or below it less
      // those below the range.
      int j = 0;
      while (j + 2 < kBounds && points - count[j + 1][lane] - below[lane] <= k[lane]) ++j;
      lo[lane] = bound[j][lane];
      hi[lane] = bound[j + 1][lane];
      base[lane] = points - count[j][lane] - below[lane];
      partCount[lane] = count[j][lane] - count[j + 1][lane];
      refine |= partCount[lane] > kSmallPart && int64_t(hi[lane]) - lo[lane] > 1;
    };
    for (int lane = 0; lane < 8; ++lane) {
      below[lane] = points - count[0][lane];
      const int inRange = count[0][lane] - count[kBounds - 1][lane];
      k[lane] = inRange / 2;
      exact[lane] = inRange >= 3;
      if (exact[lane]) {
        choose(lane);
      } else {
        lo[lane] = hi[lane] = bound[0][lane];
        base[lane] = partCount[lane] = 0;
      }
    }
    if (refine) {
      // Later cuts run in vector lanes too: seven equal parts of each
      // lane's (lo, hi], picked without a branch. Bounds never decrease
      // with j, so walking the conditions in order keeps the right part.
      // The outer bounds are lo and hi themselves, so every part stays
      // inside the tolerance range and inside the previous part.
      const __m256i small = _mm256_set1_epi32(kSmallPart), one = _mm256_xor_si256(_mm256_set1_epi32(1), sign);
      __m256i vLo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo));
      __m256i vHi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi));
      __m256i vBase = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base));
      __m256i vPart = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(partCount));
      const __m256i vK = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k));
      for (int pass = 0; refine && pass < 8; ++pass) {
        const __m256i span = _mm256_sub_epi32(vHi, vLo);  // as unsigned
        const __m256i spanOdd = _mm256_srli_epi64(span, 32);
        _mm256_store_si256(reinterpret_cast<__m256i*>(bound[0]), vLo);
        for (int j = 1; j < kBounds - 1; ++j) {
          // About lo + span * j / 7 without a division: the high half of
          // span times j * floor(2^32 / 7), which stays below span.
          const __m256i m = _mm256_set1_epi32(int32_t(uint32_t(j) * 613566756u));
          const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(span, m), 32);
          const __m256i odd = _mm256_mul_epu32(spanOdd, m);
          _mm256_store_si256(reinterpret_cast<__m256i*>(bound[j]),
                             _mm256_add_epi32(vLo, _mm256_blend_epi32(even, odd, 0xAA)));
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(bound[kBounds - 1]), vHi);
        CountAbove(point, points, col, bound, count);
        const __m256i c0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(count[0]));
        const __m256i rank = _mm256_sub_epi32(vK, vBase);
        __m256i newLo = vLo, cLo = c0;
        __m256i newHi = vHi, cHi = _mm256_load_si256(reinterpret_cast<const __m256i*>(count[kBounds - 1]));
        __m256i after[kBounds];
        for (int j = 1; j < kBounds - 1; ++j) {
          const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(count[j]));
          // Past bound j: more values up to it than the rank.
          after[j] = _mm256_cmpgt_epi32(_mm256_sub_epi32(c0, c), rank);
          const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(bound[j]));
          newLo = _mm256_blendv_epi8(b, newLo, after[j]);
          cLo = _mm256_blendv_epi8(c, cLo, after[j]);
        }
        for (int j = kBounds - 2; j >= 1; --j) {
          const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(count[j]));
          const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(bound[j]));
          newHi = _mm256_blendv_epi8(newHi, b, after[j]);
          cHi = _mm256_blendv_epi8(cHi, c, after[j]);
        }
        vBase = _mm256_add_epi32(vBase, _mm256_sub_epi32(c0, cLo));
        vPart = _mm256_sub_epi32(cLo, cHi);
        vLo = newLo;
        vHi = newHi;
        const __m256i wide = _mm256_cmpgt_epi32(_mm256_xor_si256(_mm256_sub_epi32(vHi, vLo), sign), one);
        refine = _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpgt_epi32(vPart, small), wide)) != 0;
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo), vLo);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi), vHi);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(base), vBase);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(partCount), vPart);
    }
    // Unsigned ranges as signed comparisons: flip the top bit of both sides.
    // An empty part (lo == hi) spans everything and is ignored below.
    alignas(32) int32_t first[8], spanOf[8];
    for (int lane = 0; lane < 8; ++lane) {
      first[lane] = int32_t(int64_t(lo[lane]) + 1);
      spanOf[lane] = int32_t(uint32_t(hi[lane]) - uint32_t(lo[lane]) - 1u);
    }
    const __m256i vFrom = _mm256_load_si256(reinterpret_cast<const __m256i*>(first));
    const __m256i vSpan = _mm256_xor_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(spanOf)), sign);
    int streamed = 0;
    for (int p = 0; p < points; ++p) {
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(point[p] + col));
      const __m256i off = _mm256_cmpgt_epi32(_mm256_xor_si256(_mm256_sub_epi32(w, vFrom), sign), vSpan);
      const int mask = ~_mm256_movemask_ps(_mm256_castsi256_ps(off)) & 0xFF;
      const __m256i pack = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kPackTable[mask].data()));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(streamValue + streamed),
                          _mm256_permutevar8x32_epi32(w, pack));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(streamLane + streamed), pack);
      streamed += __builtin_popcount(unsigned(mask));
    }
    int stored[8] = {};
    for (int i = 0; i < streamed; ++i) {
      const int lane = streamLane[i];
      laneValues[lane][stored[lane]++] = streamValue[i];
    }
    int32_t lowest = hint, highest = hint;
    for (int lane = 0; lane < 8; ++lane) {
      int32_t result;
      if (exact[lane] && stored[lane] == partCount[lane] && partCount[lane] > 0) {
        result = SelectKth(laneValues[lane], spare, stored[lane], k[lane] - base[lane]);
      } else {
        result = PickSplitAtCentre(point, points, col + lane, centre[col + lane], low[lane], high[lane],
                                   laneValues[lane], spare);
      }
      out[col + lane] = result;
      lowest = std::min(lowest, result);
      highest = std::max(highest, result);
    }
    // The band should reach from the last result to the medians of the next
    // eight columns; the spread of this block's medians predicts that.
    band = std::max<int64_t>((band + 2 * (int64_t(highest) - lowest)) >> 1, minBand);
    hint = out[col + 7];
  }
  return blocks * 8;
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
  int32_t col = 0;
  if (CpuLevel() >= kCpuAvx2) col = FilterColumnsAvx2(point, points, centre, width, level, out);
  FilterColumns(point, points, centre, col, width, level, out);
}
