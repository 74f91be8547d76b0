// The noise stage's neighbourhoods: the seeded generator, the mask shapes
// (square, disc, diamond, cross, sparse random disc) and the symmetries that
// turn the sparse disc from row to row, so that its gaps do not leave a
// regular pattern in the image.
#include <cstring>

#include "filter/base/status.h"
#include "filter/noise/noise_stage.h"

namespace {

constexpr int32_t kModulus = 2147483647;  // 2^31 - 1
constexpr int32_t kMultiplier = 16807;
constexpr int32_t kQuotient = 127773;  // kModulus / kMultiplier
constexpr int32_t kRemainder = 2836;   // kModulus % kMultiplier
constexpr int kSparseDraws = 10000;

// Candidates of the sparse disc and how many are left.
struct Candidates {
  uint8_t at[kNoiseMaskSide][kNoiseMaskSide];
  int left;
};

// A chosen point keeps every other point at least two steps away (the
// corners of its 5 x 5 neighbourhood stay available).
void Choose(int x, int y, int n, Candidates* cand, NoiseMask mask) {
  mask[y][x] = 1;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      if ((dx == -2 || dx == 2) && (dy == -2 || dy == 2)) continue;
      const int cx = x + dx, cy = y + dy;
      if (cx < 0 || cy < 0 || cx >= n || cy >= n || !cand->at[cy][cx]) continue;
      cand->at[cy][cx] = 0;
      --cand->left;
    }
  }
}

void BuildSparseDisc(int r, NoiseRandom* random, NoiseMask mask) {
  const int n = 2 * r + 1;
  Candidates cand{};
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if ((x - r) * (x - r) + (y - r) * (y - r) <= r * r) {
        cand.at[y][x] = 1;
        ++cand.left;
      }
    }
  }
  Choose(r, r, n, &cand, mask);
  for (int draw = 0; draw < kSparseDraws && cand.left > 0; ++draw) {
    const int32_t c = NoiseRandomNext(random);
    const int32_t d = NoiseRandomNext(random);
    const int x = (c >> 11) % n, y = (d >> 11) % n;
    if (cand.at[y][x]) Choose(x, y, n, &cand, mask);
  }
  for (int y = 0; y < n && cand.left > 0; ++y) {
    for (int x = 0; x < n; ++x) {
      if (cand.at[y][x]) Choose(x, y, n, &cand, mask);
    }
  }
}

}  // namespace

void NoiseRandomSeed(NoiseRandom* random, int32_t seed) { random->state = seed; }

int32_t NoiseRandomNext(NoiseRandom* random) {
  const int32_t x = random->state;
  int32_t next = kMultiplier * (x % kQuotient) - kRemainder * (x / kQuotient);
  if (next <= 0) next += kModulus;
  random->state = next;
  return next;
}

int NoiseMaskBuild(int shape, int radius, NoiseRandom* random, NoiseMask mask) {
  if (radius < 0 || radius > kNoiseMaxRadius) return kErrParam;
  std::memset(mask, 0, sizeof(NoiseMask));
  const int r = radius, n = 2 * r + 1;
  if (r == 0) {
    mask[0][0] = 1;
    return 0;
  }
  switch (shape) {
    case kNoiseShapeSparseDisc:
      BuildSparseDisc(r, random, mask);
      return 0;
    case kNoiseShapeSquare:
    case kNoiseShapeDisc:
    case kNoiseShapeDiamond:
    case kNoiseShapeCross:
      break;
    default:
      mask[r][r] = 1;
      return 0;
  }
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int ax = x - r, ay = y - r;
      bool in = true;
      if (shape == kNoiseShapeDisc) in = ax * ax + ay * ay <= r * r;
      if (shape == kNoiseShapeDiamond) in = (ax < 0 ? -ax : ax) + (ay < 0 ? -ay : ay) <= r;
      if (shape == kNoiseShapeCross) in = ax == 0 || ay == 0;
      mask[y][x] = in ? 1 : 0;
    }
  }
  return 0;
}

void NoiseMaskReorient(int radius, int symmetry, NoiseMask mask) {
  if (radius <= 0 || radius > kNoiseMaxRadius) return;
  const int n = 2 * radius + 1, m = n - 1;
  NoiseMask old;
  std::memcpy(old, mask, sizeof(NoiseMask));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      uint8_t v = old[i][j];
      switch (symmetry) {
        case 0: v = old[j][i]; break;
        case 1: v = old[m - j][i]; break;
        case 2: v = old[i][m - j]; break;
        case 3: v = old[j][m - i]; break;
        case 4: v = old[m - i][j]; break;
        case 5: v = old[m - j][m - i]; break;
        case 6: v = old[m - i][m - j]; break;
        default: break;
      }
      mask[i][j] = v;
    }
  }
}
