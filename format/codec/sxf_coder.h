// Embedded bit-plane coder of one stripe of wavelet coefficients (internal).
//
// Coefficients are grouped into quadtrees of 4^L entries (one per 2^L x 2^L
// block and channel); four siblings form a node. Plane by plane the coder runs
// a significance pass, a sorting pass over pending descendant sets and a
// refinement pass, then codes the last planes raw band by band. Encoder and
// decoder share one template so that they stay mirror images: the entry points
// in sxf_coder.cpp, the passes, bit I/O, lookup tables and tree-order copies in
// internal headers of their own (one translation unit, for the hot loops), the
// tree tables and node weights in sxf_tree_tables.cpp and sxf_weights.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/codec/sxf.h"

namespace sxf {

// Tables that depend only on the level count and the coded width.
struct TreeTables {
  int32_t levels;
  int32_t nodesPerTree;      // 4^(L-1)
  int32_t finestFirst;       // first node whose members lie on the finest level
  int16_t* xOffset;          // 4^L entries
  int16_t* yOffset;
  int32_t* entryOffset;      // y * codedWidth + x
  uint8_t* nodeLevel;        // level of the node's members
  uint8_t* nodeOrientation;  // 0 high-low, 1 low-high, 2 high-high (node 0: 3)
  uint16_t* positionEntry;   // entry at each position of the 2^L x 2^L block
  int32_t* bandNodes;        // nodes >= 1 grouped by band, coarse to fine, HL/LH/HH
  int32_t bandStart[3 * 8 + 1];
};

size_t TreeTablesBytes(int32_t levels);
void BuildTreeTables(TreeTables& t, int32_t levels, int32_t codedWidth, void* memory);

// One node on the coding list: node number, member flags (bits 0-7 current,
// 8-15 set during this plane), weight and smallest finest weight below it.
struct ListEntry {
  uint32_t g;
  uint16_t f;
  uint8_t w;
  uint8_t minW;
};

struct StripeJob {
  uint32_t* ordered;       // the stripe in tree order, sign-magnitude
  int32_t channels;
  int32_t codedWidth;
  int32_t stripeHeight;    // rows of the coded stripe
  int32_t firstRow;        // image row of the stripe's first row (regions)
  int32_t colourCode;
  const TreeTables* tables;
  const SxfRegion* regions;
  int32_t regionCount;
  int32_t boost;
  int32_t rawPlanes;       // R
  int32_t quality;         // Q (decoder: already capped at the free quality without key)
  int32_t freeQuality;     // F
  uint32_t keyWord;
  SxfStream* stream;
  // Workspace memory, sized by StripeNodeCount() and StripeTreeCount().
  // Per tree 2 * NT bytes (node weights, then the smallest finest weight
  // below each node) for trees that touch a boosted region, then one such
  // set per channel for all others; treeWeights points every tree at its set.
  uint8_t* weights;
  const uint8_t** treeWeights;
  ListEntry* list;
  uint32_t* sigIndex;      // list positions with members left to test
  uint32_t* pendIndex;     // list positions with pending sets
  uint8_t* bounds;         // encoder only: 4 per node above the finest level
  uint64_t* visited;       // decoder only: one bit per node
  // Decoder: the coarse nodes of all trees are stored apart, ahead of the
  // rest (for stripes coded at a low rate, which visit little else).
  bool coarseApart;
  // Progress: stripe number (from 1) and stripe count.
  SxfProgressFn progress;
  void* progressContext;
  int32_t stripeNumber;
  int32_t stripeTotal;
  // Slots in use (stripe s in slot s % slotCount): the first stripes of the
  // slots build their weights, the others keep them.
  int32_t slotCount;
};

struct StripeResult {
  int32_t planes;     // K
  int32_t passes;     // passes counted
  int32_t quality;    // quality reached (1..1024)
  bool ended;         // decoder: the stripe's data ran out before the passes did
};

size_t StripeNodeCount(int32_t channels, int32_t codedWidth, int32_t stripeHeight, int32_t levels);
size_t StripeTreeCount(int32_t channels, int32_t codedWidth, int32_t stripeHeight, int32_t levels);
int32_t BaseWeight(int colourCode, int channel);

// Encoder: what the gathering of a stripe has found so far.
struct GatherState {
  uint32_t any;    // OR of all magnitudes
  int32_t planes;  // K
  bool wide;       // gathered into 32-bit words (a magnitude beyond 15 bits)
};

// Encoder: gathers tree row `treeRow` of the stripe (all channels) from
// `src`, which holds its 2^L rows in the stripe layout with srcRows rows per
// channel, so that a stripe can be gathered as the wavelet pipeline finishes
// its parts. Tree row 0 starts the stripe.
void GatherTreeRows(const StripeJob& job, GatherState& gather, int32_t treeRow, const uint32_t* src, int32_t srcRows);
// Encodes the gathered stripe. Returns a status (-22 when the planes exceed 31).
int16_t EncodeStripe(const StripeJob& job, const GatherState& gather, StripeResult& result);
// Decodes the stripe into `ordered`. Returns 0 or -18 (wrong key word).
int16_t DecodeStripe(const StripeJob& job, StripeResult& result);
// After DecodeStripe: writes the coefficients of tree rows [rowFirst, rowEnd)
// of every channel to `out` in the stripe layout, outRows rows per channel
// (zeros when no plane was coded), so that a stripe can be handed on in parts.
void ScatterTreeRows(const StripeJob& job, int32_t planes, int32_t rowFirst, int32_t rowEnd, uint32_t* out,
                     int32_t outRows);

}  // namespace sxf
