// Construction of a circuit: shape checks, sample positions, ranges, the data
// table and the physical data path, and the consistency check every reader
// and evaluator relies on.
#include <cstring>

#include "filter/colour/circuit/circuit_internal.h"

namespace {

// The checks CCInit and CCValidate share.
int CheckShape(int nIn, int nOut, int inSpace, int outSpace, int hasGrid, int kind, int precision) {
  // Each rule below returns on the first failure. A circuit without a grid is a set of curves, so
  // it must map a space onto itself with as many outputs as inputs.
  if (hasGrid != 0 && hasGrid != 1) return kErrParam;
  if (kind < 0 || kind > 2) return kErrParam;
  if (!hasGrid && (nIn != nOut || inSpace != outSpace)) return kErrParam;
  if (CCSpaceChannels(inSpace) == 0 || CCSpaceChannels(inSpace) != nIn) return kErrParam;
  if (CCSpaceChannels(outSpace) == 0 || CCSpaceChannels(outSpace) != nOut) return kErrParam;
  auto early0 = [](int s) { return s == 5 || s == 7 || s == 8; };
  // Kinds 0 and 1 always need a grid; kind 0 also refuses spaces 5, 7 and 8 on either side, kind 1
  // only space 5.
  if (kind == 0 && (early0(inSpace) || early0(outSpace) || !hasGrid)) return kErrUnsupported;
  if (kind == 1 && (inSpace == 5 || outSpace == 5 || !hasGrid)) return kErrUnsupported;
  // Only kind 2 may use precision 2; the other kinds are held to precision 1.
  if (kind < 2 && precision != 1) return kErrParam;
  if (precision != 1 && precision != 2) return kErrParam;
  return kOk;
}

// The only grid sizes kinds 0 and 1 accept; CCSetChanSamples refuses any other.
bool EarlyGridSize(int n) { return n == 2 || n == 3 || n == 5 || n == 9 || n == 17; }

// Strides follow the grid sizes: channel 0 steps over one node's entries.
// Returns false when the grid would exceed the table limit.
bool UpdateStrides(ColorCircuit* cc) {
  // Channel 0 steps over one node's nOut values, and each later channel over the whole block of
  // the channels before it. Example: nOut 3 and 17 samples per channel give strides 3, 51 and 867.
  size_t stride = size_t(cc->nOut);
  for (int c = 0; c < cc->nIn; ++c) {
    cc->in[c].stride = int(stride);
    stride *= size_t(cc->in[c].n < 1 ? 1 : cc->in[c].n);
    // On false, the strides up to this channel are already rewritten; CCSetChanSamples restores
    // them by running this again with the old size.
    if (stride * size_t(cc->precision) > kCCMaxTableBytes) return false;
  }
  return true;
}

}  // namespace

size_t CCTableEntries(const ColorCircuit* cc) {
  // Curves keep one entry per possible input value, 256 or 65536 of them, for every output
  // channel.
  if (!CCInterpolates(cc)) return cc->precision == 2 ? 65536 : 256;
  size_t entries = 1;
  for (int c = 0; c < cc->nIn; ++c) {
    entries *= size_t(cc->in[c].n < 1 ? 1 : cc->in[c].n);
    // Returns 0 once the bytes pass the limit; CCAllocData turns that into kErrParam. Example:
    // three inputs of 17 samples, four outputs, precision 2 give 4913 entries, 39304 bytes.
    if (entries * size_t(cc->nOut) * size_t(cc->precision) > kCCMaxTableBytes) return 0;
  }
  return entries;
}

int CCAllocData(ColorCircuit* cc) {
  // The table is allocated only once, from the grid sizes of that moment.
  if (cc->data) return kOk;
  const size_t entries = CCTableEntries(cc);
  if (entries == 0) return kErrParam;
  const size_t values = entries * size_t(cc->nOut);
  const size_t bytes = values * size_t(cc->precision);
  cc->data = GuardedAlloc(bytes);
  if (!cc->data) return kErrMemory;
  // Zero-filled, so entries not yet written read back as 0.
  std::memset(cc->data, 0, bytes);
  cc->dataEntries = entries;
  cc->dataValues = values;
  return kOk;
}

int CCInit(ColorCircuit** out, int nIn, int nOut, int inSpace, int outSpace, int hasGrid, int kind,
           int precision) {
  if (!out) return kErrParam;
  *out = nullptr;
  int status = CheckShape(nIn, nOut, inSpace, outSpace, hasGrid, kind, precision);
  if (status) return status;
  auto* cc = static_cast<ColorCircuit*>(GuardedAlloc(sizeof(ColorCircuit)));
  if (!cc) return kErrMemory;
  std::memset(cc, 0, sizeof *cc);
  cc->kind = kind;
  cc->nIn = nIn;
  cc->nOut = nOut;
  cc->inSpace = inSpace;
  cc->outSpace = outSpace;
  cc->hasGrid = hasGrid;
  cc->precision = precision;
  // 8-bit paths, with precision-based shift and rounding, until CCSetPhysicalDataPath sets the
  // output side and CCChooseShift replaces them.
  cc->inDepth = cc->outDepth = 1;
  cc->shift = precision == 1 ? 15 : 23;
  cc->rounding = precision == 1 ? 16384u : 4194304u;
  // Every slot, used or not, starts at range 0..255 with one sample, so all strides equal nOut.
  for (int c = 0; c < kCCMaxChan; ++c) {
    cc->in[c].low = cc->out[c].low = 0;
    cc->in[c].high = cc->out[c].high = 255;
    cc->in[c].n = 1;
  }
  UpdateStrides(cc);
  // Grid circuits get their output tables now; if one fails, the half-built circuit is freed and
  // *out stays null.
  if (CCInterpolates(cc))
    for (int k = 0; k < nOut; ++k)
      if (CCBuildOutputTable(cc, k) != 0) {
        CCFree(cc);
        return kErrMemory;
      }
  *out = cc;
  return kOk;
}

void CCFree(ColorCircuit* cc) {
  if (!cc) return;
  // Walks all kCCMaxChan slots, not only the channels in use.
  for (int c = 0; c < kCCMaxChan; ++c) {
    CCFreeInputTables(&cc->in[c]);
    CCFreeOutputTables(&cc->out[c]);
  }
  GuardedFree(cc->data);
  GuardedFree(cc->packed);
  GuardedFree(cc->simdNodes);
  GuardedFree(cc);
}

int CCSetChanSamples(ColorCircuit* cc, int chan, int n, const uint16_t* samples) {
  if (!cc || chan < 0 || chan >= cc->nIn) return kErrParam;
  if (!CCInterpolates(cc)) {
    // Curves take no samples: the size is set to the table size, and n and samples are ignored.
    cc->in[chan].n = cc->precision == 2 ? 65536 : 256;
    return kOk;
  }
  uint16_t generated[kCCMaxSamples];
  // Kinds 0 and 1 replace the given samples with even steps and a last sample of 255. Example: n 5
  // steps by 256 / 4 = 64, giving 0, 64, 128, 192, 255. Channels that already have a size must
  // share n.
  if (cc->kind < 2) {
    if (!EarlyGridSize(n)) return kErrUnsupported;
    for (int c = 0; c < cc->nIn; ++c)
      if (c != chan && cc->in[c].n > 1 && cc->in[c].n != n) return kErrUnsupported;
    generated[0] = 0;
    for (int i = 1; i < n - 1; ++i) generated[i] = uint16_t(generated[i - 1] + 256 / (n - 1));
    generated[n - 1] = 255;
    samples = generated;
  }
  const int full = CCFullScale(cc->precision);
  if (!samples || n < 2 || n > kCCMaxSamples) return kErrParam;
  if (samples[0] != 0 || samples[n - 1] != full) return kErrParam;
  // Samples must rise strictly.
  for (int i = 1; i < n; ++i)
    if (samples[i] <= samples[i - 1]) return kErrParam;
  // The data table's size follows the grid: once it exists, sizes are fixed.
  if (cc->data && n != cc->in[chan].n) return kErrParam;
  // If the new size overflows the table limit, the old size and strides come back.
  const int oldN = cc->in[chan].n;
  cc->in[chan].n = n;
  if (!UpdateStrides(cc)) {
    cc->in[chan].n = oldN;
    UpdateStrides(cc);
    return kErrParam;
  }
  std::memcpy(cc->in[chan].samples, samples, size_t(n) * sizeof(uint16_t));
  // A new size moves the strides of the channels after this one, and the
  // spacing decides the kind of 16-bit tables for all channels together.
  for (int c = 0; c < cc->nIn; ++c) {
    // Every channel's tables are rebuilt, not just this one.
    int status = CCBuildInputTables(cc, c);
    if (status) return status;
  }
  return kOk;
}

int CCSetChanRange(ColorCircuit* cc, int side, int chan, int low, int high) {
  if (!cc || (side != kCCSideIn && side != kCCSideOut)) return kErrParam;
  if (chan < 0 || chan >= (side == kCCSideIn ? cc->nIn : cc->nOut)) return kErrParam;
  // Equal ends are refused; low above high passes.
  if (low == high || low < 0 || high < 0 || low > 65535 || high > 65535) return kErrParam;
  if (side == kCCSideIn) {
    // Input ranges are recorded; every range the program sets is full scale.
    cc->in[chan].low = low;
    cc->in[chan].high = high;
    return kOk;
  }
  cc->out[chan].low = low;
  cc->out[chan].high = high;
  // A grid rebuilds one output table; curves rebuild all direct tables.
  if (CCInterpolates(cc)) return CCBuildOutputTable(cc, chan);
  return CCBuildDirectTables(cc);
}

int CCSetDataTableValue(ColorCircuit* cc, long index, const uint16_t* values) {
  if (!cc || !values || index < 0) return kErrParam;
  int status = CCAllocData(cc);
  if (status) return status;
  // Checked after allocation, since dataEntries is only known then.
  if (size_t(index) >= cc->dataEntries) return kErrParam;
  const int full = CCFullScale(cc->precision);
  // All values are checked before any is stored, so a refused call writes nothing.
  for (int k = 0; k < cc->nOut; ++k)
    if (values[k] > full) return kErrParam;
  for (int k = 0; k < cc->nOut; ++k) {
    // Grids keep a node's channels side by side; curves keep each channel's table whole. Example:
    // nOut 3, index 10: grid slots 30 to 32, curve slots 10, 266, 522 with 256 entries.
    const size_t at = cc->hasGrid ? size_t(index) * size_t(cc->nOut) + size_t(k)
                                  : size_t(index) + size_t(k) * cc->dataEntries;
    if (cc->precision == 2)
      static_cast<uint16_t*>(cc->data)[at] = values[k];
    else
      static_cast<uint8_t*>(cc->data)[at] = uint8_t(values[k]);
  }
  // Once packed or wide copies exist, the copy of this node is kept in step.
  if (cc->packed || cc->simdNodes) CCPackNode(cc, size_t(index));
  // Only the call for the last index runs CCFinish; other indices just store.
  if (size_t(index) == cc->dataEntries - 1) return CCFinish(cc);
  return kOk;
}

int CCSetPhysicalDataPath(ColorCircuit* cc, int side, int depth) {
  if (!cc || (side != kCCSideIn && side != kCCSideOut) || (depth != 1 && depth != 2)) return kErrParam;
  const int full = CCFullScale(depth);
  if (side == kCCSideIn) {
    cc->inDepth = depth;
    // Setting a depth resets the ranges of every slot on that side to that depth's full scale.
    for (auto& ch : cc->in) ch.low = 0, ch.high = full;
    if (!CCInterpolates(cc)) return CCBuildDirectTables(cc);
    for (int c = 0; c < cc->nIn; ++c) {
      int status = CCBuildInputTables(cc, c);
      if (status) return status;
    }
    return kOk;
  }
  cc->outDepth = depth;
  for (auto& ch : cc->out) ch.low = 0, ch.high = full;
  // Shift and rounding follow the output depth, so they are chosen before the tables are rebuilt.
  CCChooseShift(cc);
  if (!CCInterpolates(cc)) return CCBuildDirectTables(cc);
  for (int k = 0; k < cc->nOut; ++k) {
    int status = CCBuildOutputTable(cc, k);
    if (status) return status;
  }
  return kOk;
}

int CCValidate(const ColorCircuit* cc) {
  if (!cc) return kErrParam;
  if (CheckShape(cc->nIn, cc->nOut, cc->inSpace, cc->outSpace, cc->hasGrid, cc->kind, cc->precision))
    return kErrParam;
  if ((cc->inDepth != 1 && cc->inDepth != 2) || (cc->outDepth != 1 && cc->outDepth != 2)) return kErrParam;
  // The data must exist, be marked complete and match the current grid sizes.
  if (!cc->data || !cc->complete || cc->dataEntries != CCTableEntries(cc)) return kErrParam;
  if (!CCInterpolates(cc)) {
    const int n = cc->precision == 2 ? 65536 : 256;
    for (int c = 0; c < cc->nIn; ++c)
      if (cc->in[c].n != n) return kErrParam;
    if (cc->directIn != cc->inDepth || cc->directOut != cc->outDepth) return kErrParam;
    // 16-bit in and out at precision 1 run through two tables, direct then direct2.
    const bool twoStage = cc->inDepth == 2 && cc->outDepth == 2 && cc->precision == 1;
    for (int k = 0; k < cc->nOut; ++k)
      if (!cc->out[k].direct || (twoStage && !cc->out[k].direct2)) return kErrParam;
    return kOk;
  }
  const int full = CCFullScale(cc->precision);
  for (int c = 0; c < cc->nIn; ++c) {
    const CCInChan& ch = cc->in[c];
    if (ch.n < 2 || ch.n > kCCMaxSamples) return kErrParam;
    if (ch.samples[0] != 0 || ch.samples[ch.n - 1] != full) return kErrParam;
    for (int i = 1; i < ch.n; ++i)
      if (ch.samples[i] <= ch.samples[i - 1]) return kErrParam;
    if (ch.tableDepth != cc->inDepth) return kErrParam;
    const bool wide = cc->inDepth == 2;
    const bool compact = ch.coarse && ch.cells, full = ch.cell16 && ch.cellOffset;
    // 8-bit input needs cell8 and 16-bit input must lack it; 16-bit input needs exactly one of the
    // two table pairs, compact or full.
    if ((ch.cell8 != nullptr) == wide || (wide && compact == full)) return kErrParam;
  }
  // Packed nodes exist exactly when there is more than one output, the case where the three-input
  // kernel reads them.
  if ((cc->packed != nullptr) != (cc->nOut > 1)) return kErrParam;
  for (int k = 0; k < cc->nOut; ++k) {
    const CCOutChan& ch = cc->out[k];
    if (ch.tableDepth != cc->outDepth) return kErrParam;
    // A table is required for 8-bit output, or for 16-bit output whose range is not 0..65535.
    const bool needTable = cc->outDepth == 1 || !(ch.low == 0 && ch.high == 65535);
    if (needTable != (ch.table != nullptr)) return kErrParam;
  }
  return kOk;
}

int CCGetInfo(const ColorCircuit* cc, CCInfo* info) {
  if (!cc || !info) return kErrParam;
  *info = CCInfo{cc->kind,      cc->nIn,     cc->nOut,     cc->inSpace,   cc->outSpace, cc->hasGrid,
                 cc->precision, cc->inDepth, cc->outDepth, cc->shift,     int(cc->rounding), cc->complete,
                 {0, 0, 0, 0}};
  // Unused slots report a grid size of 0.
  for (int c = 0; c < kCCMaxChan; ++c) info->gridSize[c] = c < cc->nIn ? cc->in[c].n : 0;
  return kOk;
}

int CCGetChanSamples(const ColorCircuit* cc, int chan, uint16_t* samples, int* n) {
  if (!cc || !samples || !n || chan < 0 || chan >= cc->nIn || !CCInterpolates(cc)) return kErrParam;
  const int count = cc->in[chan].n;
  if (count < 1 || count > kCCMaxSamples) return kErrParam;
  std::memcpy(samples, cc->in[chan].samples, size_t(count) * sizeof(uint16_t));
  *n = count;
  return kOk;
}

int CCGetDataTableValue(const ColorCircuit* cc, long index, int v, uint16_t* value) {
  if (!cc || !value || !cc->data || index < 0 || size_t(index) >= cc->dataEntries || v < 0 || v >= cc->nOut)
    return kErrParam;
  // The same layout CCSetDataTableValue writes.
  const size_t at =
      cc->hasGrid ? size_t(index) * size_t(cc->nOut) + size_t(v) : size_t(index) + size_t(v) * cc->dataEntries;
  *value = cc->precision == 2 ? static_cast<const uint16_t*>(cc->data)[at] : static_cast<const uint8_t*>(cc->data)[at];
  return kOk;
}
