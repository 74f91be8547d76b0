// The row pipeline of the filtering pass: rows go in one at a time, through
// the circuit and/or a depth conversion, optionally through an unsharp mask
// over a five-row ring, and come out through the caller's callback in the
// caller's layout. Sharpening delays rows by two, so the last two rows are
// flushed when the final row arrives.
#include <cstring>
#include <memory>

#include "filter/colour/circuit/circuit_internal.h"
#include "filter/colour/circuit/unsharp.h"

namespace {

// EmitSharpened reads two rows on each side of the centre, so five slots hold one window.
constexpr int kRing = 5;
constexpr int32_t kMaxWidth = 1 << 24;

bool SpaceSharpensFirstOnly(int space) { return space == kCCSpaceLightness || space == kCCSpaceLightness2; }

// order keeps two bits per channel; channel k's position in the pixel or plane set is bits 2k and
// 2k+1.
int OrderPosition(int order, int k) { return (order >> (2 * k)) & 3; }

// Positions must stay inside the pixel (or the plane set) and differ.
bool OrderValid(int order, int channels) {
  // A single channel always sits at position 0, so its order is ignored.
  if (channels == 1) return true;
  if (channels != 3 && channels != 4) return false;
  int seen = 0;
  for (int k = 0; k < channels; ++k) {
    const int pos = OrderPosition(order, k);
    if (pos >= channels || (seen & (1 << pos))) return false;
    seen |= 1 << pos;
  }
  return true;
}

// Channel pointers of a row laid out as planes or interleaved pixels.
ChannelRun RunOf(void* data, int depth, int width, int channels, int planar, int order) {
  ChannelRun run{};
  const size_t sample = depth == 2 ? 2 : 1;
  for (int k = 0; k < channels; ++k) {
    const int pos = channels == 1 ? 0 : OrderPosition(order, k);
    const size_t at = planar ? size_t(pos) * size_t(width) : size_t(pos);
    run.chan[k] = static_cast<uint8_t*>(data) + at * sample;
  }
  run.count = width;
  // step and count are in samples, not bytes.
  run.step = planar ? 1 : channels;
  return run;
}

ChannelRun PlanarRun(void* data, int depth, int width, int channels) {
  // 0xE4 holds positions 0,1,2,3 for channels 0..3, so planes follow channel order.
  return RunOf(data, depth, width, channels, 1, 0xE4);  // planes in channel order
}

}  // namespace

struct RowPipeline {
  // 0 copies or converts depth, 1 runs the circuit, 2 sharpens only, 3 sharpens after the circuit,
  // 4 sharpens before it.
  int mode;
  ColorCircuit* circuit;
  UnsharpParams sharpen;
  bool sharpening;
  int inDepth, outDepth;
  int inChannels, inSpace;
  int outChannels, outSpace;
  int ringDepth, ringChannels, ringSpace;
  int32_t width, rowsTotal, rowsReceived;
  void* depthTable;  // 256 words (8 to 16) or 65536 bytes (16 to 8)
  void* slot[kRing];
  // The caller's row number for each slot, so rows emitted late still carry their own number.
  int32_t slotRow[kRing];
  void* scratch;  // mode 4: the sharpened row before the circuit
  int32_t* colSum;
  // One output row in the caller's layout, overwritten by each emitted row.
  void* outBuf;
  RowRecord outRow;
  int32_t outPlanar, outOrder;
  RowCallback callback;
  void* user;
};

namespace {

// Also called on pipelines that Create left half built; RowPipelineCreate zeroes the struct first,
// so unset members are null.
void FreePipeline(RowPipeline* p) {
  if (!p) return;
  CCFree(p->circuit);
  GuardedFree(p->depthTable);
  for (void*& s : p->slot) s = GuardedFree(s);
  GuardedFree(p->scratch);
  GuardedFree(p->colSum);
  GuardedFree(p->outBuf);
  GuardedFree(p);
}

ChannelRun OutRun(RowPipeline* p) {
  return RunOf(p->outBuf, p->outDepth, p->width, p->outChannels, p->outPlanar, p->outOrder);
}

// Copies a run, converting depth through the depth table when it differs.
void CopyRun(const RowPipeline* p, const ChannelRun& src, int srcDepth, const ChannelRun& dst, int dstDepth,
             int channels) {
  // Mixed depths occur only in modes 0 and 2, the only modes for which Create builds depthTable;
  // it is indexed by the source sample.
  const long n = p->width;
  for (int k = 0; k < channels; ++k) {
    if (srcDepth == 1 && dstDepth == 1) {
      auto* s = static_cast<const uint8_t*>(src.chan[k]);
      auto* d = static_cast<uint8_t*>(dst.chan[k]);
      for (long i = 0; i < n; ++i) d[i * dst.step] = s[i * src.step];
    } else if (srcDepth == 2 && dstDepth == 2) {
      auto* s = static_cast<const uint16_t*>(src.chan[k]);
      auto* d = static_cast<uint16_t*>(dst.chan[k]);
      for (long i = 0; i < n; ++i) d[i * dst.step] = s[i * src.step];
    } else if (srcDepth == 1) {
      auto* t = static_cast<const uint16_t*>(p->depthTable);
      auto* s = static_cast<const uint8_t*>(src.chan[k]);
      auto* d = static_cast<uint16_t*>(dst.chan[k]);
      for (long i = 0; i < n; ++i) d[i * dst.step] = t[s[i * src.step]];
    } else {
      auto* t = static_cast<const uint8_t*>(p->depthTable);
      auto* s = static_cast<const uint16_t*>(src.chan[k]);
      auto* d = static_cast<uint8_t*>(dst.chan[k]);
      for (long i = 0; i < n; ++i) d[i * dst.step] = t[s[i * src.step]];
    }
  }
}

// Every field of outRow except the row number is fixed at creation; the callback's status is
// passed back.
int Emit(RowPipeline* p, int32_t row) {
  p->outRow.row = row;
  return p->callback(p->user, &p->outRow);
}

// A planar row of the ring depth goes out: through the circuit in mode 4,
// else copied into the output layout.
int EmitPlanar(RowPipeline* p, void* planar, int32_t row) {
  // Used for the two unsharpened rows at each end and, in mode 4, for sharpened rows that still
  // need the circuit.
  const ChannelRun src = PlanarRun(planar, p->ringDepth, p->width, p->ringChannels);
  const ChannelRun dst = OutRun(p);
  if (p->mode == 4) {
    int status = CCRunKernel(p->circuit, p->width, src, dst);
    if (status) return status;
  } else {
    CopyRun(p, src, p->ringDepth, dst, p->outDepth, p->outChannels);
  }
  return Emit(p, row);
}

int EmitSharpened(RowPipeline* p, int centre) {
  const void* rows[kRing];
  // Orders the window from centre-2 to centre+2; e.g. centre 5 reads slots 3, 4, 0, 1, 2.
  for (int j = 0; j < kRing; ++j) rows[j] = p->slot[(centre - 2 + j + kRing) % kRing];
  const int slot = centre % kRing;
  // In mode 4 the sharpened row goes to scratch at input depth and then through the circuit;
  // otherwise UnsharpRow writes straight into the output layout.
  if (p->mode == 4) {
    const ChannelRun dst = PlanarRun(p->scratch, p->ringDepth, p->width, p->ringChannels);
    UnsharpRow(p->sharpen, rows, p->width, p->ringChannels, dst, p->colSum);
    return EmitPlanar(p, p->scratch, p->slotRow[slot]);
  }
  UnsharpRow(p->sharpen, rows, p->width, p->ringChannels, OutRun(p), p->colSum);
  return Emit(p, p->slotRow[slot]);
}

// Maps inLow..inHigh linearly onto outLow..outHigh with rounding, clamping to both ranges; a
// reversed range inverts. E.g. 8-bit 0..255 onto 16-bit 0..65535 maps 128 to 32896.
int BuildDepthTable(RowPipeline* p, const RowPipelineParams& prm) {
  const int64_t inLo = prm.inLow, inHi = prm.inHigh, outLo = prm.outLow, outHi = prm.outHigh;
  const int64_t inMin = inLo < inHi ? inLo : inHi, inMax = inLo < inHi ? inHi : inLo;
  const int64_t outMin = outLo < outHi ? outLo : outHi, outMax = outLo < outHi ? outHi : outLo;
  const int64_t full = p->outDepth == 2 ? 65535 : 255;
  const int values = p->inDepth == 2 ? 65536 : 256;
  // One entry per input value, each outDepth bytes wide.
  p->depthTable = GuardedAlloc(size_t(values) * size_t(p->outDepth));
  if (!p->depthTable) return kErrMemory;
  for (int v = 0; v < values; ++v) {
    int64_t x = v < inMin ? inMin : v > inMax ? inMax : v;
    int64_t y = ((x - inLo) * (outHi - outLo) + (inHi - inLo) / 2) / (inHi - inLo) + outLo;
    y = y < outMin ? outMin : y > outMax ? outMax : y;
    // The ranges are only checked against 0..65535, so values are clamped again to the output
    // depth.
    y = y < 0 ? 0 : y > full ? full : y;
    if (p->outDepth == 2)
      static_cast<uint16_t*>(p->depthTable)[v] = uint16_t(y);
    else
      static_cast<uint8_t*>(p->depthTable)[v] = uint8_t(y);
  }
  return kOk;
}

bool RangeOk(int32_t v) { return v >= 0 && v <= 65535; }

int Create(const RowPipelineParams& prm, RowPipeline* p) {
  if (prm.sharpenAmount < 0 || prm.sharpenAmount > 24 || prm.keyChannel < -1 || prm.keyChannel > 3)
    return kErrParam;
  if (prm.width <= 0 || prm.width > kMaxWidth || prm.rows <= 0 || !prm.callback) return kErrParam;
  if ((prm.outPlanar != 0 && prm.outPlanar != 1) || prm.placement < 0 || prm.placement > 2) return kErrParam;
  if ((prm.inDepth != 1 && prm.inDepth != 2) || (prm.outDepth != 1 && prm.outDepth != 2)) return kErrParam;
  if (!RangeOk(prm.inLow) || !RangeOk(prm.inHigh) || !RangeOk(prm.outLow) || !RangeOk(prm.outHigh))
    return kErrParam;
  p->inDepth = prm.inDepth;
  p->outDepth = prm.outDepth;
  p->width = prm.width;
  p->rowsTotal = prm.rows;
  p->callback = prm.callback;
  p->user = prm.callbackUser;
  p->outPlanar = prm.outPlanar;
  p->outOrder = prm.outOrder;
  // A row is sharpened only with two rows on each side, so fewer than five rows disables
  // sharpening.
  p->sharpening = prm.sharpenAmount > 0 && prm.rows > 4;

  if (prm.circuitSpec) {
    if (prm.inLow == prm.inHigh || prm.outLow == prm.outHigh) return kErrParam;
    int status = CCReadFile(&p->circuit, prm.circuitSpec);
    if (status) return status;
    ColorCircuit* cc = p->circuit;
    // Physical depths are set before the ranges and validation.
    if ((status = CCSetPhysicalDataPath(cc, kCCSideIn, prm.inDepth)) ||
        (status = CCSetPhysicalDataPath(cc, kCCSideOut, prm.outDepth)))
      return status;
    for (int c = 0; c < cc->nIn; ++c)
      if ((status = CCSetChanRange(cc, kCCSideIn, c, prm.inLow, prm.inHigh))) return status;
    for (int k = 0; k < cc->nOut; ++k)
      if ((status = CCSetChanRange(cc, kCCSideOut, k, prm.outLow, prm.outHigh))) return status;
    if (CCValidate(cc) != 0) return kErrParam;
    // A channel count or space of 0 accepts whatever the circuit declares.
    if ((prm.channels && prm.channels != cc->nIn) || (prm.space && prm.space != cc->inSpace)) return kErrParam;
    p->inChannels = cc->nIn;
    p->inSpace = cc->inSpace;
    p->outChannels = cc->nOut;
    p->outSpace = cc->outSpace;
    // Automatic placement sharpens after the circuit unless the input space is a lightness space
    // or the circuit has more outputs than inputs; then the input side is sharpened.
    if (!p->sharpening)
      p->mode = 1;
    else if (prm.placement == kSharpenAfterCircuit)
      p->mode = 3;
    else if (prm.placement == kSharpenBeforeCircuit)
      p->mode = 4;
    else
      p->mode = !SpaceSharpensFirstOnly(cc->inSpace) && cc->nIn >= cc->nOut ? 3 : 4;
  } else {
    // Without a circuit, the space must define a channel count and it must match channels.
    if (CCSpaceChannels(prm.space) == 0 || CCSpaceChannels(prm.space) != prm.channels) return kErrParam;
    p->inChannels = p->outChannels = prm.channels;
    p->inSpace = p->outSpace = prm.space;
    // Mode 0 copies or converts depth; mode 2 sharpens at output depth.
    p->mode = p->sharpening ? 2 : 0;
  }
  if (!OrderValid(prm.outOrder, p->outChannels)) return kErrParam;

  // The ring carries rows in the depth and space they are sharpened in.
  const bool before = p->mode == 4;
  // Mode 4 sharpens input rows, so the ring uses the input side; every other mode uses the output
  // side.
  p->ringDepth = before ? p->inDepth : p->outDepth;
  p->ringChannels = before ? p->inChannels : p->outChannels;
  p->ringSpace = before ? p->inSpace : p->outSpace;
  if (p->sharpening) {
    // keyChannel is already limited to -1..3, but it must also exist on the side being sharpened.
    if (prm.keyChannel >= p->ringChannels) return kErrParam;
    // The sharpening limits come from the range of the ring's side, ordered low to high.
    const int32_t lo = before ? prm.inLow : prm.outLow, hi = before ? prm.inHigh : prm.outHigh;
    p->sharpen = UnsharpSetup(prm.sharpenAmount, p->ringDepth, lo < hi ? lo : hi, lo < hi ? hi : lo,
                              SpaceSharpensFirstOnly(p->ringSpace) ? -2 : prm.keyChannel);
    const int maxChannels = p->inChannels > p->outChannels ? p->inChannels : p->outChannels;
    // Slots are sized for the wider side of the circuit.
    const size_t slotBytes = size_t(p->width) * size_t(maxChannels) * size_t(p->ringDepth);
    for (void*& s : p->slot)
      if (!(s = GuardedAlloc(slotBytes))) return kErrMemory;
    if (before && !(p->scratch = GuardedAlloc(slotBytes))) return kErrMemory;
    if (!(p->colSum = static_cast<int32_t*>(GuardedAlloc(size_t(p->width) * 2 * sizeof(int32_t)))))
      return kErrMemory;
  }
  // A depth table is needed only without a circuit; the circuit converts depth through its
  // physical data paths.
  if ((p->mode == 0 || p->mode == 2) && p->inDepth != p->outDepth) {
    // An empty input range would divide by zero in BuildDepthTable.
    if (prm.inLow == prm.inHigh) return kErrParam;
    int status = BuildDepthTable(p, prm);
    if (status) return status;
  }
  const size_t outBytes = size_t(p->width) * size_t(p->outChannels) * size_t(p->outDepth);
  if (!(p->outBuf = GuardedAlloc(outBytes))) return kErrMemory;
  std::memset(p->outBuf, 0, outBytes);
  RowRecord& o = p->outRow;
  o.width = p->width;
  o.channels = p->outChannels;
  o.space = p->outSpace;
  o.planar = p->outPlanar;
  o.order = p->outOrder;
  // Exactly one data pointer is set, matching the output depth, just as Push requires of input
  // rows.
  o.data8 = p->outDepth == 1 ? static_cast<uint8_t*>(p->outBuf) : nullptr;
  o.data16 = p->outDepth == 2 ? static_cast<uint16_t*>(p->outBuf) : nullptr;
  return kOk;
}

}  // namespace

// *out stays null on every failure; the struct is zeroed before Create so FreePipeline can release
// a partial build.
int RowPipelineCreate(const RowPipelineParams* params, RowPipeline** out) {
  if (!out) return kErrParam;
  *out = nullptr;
  if (!params) return kErrParam;
  auto* p = static_cast<RowPipeline*>(GuardedAlloc(sizeof(RowPipeline)));
  if (!p) return kErrMemory;
  std::memset(p, 0, sizeof *p);
  int status = Create(*params, p);
  if (status) {
    FreePipeline(p);
    return status;
  }
  *out = p;
  return kOk;
}

void RowPipelineFree(RowPipeline* pipeline) { FreePipeline(pipeline); }

// Returns -1 for a null pipeline.
int RowPipelineMode(const RowPipeline* pipeline) { return pipeline ? pipeline->mode : -1; }

int RowPipelinePush(RowPipeline* p, const RowRecord* row) {
  if (!p || !row || p->rowsReceived >= p->rowsTotal) return kErrParam;
  if (row->width != p->width || row->channels != p->inChannels || row->space != p->inSpace) return kErrParam;
  if ((row->planar != 0 && row->planar != 1) || !OrderValid(row->order, row->channels)) return kErrParam;
  // The pointer for the input depth must be set and the other one must be null.
  void* data = p->inDepth == 2 ? static_cast<void*>(row->data16) : static_cast<void*>(row->data8);
  void* other = p->inDepth == 2 ? static_cast<void*>(row->data8) : static_cast<void*>(row->data16);
  if (!data || other) return kErrParam;
  const ChannelRun src = RunOf(data, p->inDepth, p->width, p->inChannels, row->planar, row->order);
  // r is this row's zero-based index; the counter advances before any emission, so the flush test
  // below counts this row.
  const int r = p->rowsReceived++;

  if (!p->sharpening) {
    const ChannelRun dst = OutRun(p);
    if (p->mode == 1) {
      int status = CCRunKernel(p->circuit, p->width, src, dst);
      if (status) return status;
    } else {
      CopyRun(p, src, p->inDepth, dst, p->outDepth, p->outChannels);
    }
    return Emit(p, row->row);
  }

  // Slot r % 5 last held row r-5, which was emitted when row r-3 arrived and was last read as a
  // neighbour when row r-1 arrived.
  const int slot = r % kRing;
  const ChannelRun ring = PlanarRun(p->slot[slot], p->ringDepth, p->width, p->ringChannels);
  // Mode 3 runs the circuit into the ring so sharpening sees output values; otherwise rows are
  // copied, converting depth in mode 2 and keeping input depth in mode 4.
  if (p->mode == 3) {
    int status = CCRunKernel(p->circuit, p->width, src, ring);
    if (status) return status;
  } else {
    CopyRun(p, src, p->inDepth, ring, p->ringDepth, p->ringChannels);
  }
  p->slotRow[slot] = row->row;

  int status = kOk;
  // Rows 0 and 1 go out unsharpened at once, rows 2 and 3 emit nothing, and from row 4 on each
  // push emits centre r-2; with five rows, row 4 emits row 2.
  if (r < 2)
    status = EmitPlanar(p, p->slot[slot], row->row);
  else if (r >= 4)
    status = EmitSharpened(p, r - 2);
  if (status) return status;
  // The last push flushes the final two rows unsharpened; they are still in their slots because
  // the ring holds five rows.
  if (p->rowsReceived == p->rowsTotal)
    for (int held = p->rowsTotal - 2; held < p->rowsTotal; ++held) {
      const int s = held % kRing;
      if ((status = EmitPlanar(p, p->slot[s], p->slotRow[s]))) return status;
    }
  return kOk;
}
