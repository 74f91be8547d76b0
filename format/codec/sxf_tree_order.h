// Between the stripe layout and the coder's tree order: the encoder's
// gathering (with the set bounds of every tree while it is in cache) and the
// decoder's scattering. A part of sxf_coder.cpp, included there only, like
// the coder's other parts.
#pragma once

#include "format/codec/sxf_coder_passes.h"

namespace sxf {
namespace {

template <bool kEncode, typename T>
inline void Coder<kEncode, T>::Scatter(int32_t rowFirst, int32_t rowEnd, uint32_t* out,
                                       int32_t outRows) const {
  const int32_t L = t_.levels;
  for (int32_t c = 0; c < job_.channels; ++c) {
    for (int32_t ty = rowFirst; ty < rowEnd; ++ty) {
      for (int32_t tx = 0; tx < geo_.treesX; ++tx) {
        const int32_t tree = (c * geo_.treesY + ty) * geo_.treesX + tx;
        ScatterTree(tree,
                    out + (static_cast<ptrdiff_t>(c) * outRows + ((ty - rowFirst) << L)) * job_.codedWidth +
                        (tx << L));
      }
    }
  }
}

template <bool kEncode, typename T>
inline void Coder<kEncode, T>::ScatterTree(int32_t tree, uint32_t* dst) const {
  const int32_t side = 1 << t_.levels;
  const int32_t words = geo_.nodesPerTree >= 64 ? geo_.nodesPerTree / 64 : 1;
  // Entry e of the tree is coarse[e] below the split, fine[e] from it on.
  const uint32_t g0 = static_cast<uint32_t>(tree) << geo_.treeShift;
  const int32_t split = 4 * geo_.coarseNodes;
  const T* coarse = Coef(g0, 0, 0);
  const T* fine = Coef(g0 + static_cast<uint32_t>(geo_.coarseNodes), 0, 0) - split;
  if (visited_ != nullptr) {
    const uint64_t* bits = visited_ + ((static_cast<size_t>(tree) << geo_.treeShift) >> 6);
    const int32_t shift = static_cast<int32_t>((static_cast<size_t>(tree) << geo_.treeShift) & 63);
    const uint64_t mask = geo_.nodesPerTree >= 64 ? ~uint64_t{0} : (uint64_t{1} << geo_.nodesPerTree) - 1;
    uint64_t both = mask;
    for (int32_t w = 0; w < words; ++w) both &= bits[w] >> shift;
    // Every node visited (lossless files): the plain copy below.
    const bool all = (both & mask) == mask;
    if (!all) {
      // Zeros, then the visited nodes only: the words of nodes never
      // visited are not read, so that their pages are never touched.
      for (int32_t y = 0; y < side; ++y)
        std::memset(dst + static_cast<size_t>(y) * job_.codedWidth, 0, side * 4);
      for (int32_t w = 0; w < words; ++w) {
        uint64_t set = (bits[w] >> shift) & mask;
        for (; set != 0; set &= set - 1) {
          const int32_t e = 4 * (64 * w + std::countr_zero(set));
          const T* src = e < split ? coarse : fine;
          for (int j = 0; j < 4; ++j) {
            const uint32_t u = src[e + j];
            const uint32_t negative = u >> kTop;
            dst[t_.entryOffset[e + j]] = ((u & kMagT) ^ (0u - negative)) + negative;
          }
        }
      }
      return;
    }
  }
  // Every node visited: the tree read in its own order, each part apart,
  // the writes land inside the tree's block.
  const int32_t* at = t_.entryOffset;
  auto copy = [&](const T* src, int32_t e0, int32_t e1) {
    for (int32_t e = e0; e < e1; ++e) {
      const uint32_t u = src[e];
      const uint32_t negative = u >> kTop;
      dst[at[e]] = ((u & kMagT) ^ (0u - negative)) + negative;
    }
  };
  copy(coarse, 0, split);
  copy(fine, split, 4 * geo_.nodesPerTree);
}

template <bool kEncode, typename T>
int32_t Coder<kEncode, T>::GatherTrees(int32_t rowFirst, int32_t rowEnd, const uint32_t* from,
                                       int32_t srcRows) {
  const int32_t NT = geo_.nodesPerTree;
  const int32_t entries = NT * 4;
  const int32_t side = 1 << t_.levels;
  const int32_t finest = t_.finestFirst;
  // Nodes from here on have only finest-level children, which have no sets.
  const int32_t lastParents = finest / 4;
  int K = 0;
  T* const ordered = reinterpret_cast<T*>(job_.ordered);
  for (int32_t ch = 0; ch < job_.channels; ++ch) {
    for (int32_t ty = rowFirst; ty < rowEnd; ++ty) {
      for (int32_t tx = 0; tx < geo_.treesX; ++tx) {
        const int32_t tree = (ch * geo_.treesY + ty) * geo_.treesX + tx;
        // Gather into tree order, as sign and magnitude, reading rows in order.
        const ptrdiff_t row = static_cast<ptrdiff_t>(ch) * srcRows + ((ty - rowFirst) << t_.levels);
        const uint32_t* src = from + row * job_.codedWidth + (tx << t_.levels);
        T* base = ordered + static_cast<size_t>(tree) * entries;
        const uint16_t* entry = t_.positionEntry;
        for (int32_t y = 0; y < side; ++y, src += job_.codedWidth, entry += side) {
          for (int32_t x = 0; x < side; ++x) {
            const uint32_t u = src[x];
            const uint32_t negative = u >> 31;
            const uint32_t m = (u ^ (0u - negative)) + negative;
            base[entry[x]] = static_cast<T>((negative << kTop) | m);
          }
        }
        // Bounds of the sets below every member of every node that has sets;
        // nodes of the finest level have none and their bounds are never read.
        const uint32_t g0 = static_cast<uint32_t>(tree) << geo_.treeShift;
        uint8_t* bounds = job_.bounds + 4 * static_cast<size_t>(tree) * finest;
        const uint8_t* weight = Weights(g0);
        for (int32_t n = finest - 1; n >= 1; --n) {
          uint8_t* bd = bounds + 4 * n;
          for (int j = 0; j < 4; ++j) {
            const int32_t child = 4 * n + j;
            const T* c = base + 4 * child;
            const uint32_t any = static_cast<uint32_t>((c[0] | c[1] | c[2] | c[3]) & kMagT);
            int m = any ? BitLength(any) + weight[child] : 0;
            if (n < lastParents) {
              const uint8_t* cb = bounds + 4 * child;
              const int below = std::max(std::max(cb[0], cb[1]), std::max(cb[2], cb[3]));
              if (below > m) m = below;
            }
            bd[j] = static_cast<uint8_t>(m > 255 ? 255 : m);
          }
        }
        // The root: its three children and its own detail members.
        uint8_t* bd = bounds;
        for (int j = 1; j < 4; ++j) {
          const T* c = base + 4 * j;
          const uint32_t any = static_cast<uint32_t>((c[0] | c[1] | c[2] | c[3]) & kMagT);
          int m = any ? BitLength(any) + weight[j] : 0;
          if (j < finest) {
            const uint8_t* cb = bounds + 4 * j;
            for (int q = 0; q < 4; ++q) m = std::max<int>(m, cb[q]);
          }
          bd[j] = static_cast<uint8_t>(m > 255 ? 255 : m);
        }
        const int w0 = weight[0];
        int m = 0;
        for (int q = 1; q < 4; ++q) {
          const uint32_t mag = base[q] & kMagT;
          const int v = mag ? BitLength(mag) + w0 - kNode0Drop[q] : 0;
          if (v > m) m = v;
          if (bd[q] > m) m = bd[q];
        }
        bd[0] = static_cast<uint8_t>(m > 255 ? 255 : m);
        const uint32_t ll = base[0] & kMagT;
        const int v = ll ? BitLength(ll) + w0 : 0;
        if (v > K) K = v;
        if (m > K) K = m;
      }
    }
  }
  return K;
}

}  // namespace
}  // namespace sxf
