// Whole-image restatement of the reduction; see reference_reduction.h.
#include "reference_reduction.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace {

// Triangle weight: 1 at distance 0, falling linearly to 0 at distance 1 on either side.
float TentOf(float x) {
  if (x < 0) x = -x;
  return x < 1.0f ? 1.0f - x : 0.0f;
}

// tw is the width when the box height limits and th the height when the box width limits, both
// rounded. For 3000x2000 into 600x600, tw = 900 and th = 400; 900 exceeds 600, so the result is
// 600x400.
void FitIntoBox(int64_t W, int64_t H, int64_t bw, int64_t bh, int& w, int& h) {
  const int64_t tw = (bh * W + H / 2) / H;
  const int64_t th = (bw * H + W / 2) / W;
  int64_t rw = tw, rh = bh;
  // When both candidates fit, the one with the larger area wins.
  if (bw < tw || (!(bh < th) && tw * bh < th * bw)) {
    rw = bw;
    rh = th;
  }
  if (W <= bw && H <= bh) {  // fits: kept whole
    rw = W;
    rh = H;
  }
  if (rw > W) rw = W;
  if (rh > H) rh = H;
  w = int(rw);
  h = int(rh);
}

}  // namespace

ReferenceBank ReferenceFilterBank(int inputs, int outputs) {
  ReferenceBank bank;
  const float s = float(inputs - 1) / float(outputs - 1);
  int kLow = -1;
  while (TentOf(float(kLow) / s) > 0) kLow--;
  int kHigh = 1;
  while (TentOf((float(kHigh) - 1.0f + 0.0625f) / s) > 0) kHigh++;
  bank.taps = kHigh - kLow - 1;
  bank.centre = -kLow - 1;
  for (int p = 0; p < 16; ++p) {
    std::vector<float> raw;
    float sum = 0;
    for (int k = kLow + 1; k < kHigh; ++k) {
      raw.push_back(TentOf((float(k) - float(p) / 16.0f) / s));
      sum += raw.back();
    }
    std::vector<int> row;
    int total = 0;
    for (float r : raw) {
      row.push_back(int(std::floor(65536.0f * (r / sum) + 0.5f)));
      total += row.back();
    }
    // The rounding remainder goes to the tap at taps/2, so every phase row sums to exactly 65536.
    row[size_t(bank.taps / 2)] += 65536 - total;
    bank.phase.push_back(row);
  }
  return bank;
}

PlanarImage ReferenceReduce(const PlanarImage& image, int maxValue, int boxWidth, int boxHeight) {
  const int W = image.width, H = image.height, C = image.channels;
  int w = 0, h = 0;
  FitIntoBox(W, H, boxWidth, boxHeight, w, h);
  PlanarImage out{w, h, C, std::vector<int>(size_t(w) * h * C)};
  const int64_t dx = (int64_t(W - 1) << 16) / (w - 1);
  const int64_t dy = (int64_t(H - 1) << 16) / (h - 1);
  // The smaller 16.16 step belongs to the axis reduced least. It is used for both axes and decides
  // which axis the bank is built for.
  const int64_t D = dx <= dy ? dx : dy;

  // A step of exactly 1.0 makes (x*D + 32768) >> 16 equal x, so the box takes the source's
  // top-left pixels unchanged.
  if (D == 65536) {
    for (int c = 0; c < C; ++c)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          out(c, x, y) = image.at.at((size_t(c) * H + size_t((y * D + 32768) >> 16)) * W + size_t((x * D + 32768) >> 16));
    return out;
  }

  const ReferenceBank bank = dx <= dy ? ReferenceFilterBank(W, w) : ReferenceFilterBank(H, h);
  const int n = bank.taps, centre = bank.centre;
  const std::vector<int>& edge = bank.phase[0];
  // The phase is counted in sixteenths and truncated. For pos = 81920 (1.25), 81920 >> 12 = 20 and
  // 20 & 15 = 4.
  auto phaseOf = [](int64_t pos) -> int { return int((pos >> 12) & 15); };

  // Every source row reduced horizontally.
  std::vector<int64_t> across(size_t(C) * H * w);
  auto acrossAt = [&](int c, int x, int y) -> int64_t& { return across.at((size_t(c) * H + y) * w + x); };
  for (int c = 0; c < C; ++c)
    for (int y = 0; y < H; ++y) {
      auto src = [&](int64_t x) {
        if (x < 0 || x >= W) throw std::out_of_range("tap outside the row");
        return int64_t(image(c, int(x), y));
      };
      for (int j = 0; j < w; ++j) {
        int64_t sum = 0;
        // Border columns use phase 0, with taps past the row's end replaced by the border pixel.
        // The last column reads its taps mirrored, from W-1 inward.
        if (j == 0) {
          for (int i = 0; i < n; ++i) sum += edge[i] * src(i < centre ? 0 : i - centre);
        } else if (j == w - 1) {
          for (int i = 0; i < n; ++i) sum += edge[i] * src(i < centre ? W - 1 : W - 1 - (i - centre));
        } else {
          const int64_t pos = j * D;
          const std::vector<int>& wt = bank.phase[size_t(phaseOf(pos))];
          for (int i = 0; i < n; ++i) sum += wt[size_t(i)] * src((pos >> 16) + i - centre);
        }
        acrossAt(c, j, y) = (sum + 32768) >> 16;
      }
    }

  // Output row k is finished at the first source row that reaches the next
  // output row's position (or at the last row), and it collects rows from the
  // moment it is next in line, i.e. right after row k - 2 was finished.
  const int shift = maxValue > 255 ? 1 : 0;
  // For 16-bit samples every vertical weight is halved, so a full set sums to 32768.
  const int64_t full = 65536 >> shift;
  std::vector<int> finishedAt(static_cast<size_t>(h));
  for (int k = 0; k < h; ++k) {
    // e is the last row before the next output position. It is then kept strictly increasing and
    // at most H-1. For 5 -> 3, D = 131072 gives finishedAt = {1, 3, 4}.
    int64_t e = ((k + 1) * D + 65535) / 65536 - 1;
    if (k > 0 && e <= finishedAt[size_t(k - 1)]) e = finishedAt[size_t(k - 1)] + 1;
    finishedAt[size_t(k)] = int(e < H - 1 ? e : H - 1);
  }
  for (int k = 0; k < h; ++k) {
    const int64_t pos = k * D;
    const std::vector<int>& wt = bank.phase[size_t(phaseOf(pos))];
    const int first = k >= 2 ? finishedAt[size_t(k - 2)] + 1 : 0;
    const int last = finishedAt[size_t(k)];
    for (int c = 0; c < C; ++c)
      for (int x = 0; x < w; ++x) {
        int64_t sum = 0, weight = 0;
        if (k == 0)
          for (int i = 0; i < centre; ++i) {
            sum += (edge[i] >> shift) * acrossAt(c, x, 0);
            weight += edge[i] >> shift;
          }
        for (int r = first; r <= last; ++r) {
          const int64_t index = r + centre - (pos >> 16);
          if (index < 0 || index >= n) continue;
          sum += (wt[size_t(index)] >> shift) * acrossAt(c, x, r);
          weight += wt[size_t(index)] >> shift;
        }
        // Rows missing below the image repeat row H-1 with the edge weights, capped so the total
        // never passes full. For the last row of 5 -> 3, rows 3 and 4 bring 16384 and 32768, and
        // the edge adds the remaining 16384.
        if (last == H - 1)
          for (int i = 0; i < centre; ++i) {
            int64_t add = edge[i] >> shift;
            if (weight + add > full) add = full - weight;
            if (add < 0) add = 0;
            sum += add * acrossAt(c, x, H - 1);
            weight += add;
          }
        out(c, x, k) = int((sum + weight / 2) / weight);
      }
  }
  return out;
}
