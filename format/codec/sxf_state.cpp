// Coded geometry and the carving of the caller's workspace buffers.
#include "format/codec/sxf_state.h"

#include <cstring>

namespace sxf {
namespace {

uint64_t Align(uint64_t v) { return (v + 63) & ~uint64_t{63}; }

int64_t CodedSize(int64_t n, int levels) {
  const int64_t unit = int64_t{1} << levels;
  int64_t r = (n + unit - 1) / unit * unit;
  if (r / unit < 2) r += unit;
  return r;
}

constexpr uint64_t kMaxBuffer = 0x7FFFFFC0;

// Stripes in flight per thread: a batch waits for its slowest stripe, and on
// a busy machine for a worker to be scheduled at all; more stripes a batch
// mean fewer such waits, at a slot's memory each.
constexpr int32_t kSlotsPerThread = 2;

}  // namespace

int16_t EncoderGeometry(CodedGeometry& g, int64_t width, int64_t height, int channels, int levels, bool striped) {
  g = CodedGeometry{};
  if (levels < 3 || levels > kMaxLevels) return kSxfLevelTooHigh;
  if (width <= 0 || height <= 0 || width > 0x3FFFFFFF || height > 0x3FFFFFFF) return kSxfInvalidImageSize;
  const int64_t unit = int64_t{1} << levels;
  g.width = static_cast<int32_t>(width);
  g.height = static_cast<int32_t>(height);
  g.channels = channels;
  g.levels = levels;
  g.codedWidth = static_cast<int32_t>(CodedSize(width, levels));
  const int64_t rounded = (height + unit - 1) / unit * unit;
  g.striped = striped && rounded / unit >= 2;
  if (g.striped) {
    const int64_t stripes = (height + unit - 1) / unit;
    if (stripes > 65535) return kSxfInvalidImageSize;
    g.stripeHeight = static_cast<int32_t>(unit);
    g.stripeCount = static_cast<int32_t>(stripes);
    g.codedHeight = static_cast<int32_t>(stripes * unit);
  } else {
    g.codedHeight = static_cast<int32_t>(CodedSize(height, levels));
    g.stripeHeight = g.codedHeight;
    g.stripeCount = 1;
  }
  return kSxfOk;
}

int16_t HeaderGeometry(CodedGeometry& g, const SxfHeader& h) {
  g = CodedGeometry{};
  if (h.levels < 3 || h.levels > kMaxLevels) return kSxfLevelTooHigh;
  if (h.width == 0 || h.height == 0 || h.width > 0x3FFFFFFF || h.height > 0x3FFFFFFF) return kSxfInvalidImageSize;
  const int channels = SxfColourCodeChannels(h.colourCode);
  if (channels == 0) return kSxfInvalidColorspace;
  const int64_t unit = int64_t{1} << h.levels;
  if (h.codedWidth % unit != 0 || h.codedWidth < 2 * unit || h.codedWidth < h.width || h.codedWidth > 0x3FFFFFFF) {
    return kSxfHeaderDamaged;
  }
  // The coded width follows from the width and the levels; one that does not
  // means one of the three was changed, and the image would come out wrong.
  if (h.codedWidth != CodedSize(h.width, h.levels)) return kSxfHeaderDamaged;
  if (h.stripeHeight == 0 || h.stripeHeight % unit != 0 || h.stripeHeight > 0x3FFFFFFF) return kSxfHeaderDamaged;
  const int64_t stripes = (static_cast<int64_t>(h.height) + h.stripeHeight - 1) / h.stripeHeight;
  if (stripes != h.stripeCount) return kSxfHeaderDamaged;
  g.width = static_cast<int32_t>(h.width);
  g.height = static_cast<int32_t>(h.height);
  g.channels = channels;
  g.levels = h.levels;
  g.codedWidth = static_cast<int32_t>(h.codedWidth);
  g.stripeHeight = static_cast<int32_t>(h.stripeHeight);
  g.stripeCount = static_cast<int32_t>(stripes);
  g.striped = (h.codingFlags & 1) != 0;
  if (g.striped) {
    if (h.stripeHeight != unit || stripes < 2) return kSxfHeaderDamaged;
  } else {
    if (stripes != 1 || h.stripeHeight != CodedSize(h.height, h.levels)) return kSxfHeaderDamaged;
  }
  g.codedHeight = static_cast<int32_t>(stripes * h.stripeHeight);
  return kSxfOk;
}

int16_t ComputeLayout(Layout& l, const CodedGeometry& g, bool encoder, int32_t slots, uint64_t ioBytes) {
  l = Layout{};
  if (slots < 1 || slots > kMaxSlots) slots = 1;
  l.slots = slots;
  const uint64_t extra = static_cast<uint64_t>(slots - 1);
  const uint64_t C = static_cast<uint64_t>(g.channels);
  const uint64_t W = static_cast<uint64_t>(g.codedWidth);
  l.stripeSamples = C * W * static_cast<uint64_t>(g.stripeHeight);
  // Coefficients pass between the wavelet pipeline and the coder a band of
  // trees (2^L rows) at a time through two band buffers, also for embedded
  // files: a few MiB that stay in cache instead of a whole-image copy.
  l.bufferRows = int32_t{1} << g.levels;
  // Then the stripe in tree order while coding.
  l.orderedOffset = 2 * C * W * static_cast<uint64_t>(l.bufferRows) * 4;
  l.size[kSxfBufferState] = Align(sizeof(CodecState));
  l.orderedStride = Align(l.stripeSamples * 4);
  l.size[kSxfBufferCoefficients] = Align(l.orderedOffset + extra * l.orderedStride + l.stripeSamples * 4);

  uint64_t at = 0;
  l.pipelineOffset = at;
  at = Align(at + PipelineStateSamples(g.levels, g.codedWidth, g.channels) * 4);
  // Encoder: last image row and padding row; decoder: rows gathered for a
  // reduced-size output.
  l.lastRowOffset = at;
  at = Align(at + C * W * 4);
  // Encoder: smoothed padding row; decoder: pixels before a channel conversion.
  l.padRowOffset = at;
  at = Align(at + C * W * 4);
  l.stripeTableOffset = at;
  at = Align(at + static_cast<uint64_t>(g.stripeCount) * 4);
  if (slots > 1) {
    l.ioBytes = Align(ioBytes);
    l.ioOffset = at;
    at = Align(at + static_cast<uint64_t>(slots) * l.ioBytes);
  }
  l.size[kSxfBufferTransform] = at;

  l.nodes = StripeNodeCount(g.channels, g.codedWidth, g.stripeHeight, g.levels);
  at = 0;
  // Two weights per node of a tree near a boosted region, then one such set
  // per channel for all other trees.
  l.weightOffset = at;
  at = Align(at + 2 * l.nodes + 2 * C * (uint64_t{1} << (2 * (g.levels - 1))));
  l.listOffset = at;
  at = Align(at + l.nodes * sizeof(ListEntry));
  l.sigIndexOffset = at;
  at = Align(at + l.nodes * 4);
  l.pendIndexOffset = at;
  at = Align(at + l.nodes * 4);
  l.nodesStride = at;
  l.size[kSxfBufferNodes] = at * static_cast<uint64_t>(slots);

  at = 0;
  l.tablesOffset = at;
  at = Align(at + TreeTablesBytes(g.levels));
  const uint64_t trees = StripeTreeCount(g.channels, g.codedWidth, g.stripeHeight, g.levels);
  l.treeWeightsOffset = at;
  at = Align(at + trees * sizeof(const uint8_t*));
  if (encoder) {
    l.boundsOffset = at;
    at = Align(at + l.nodes);  // four per node above the finest level
  } else {
    l.visitedOffset = at;
    at = Align(at + (l.nodes + 63) / 64 * 8);
  }
  l.tablesSlotStride = at - l.treeWeightsOffset;
  l.size[kSxfBufferTables] = at + extra * l.tablesSlotStride;
  for (uint64_t s : l.size) {
    if (s > kMaxBuffer) return kSxfInvalidImageSize;
  }
  return kSxfOk;
}

int16_t FillNeeds(SxfWorkspace* ws, const Layout& l) {
  for (int i = 0; i < 5; ++i) ws->bufferSize[i] = static_cast<uint32_t>(l.size[i]);
  return kSxfOk;
}

int16_t CheckBuffers(const SxfWorkspace* ws, const Layout& l) {
  for (int i = 0; i < 5; ++i) {
    if (l.size[i] == 0) continue;
    if (ws->buffer[i] == nullptr || ws->bufferSize[i] < l.size[i]) return kSxfInvalidDataPointer;
  }
  return kSxfOk;
}

void BindWorkspace(CodecState& st, SxfWorkspace* ws) {
  const Layout& l = st.layout;
  uint8_t* b1 = static_cast<uint8_t*>(ws->buffer[kSxfBufferCoefficients]);
  uint8_t* b2 = static_cast<uint8_t*>(ws->buffer[kSxfBufferTransform]);
  uint8_t* b4 = static_cast<uint8_t*>(ws->buffer[kSxfBufferTables]);
  st.planes.buffer[0] = reinterpret_cast<int32_t*>(b1);
  st.planes.buffer[1] =
      st.planes.buffer[0] + static_cast<ptrdiff_t>(st.geo.channels) * st.geo.codedWidth * l.bufferRows;
  st.planes.stripeHeight = l.bufferRows;
  st.planes.codedWidth = st.geo.codedWidth;
  st.planes.channels = st.geo.channels;
  PipelineInit(st.pipe, st.geo.levels, st.geo.codedHeight, st.geo.codedWidth, st.geo.channels,
               reinterpret_cast<int32_t*>(b2 + l.pipelineOffset));
  st.lastRow = reinterpret_cast<int32_t*>(b2 + l.lastRowOffset);
  st.padRow = reinterpret_cast<int32_t*>(b2 + l.padRowOffset);
  st.stripeTable = reinterpret_cast<uint32_t*>(b2 + l.stripeTableOffset);
  std::memset(st.stripeTable, 0, static_cast<size_t>(st.geo.stripeCount) * 4);
  BuildTreeTables(st.tables, st.geo.levels, st.geo.codedWidth, b4 + l.tablesOffset);
}

StripeJob MakeStripeJob(CodecState& st, SxfWorkspace* ws, int32_t stripe, int32_t slot) {
  const Layout& l = st.layout;
  uint8_t* b3 = static_cast<uint8_t*>(ws->buffer[kSxfBufferNodes]) + slot * l.nodesStride;
  // The slot's pieces of buffer 4 follow the shared tables.
  uint8_t* b4 = static_cast<uint8_t*>(ws->buffer[kSxfBufferTables]) + slot * l.tablesSlotStride;
  StripeJob job{};
  job.ordered = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(ws->buffer[kSxfBufferCoefficients]) +
                                            l.orderedOffset + slot * l.orderedStride);
  job.channels = st.geo.channels;
  job.codedWidth = st.geo.codedWidth;
  job.stripeHeight = st.geo.stripeHeight;
  job.firstRow = stripe * st.geo.stripeHeight;
  job.colourCode = st.header.colourCode;
  job.tables = &st.tables;
  job.regions = st.header.regions;
  job.regionCount = st.header.regionCount;
  job.boost = st.header.regionBoost;
  job.rawPlanes = st.rawPlanes;
  job.quality = st.quality;
  job.freeQuality = st.freeQuality;
  job.keyWord = st.keyWord;
  job.weights = b3 + l.weightOffset;
  job.treeWeights = reinterpret_cast<const uint8_t**>(b4 + l.treeWeightsOffset);
  job.list = reinterpret_cast<ListEntry*>(b3 + l.listOffset);
  job.sigIndex = reinterpret_cast<uint32_t*>(b3 + l.sigIndexOffset);
  job.pendIndex = reinterpret_cast<uint32_t*>(b3 + l.pendIndexOffset);
  job.bounds = l.boundsOffset ? b4 + l.boundsOffset : nullptr;
  job.visited = l.visitedOffset ? reinterpret_cast<uint64_t*>(b4 + l.visitedOffset) : nullptr;
  // Known to hold at least a bit per coefficient: most nodes will be
  // visited, and the plain order costs less to address.
  job.coarseApart = !(st.useTable && uint64_t{st.stripeTable[stripe]} * 8 >= l.stripeSamples);
  job.stripeNumber = stripe + 1;
  job.stripeTotal = st.geo.stripeCount;
  job.slotCount = l.slots;
  return job;
}

uint8_t* SlotBytes(const CodecState& st, SxfWorkspace* ws, int32_t slot) {
  return static_cast<uint8_t*>(ws->buffer[kSxfBufferTransform]) + st.layout.ioOffset + slot * st.layout.ioBytes;
}

uint64_t EncoderSlotBytes(const CodedGeometry& g, int sampleBytes) {
  // Sixteen bits a coefficient for 8-bit samples (lossless photographs take
  // about five), thirty-two for 16-bit ones; a stripe beyond is coded again.
  const uint64_t samples = static_cast<uint64_t>(g.channels) * g.codedWidth * g.stripeHeight;
  return samples * 2 * static_cast<uint64_t>(sampleBytes) + 4096;
}

int32_t EncoderSlots(const CodedGeometry& g, const SxfCodingParams* p) {
  if (p->threads <= 1 || !g.striped || p->byteBudget > 0) return 1;
  int32_t slots = p->threads * kSlotsPerThread < kMaxSlots ? p->threads * kSlotsPerThread : kMaxSlots;
  if (slots > g.stripeCount) slots = g.stripeCount;
  return slots < 1 ? 1 : slots;
}

int32_t DecoderSlots(const CodedGeometry& g, const SxfHeader& h, const SxfDecodeState* ds, uint64_t* ioBytes) {
  *ioBytes = 0;
  if (ds->threads <= 1 || !g.striped || h.stripeLengths == nullptr || h.stripeLengthCapacity < h.stripeCount ||
      ds->stream.seek == nullptr) {
    return 1;
  }
  uint64_t longest = 0;
  for (int32_t i = 0; i < g.stripeCount; ++i) longest = h.stripeLengths[i] > longest ? h.stripeLengths[i] : longest;
  // A length no stripe can have (a damaged table) is left to the one-thread
  // path, which reads up to where the data breaks off.
  const uint64_t samples = static_cast<uint64_t>(g.channels) * g.codedWidth * g.stripeHeight;
  if (longest > samples * 16 + 65536) return 1;
  int32_t slots = ds->threads * kSlotsPerThread < kMaxSlots ? ds->threads * kSlotsPerThread : kMaxSlots;
  if (slots > g.stripeCount) slots = g.stripeCount;
  if (slots <= 1) return 1;
  *ioBytes = longest;
  return slots;
}

}  // namespace sxf
