// KeenColor's hue step: the six hue handles go to the dominant hues of the
// image, found as peaks of a chroma-weighted hue histogram; handles left
// over are spread over the widest gaps between them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "filter/keencolor/keencolor_internal.h"

namespace {

constexpr int kHueBins = 360;
constexpr int kMaxPeaks = 6;
constexpr int kMaxRounds = 100;
constexpr float kMinChroma = 0.05f;
constexpr int kMinPeakDistance = 10;

using HueHistogram = int64_t[kHueBins];

int Wrap(int i) { return ((i % kHueBins) + kHueBins) % kHueBins; }

void Smooth(HueHistogram h) {
  static constexpr int kKernel[9] = {1, 2, 3, 4, 5, 4, 3, 2, 1};
  HueHistogram out;
  for (int i = 0; i < kHueBins; ++i) {
    int64_t s = 0;
    for (int j = 0; j < 9; ++j) s += kKernel[j] * h[Wrap(i + j - 4)];
    out[i] = (s + 12) / 25;
  }
  std::memcpy(h, out, sizeof out);
}

// The histogram summed outwards from i while the values do not rise; each
// bin is counted once even on a histogram that never rises.
int64_t Area(const HueHistogram h, int i) {
  int64_t area = h[i];
  int steps = 0;
  for (int64_t prev = h[i]; steps < kHueBins - 1; ++steps) {
    const int64_t v = h[Wrap(i - steps - 1)];
    if (v > prev) break;
    area += v;
    prev = v;
  }
  for (int64_t prev = h[i], j = 1; steps < kHueBins - 1; ++steps, ++j) {
    const int64_t v = h[Wrap(i + int(j))];
    if (v > prev) break;
    area += v;
    prev = v;
  }
  return area;
}

struct Peak {
  int pos;
  int64_t area;
};

// One scan for peaks; false when a seventh peak ended it.
bool ScanPeaks(const HueHistogram h, Peak* peaks, int* count) {
  int64_t d[kHueBins];
  int64_t minD = 0, maxH = 0;
  for (int i = 0; i < kHueBins; ++i) {
    d[i] = h[Wrap(i - 1)] + h[Wrap(i + 1)] - 2 * h[i];
    if (i == 0 || d[i] < minD) minD = d[i];
    if (i == 0 || h[i] > maxH) maxH = h[i];
  }
  const int64_t curvatureLimit = (minD - 50) / 100;
  const int64_t areaLimit = (maxH + 50) / 100;
  *count = 0;
  int runPeak = -1;  // the peak recorded for the current run of strong curvature
  for (int i = 0; i < kHueBins; ++i) {
    if (d[i] > curvatureLimit) {
      runPeak = -1;
      continue;
    }
    if (!(d[i] < d[Wrap(i - 1)] && d[i] < d[Wrap(i + 1)])) continue;
    const int64_t area = Area(h, i);
    if (area < areaLimit) continue;
    if (runPeak < 0) {
      if (*count == kMaxPeaks) return false;
      runPeak = (*count)++;
      peaks[runPeak] = {i, area};
    } else if (d[i] > d[peaks[runPeak].pos]) {
      peaks[runPeak] = {i, area};
    }
  }
  return true;
}

int CircularDistance(int a, int b) {
  const int d = Wrap(a - b);
  return d > kHueBins / 2 ? kHueBins - d : d;
}

struct Position {
  int deg;
  bool inserted;
};

// Fills positions up to six: midpoints of the widest gaps first, then the
// inserted ones spread evenly between the detected peaks around them.
int CompletePositions(const Peak* peaks, int n, int out[kMaxPeaks]) {
  Position pos[kMaxPeaks];
  n = std::clamp(n, 1, kMaxPeaks);
  for (int i = 0; i < n; ++i) pos[i] = {peaks[i].pos, false};
  // At most six entries: a plain insertion sort.
  auto sortByDegree = [&pos](int count) {
    for (int i = 1; i < count; ++i)
      for (int j = i; j > 0 && pos[j - 1].deg > pos[j].deg; --j) std::swap(pos[j - 1], pos[j]);
  };
  sortByDegree(n);
  while (n < kMaxPeaks) {
    int widest = -1, at = 0;
    for (int i = 0; i < n; ++i) {
      const int next = i + 1 < n ? pos[i + 1].deg : pos[0].deg + kHueBins;
      if (next - pos[i].deg > widest) widest = next - pos[i].deg, at = i;
    }
    pos[n++] = {Wrap(pos[at].deg + (widest + 1) / 2), true};
    sortByDegree(n);
  }
  for (int i = 0; i < n; ++i) {
    if (pos[i].inserted) continue;
    int m = 0;
    int j = (i + 1) % n;
    while (pos[j].inserted) ++m, j = (j + 1) % n;
    if (m == 0) continue;
    const int left = pos[i].deg;
    int right = pos[j].deg;
    if (right <= left) right += kHueBins;
    for (int k = 0; k < m; ++k) {
      const double at = left + double(k + 1) * (right - left) / (m + 1);
      pos[(i + 1 + k) % n].deg = Wrap(int(std::floor(at + 0.5)));
    }
  }
  sortByDegree(n);
  for (int i = 0; i < n; ++i) out[i] = pos[i].deg;
  return n;
}

}  // namespace

int AutoHues(EditPars* editPars, const ToolImage* image, int quality, int gridIndex) {
  int status = KcCheck(editPars, image, quality, gridIndex);
  if (status) return status;
  KcCorrectedImage img;
  status = img.Open(editPars, image, quality, kToolMaskTone, gridIndex);
  HueHistogram h = {};
  const int32_t full = img.Full();
  const int32_t minSpread = int32_t(std::ceil(kMinChroma * float(full)));
  const float scale = 1.0f / float(full);
  for (int32_t k = 0; status == 0 && k < img.Rows(); ++k) {
    const uint16_t* rgb[3];
    if ((status = img.Row(k, rgb))) break;
    for (int32_t i = 0; i < img.Cols(); ++i) {
      const int32_t r = rgb[0][i], g = rgb[1][i], b = rgb[2][i];
      const int32_t mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
      // Greys and near-greys add nothing; most of a photograph's pixels
      // are skipped here before any division.
      if (mx - mn < minSpread) continue;
      const float c[3] = {float(r) * scale, float(g) * scale, float(b) * scale};
      float hcl[3];
      CmRgbToHsx(c, 1, hcl);
      if (hcl[1] < kMinChroma) continue;
      const int bin = std::clamp(int(std::floor(360.0f * hcl[0] + 0.5f)), 0, kHueBins - 1);
      h[bin] += int64_t(std::floor(256.0f * hcl[1] + 0.5f));
    }
  }
  CmScratchRelease();
  if (status) return status;

  for (int round = 0; round < 5; ++round) Smooth(h);
  Peak peaks[kMaxPeaks];
  int n = 0;
  for (int round = 0; round < kMaxRounds; ++round) {
    if (ScanPeaks(h, peaks, &n)) break;
    Smooth(h);
  }
  // Largest first, then position order wins (both sorts stable); of two
  // neighbours closer than 10 degrees the weaker goes.
  std::stable_sort(peaks, peaks + n, [](const Peak& a, const Peak& b) { return a.area > b.area; });
  std::stable_sort(peaks, peaks + n, [](const Peak& a, const Peak& b) { return a.pos < b.pos; });
  for (int i = 1; i < n;) {
    if (CircularDistance(peaks[i - 1].pos, peaks[i].pos) < kMinPeakDistance) {
      const int drop = peaks[i].area <= peaks[i - 1].area ? i : i - 1;
      std::copy(peaks + drop + 1, peaks + n, peaks + drop);
      --n;
    } else {
      ++i;
    }
  }
  int positions[kMaxPeaks];
  if (n == 0) {
    for (int i = 0; i < kMaxPeaks; ++i) positions[i] = 60 * i;
  } else {
    CompletePositions(peaks, n, positions);
  }
  for (int i = 0; i < kHueEntries; ++i) {
    HueEntry& e = editPars->hue[i];
    e.baseHue = float(positions[i]);
    e.hueShift = 0.0f;
    e.brightness = 0.5f;
    e.saturation = 0.5f;
  }
  return kOk;
}
