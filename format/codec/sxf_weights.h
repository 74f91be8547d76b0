// Node weights of the coder: every node's weight (from the channel, the
// band's orientation and level, and any boosted region) and the smallest
// finest-level weight below it, and the stripe geometry they are laid out by.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/codec/sxf_coder.h"

namespace sxf {

struct Geometry {
  int32_t treesX, treesY, trees, nodesPerTree, treeShift;
  int32_t coarseNodes;  // decoder: nodes 0 .. coarseNodes - 1 of every tree are stored apart
  size_t fineShift;     // decoder: (trees - 1) * coarseNodes
};

inline Geometry StripeGeometry(const StripeJob& job) {
  Geometry g{};
  const int32_t L = job.tables->levels;
  g.treesX = job.codedWidth >> L;
  g.treesY = job.stripeHeight >> L;
  g.trees = g.treesX * g.treesY * job.channels;
  g.nodesPerTree = job.tables->nodesPerTree;
  g.treeShift = 2 * (L - 1);
  g.coarseNodes = g.nodesPerTree / 16;
  g.fineShift = static_cast<size_t>(g.trees - 1) * static_cast<size_t>(g.coarseNodes);
  return g;
}

// Weights of every tree of the stripe into job.weights and job.treeWeights.
// Trees away from boosted regions share one set per channel, so that a large
// stripe writes (and faults in) no per-node weights.
void BuildWeights(const StripeJob& job, const Geometry& geo);

}  // namespace sxf
