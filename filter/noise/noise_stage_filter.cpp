// The noise stage's pixel arithmetic: the fixed-point conversion between RGB
// and luminance/chrominance, and the tolerance-limited median of one channel
// row. Only neighbours within the tolerance of the centre take part, so an
// edge between two colours keeps its place while lone speckles vanish.
#include <algorithm>
#include <cstdint>

#include "filter/noise/noise_stage.h"

namespace {

constexpr int kMaxPoints = kNoiseMaskSide * kNoiseMaskSide;

// The eight rays of the star walk, as (x, y) steps.
constexpr int kStarDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kStarDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

int32_t Limit(int64_t v, int32_t maxValue) {
  return v < 0 ? 0 : v > maxValue ? maxValue : int32_t(v);
}

// One value stays, two are averaged (rounding down), more give the median.
int32_t Pick(int32_t* values, int count) {
  if (count == 1) return values[0];
  if (count == 2) return int32_t((int64_t(values[0]) + values[1]) >> 1);
  std::nth_element(values, values + count / 2, values + count);
  return values[count / 2];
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
  // The mask as a list of (row, column offset), row by row, so the inner
  // loop touches only the points that count.
  const int n = 2 * r + 1;
  const int32_t* pointRow[kMaxPoints];
  int pointDx[kMaxPoints];
  int points = 0;
  if (shape != kNoiseShapeStar) {
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        if (!mask[y][x]) continue;
        pointRow[points] = rows[y];
        pointDx[points] = x - r;
        ++points;
      }
    }
  }
  int32_t values[kMaxPoints];
  for (int32_t col = 0; col < width; ++col) {
    const int32_t v = centre[col];
    const int64_t low = int64_t(v) - level, high = int64_t(v) + level;
    int count = 0;
    if (shape == kNoiseShapeStar) {
      values[count++] = v;
      for (int dir = 0; dir < 8; ++dir) {
        for (int step = 1; step <= r; ++step) {
          const int32_t w = rows[r + kStarDy[dir] * step][col + kStarDx[dir] * step];
          if (w < low || w > high) break;
          values[count++] = w;
        }
      }
    } else {
      for (int p = 0; p < points; ++p) {
        const int32_t w = pointRow[p][col + pointDx[p]];
        if (w >= low && w <= high) values[count++] = w;
      }
    }
    out[col] = count > 0 ? Pick(values, count) : v;
  }
}
