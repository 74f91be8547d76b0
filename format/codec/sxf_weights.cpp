// Node weights of the coder (see sxf_weights.h): built once per stripe, or
// once for all stripes without a boosted region.
#include "format/codec/sxf_weights.h"

namespace sxf {
namespace {

inline bool Inside(const SxfRegion& r, int64_t x, int64_t y) {
  return r.left <= x && x <= static_cast<int64_t>(r.left) + r.width && r.top <= y &&
         y <= static_cast<int64_t>(r.top) + r.height;
}

// Node weights (first NT bytes of w) and the smallest finest-level weight
// below every node (next NT bytes) of one tree; tree position and regions
// only when the tree touches a boosted region.
void TreeWeights(const StripeJob& job, int32_t c, bool boosted, int32_t tx, int32_t ty, uint8_t* w) {
  const TreeTables& t = *job.tables;
  const int32_t L = t.levels;
  const int32_t NT = t.nodesPerTree;
  uint8_t* mn = w + NT;
  const int32_t base = BaseWeight(job.colourCode, c);
  for (int32_t n = t.finestFirst; n < NT; ++n) {
    int wv = base + (t.nodeOrientation[n] == 2 ? 0 : 1);
    if (boosted) {
      const int32_t e = 4 * n + 3;
      const int64_t x = (static_cast<int64_t>(tx) << L) + t.xOffset[e];
      const int64_t y = job.firstRow + (static_cast<int64_t>(ty) << L) + t.yOffset[e];
      for (int r = 0; r < job.regionCount; ++r) {
        if (Inside(job.regions[r], x, y)) {
          wv += job.boost;
          break;
        }
      }
    }
    w[n] = static_cast<uint8_t>(wv > 255 ? 255 : wv);
    mn[n] = w[n];
  }
  for (int32_t n = t.finestFirst - 1; n >= 0; --n) {
    const int32_t first = n == 0 ? 1 : 4 * n;
    uint8_t mx = 0, lo = 255;
    for (int32_t ch = first; ch < 4 * n + 4; ++ch) {
      if (w[ch] > mx) mx = w[ch];
      if (mn[ch] < lo) lo = mn[ch];
    }
    w[n] = mx;  // largest finest weight for now
    mn[n] = lo;
  }
  for (int32_t n = 0; n < t.finestFirst; ++n) {
    const int add = n == 0 ? L : t.nodeLevel[n] - 1;
    const int wv = w[n] + add;
    w[n] = static_cast<uint8_t>(wv > 255 ? 255 : wv);
  }
  // Finest nodes have no descendants.
  for (int32_t n = t.finestFirst; n < NT; ++n) mn[n] = 255;
}

}  // namespace

void BuildWeights(const StripeJob& job, const Geometry& geo) {
  // Without a boosted region every stripe has the same weights (all stripes
  // have the same coded height): the later stripes keep the first one's,
  // each slot those of the first stripe it held.
  if (job.stripeNumber > job.slotCount && !(job.regionCount > 0 && job.boost > 0)) return;
  const int32_t L = job.tables->levels;
  const size_t pair = 2 * static_cast<size_t>(job.tables->nodesPerTree);
  const int32_t perChannel = geo.treesX * geo.treesY;
  uint8_t* shared = job.weights + static_cast<size_t>(geo.trees) * pair;
  for (int32_t c = 0; c < job.channels; ++c) TreeWeights(job, c, false, 0, 0, shared + c * pair);
  for (int32_t tree = 0; tree < geo.trees; ++tree) {
    const int32_t c = tree / perChannel;
    const int32_t tIndex = tree % perChannel;
    const int32_t tx = tIndex % geo.treesX, ty = tIndex / geo.treesX;
    bool boosted = false;
    if (job.regionCount > 0 && job.boost > 0) {
      const int64_t x0 = static_cast<int64_t>(tx) << L, y0 = job.firstRow + (static_cast<int64_t>(ty) << L);
      const int64_t size = int64_t{1} << L;
      for (int r = 0; r < job.regionCount && !boosted; ++r) {
        const SxfRegion& reg = job.regions[r];
        boosted = reg.left <= x0 + size && x0 <= static_cast<int64_t>(reg.left) + reg.width &&
                  reg.top <= y0 + size && y0 <= static_cast<int64_t>(reg.top) + reg.height;
      }
    }
    if (boosted) {
      uint8_t* own = job.weights + static_cast<size_t>(tree) * pair;
      TreeWeights(job, c, true, tx, ty, own);
      job.treeWeights[tree] = own;
    } else {
      job.treeWeights[tree] = shared + c * pair;
    }
  }
}

int32_t BaseWeight(int code, int channel) {
  if (channel != 0) return 0;
  if (code == 6 || code == 8 || code == 20) return 1;
  if (code == 7 || code == 19 || code == 21) return 2;
  return 0;
}

}  // namespace sxf
