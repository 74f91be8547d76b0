// Encoder stripe loop: accepts rows in any ranges, colour transforms and pads
// them, runs the wavelet pipeline, codes each stripe as soon as the rows of
// the next one have arrived, shares the byte budget among the stripes, and
// rewrites the header with the final quality and stripe lengths at the end.
#include <cstring>

#include "format/codec/sxf_side_by_side.h"
#include "format/codec/sxf_state.h"
#include "format/codec/sxf_stream.h"

namespace {

using namespace sxf;

// A colour code is accepted when SxfColourCodeChannels gives it a nonzero channel count.
bool ValidCode(int code) { return SxfColourCodeChannels(code) != 0; }

// Returns the first failing check. The pixel type must have the code's channel count and bit
// depth, the largest value must fit one sample, and each row must hold at least width * channels
// samples.
int16_t CheckImage(const SxfImage* image, int colourCode) {
  if (image == nullptr) return kSxfInvalidDataPointer;
  if (image->width <= 0 || image->height <= 0) return kSxfInvalidImageSize;
  const int channels = SxfPixelTypeChannels(image->pixelType);
  if (channels == 0) return kSxfInvalidSourceFormat;
  if (!ValidCode(colourCode) || SxfColourCodeChannels(colourCode) != channels) return kSxfInvalidColorspace;
  const int bytes = SxfPixelTypeBytes(image->pixelType);
  if (bytes * 8 != SxfColourCodeDepth(colourCode)) return kSxfInvalidSourceFormat;
  if (image->largestValue > (bytes == 1 ? 255u : 65535u)) return kSxfInvalidSourceFormat;
  if (image->rowSamples < image->width * channels) return kSxfInvalidSourceFormat;
  return kSxfOk;
}

// Quality and the key's free quality lie in 0..1024, there are at most 16 regions with a boost of
// at most 31, and the output buffer must hold at least 16 bytes.
int16_t CheckParams(const SxfCodingParams* p) {
  if (p->quality < 0 || p->quality > 1024) return kSxfInvalidCodingParams;
  // Raw planes above the coarsest detail weight would leave bits of the root
  // node uncoded, which the raw tail never visits.
  if (p->rawPlanes < -1 || p->rawPlanes > p->levels - 1) return kSxfInvalidCodingParams;
  if (p->regions != nullptr && (p->regions->count > 16 || p->regions->boost > 31)) return kSxfInvalidCodingParams;
  if (p->key != nullptr && (p->key->freeQuality < 0 || p->key->freeQuality > 1024)) return kSxfInvalidCodingParams;
  if (p->outBuffer == nullptr || p->outBufferSize < 16) return kSxfInvalidDataPointer;
  return kSxfOk;
}

// The striped layout is chosen only when kSxfCoderStriped is set in coderFlags.
int16_t PlanGeometry(CodedGeometry& g, const SxfImage* image, const SxfCodingParams* p) {
  return EncoderGeometry(g, image->width, image->height, SxfColourCodeChannels(p->colourCode), p->levels,
                         (p->coderFlags & kSxfCoderStriped) != 0);
}

// Codes one stripe straight into the output stream, under a byte limit drawn from the remaining
// budget, and records its length and quality.
int16_t CodeStripe(CodecState& st, SxfWorkspace* ws, SxfCodingParams* p, int32_t stripe, int32_t slot = 0) {
  SxfStream& s = st.out;
  const uint32_t start = StreamTell(s);
  s.limit = kSxfUnlimited;
  if (st.budget > 0) {
    const int64_t remaining = st.geo.stripeCount - stripe;
    int64_t share = static_cast<int64_t>(st.budget) - st.bytesWritten;
    // The bytes still left are shared evenly among the stripes still to come, and the last stripe
    // gets them all. For example, a budget of 10000 with 2000 written and stripe 1 of 4 gives 8000
    // / 3 = 2666, so room is 2662.
    if (stripe != st.geo.stripeCount - 1) share /= remaining;
    // A spent budget leaves the stripe only its end word.
    const int64_t room = share - 4 > 0 ? share - 4 : 0;
    s.limit = static_cast<uint32_t>(start + room > kSxfUnlimited ? kSxfUnlimited : start + room);
  }
  // The limit flag is cleared so that a limit reached in an earlier stripe does not end this one.
  s.errors &= ~static_cast<uint32_t>(kSxfStreamLimitReached);
  s.count = 0;
  BitWriterStart(s);
  StripeJob job = MakeStripeJob(st, ws, stripe, slot);
  job.stream = &s;
  job.progress = p->progress;
  job.progressContext = p->context;
  StripeResult result{};
  // With several slots the stripe's rows were gathered into its slot, so the slot's gather area is
  // read instead of the single one.
  int16_t status = EncodeStripe(job, st.layout.slots > 1 ? st.slotGather[slot] : st.gather, result);
  if (status != kSxfOk) return status;
  BitWriterFinish(s);
  // The limit is lifted and its flag cleared again, so the next stripe and the header rewrite in
  // Finish are not cut by this stripe's limit.
  s.limit = kSxfUnlimited;
  s.errors &= ~static_cast<uint32_t>(kSxfStreamLimitReached);
  if (s.failure != 0) return s.failure;
  // The length covers everything this stripe wrote since start and feeds both the stripe table and
  // the budget count.
  const uint32_t length = StreamTell(s) - start;
  st.stripeTable[stripe] = length;
  st.bytesWritten += length;
  // The header reports the lowest quality reached by any stripe.
  if (result.quality < st.minQuality) st.minQuality = result.quality;
  st.stripesDone = stripe + 1;
  return kSxfOk;
}

// Flushes the output and, when the header carries a stripe table, seeks to 0, rewrites the header
// with the final quality and lengths, and seeks back to the end.
int16_t Finish(CodecState& st, SxfCodingParams* p) {
  SxfStream& s = st.out;
  const uint32_t end = StreamTell(s);
  // A flush that fails without a recorded stream failure reports kSxfFlushFailed.
  if (!StreamFlush(s)) return s.failure != 0 ? s.failure : static_cast<int16_t>(kSxfFlushFailed);
  if (st.header.stripeLengths != nullptr) {
    // The quality is kept at least 1, as it was when the tabled header was first written.
    st.header.quality = static_cast<uint16_t>(st.minQuality < 1 ? 1 : st.minQuality);
    if (!StreamSeekTo(s, 0)) return s.failure;
    int16_t status = SxfWriteHeader(&st.header, &s);
    if (status != kSxfOk) return status;
    if (!StreamSeekTo(s, end)) return s.failure;
  }
  // Once finished, later SxfEncodeRows calls are refused.
  st.finished = true;
  p->bytesWritten = static_cast<int32_t>(st.bytesWritten);
  p->qualityReached = static_cast<int16_t>(st.minQuality);
  return kSxfOk;
}

// Codes one slot's stripe into the slot's own bytes (any thread).
void CodeIntoSlot(CodecState& st, SxfWorkspace* ws, int32_t stripe, int32_t slot) {
  CodecState::SlotResult& r = st.slot[slot];
  SxfStream s;
  // The slot stream gets no write or seek callbacks, so running out of slot bytes shows up as a
  // write failure instead of a flush.
  StreamInitWrite(s, SlotBytes(st, ws, slot), static_cast<uint32_t>(st.layout.ioBytes), nullptr, nullptr, nullptr);
  BitWriterStart(s);
  StripeJob job = MakeStripeJob(st, ws, stripe, slot);
  job.stream = &s;
  StripeResult result{};
  r.status = EncodeStripe(job, st.slotGather[slot], result);
  if (r.status != kSxfOk) return;
  BitWriterFinish(s);
  // A full slot has nowhere to put its bytes: its stripe is coded again.
  r.overflow = (s.errors & kSxfStreamWriteFailed) != 0;
  // The length is measured from the slot's start, which is offset 0 of its own stream.
  r.length = StreamTell(s);
  r.quality = result.quality;
  r.planes = result.planes;
}

// Codes the stripes [first, first + count), slot i holding stripe first + i,
// side by side, then writes them in order as one thread would have.
int16_t CodeBatch(CodecState& st, SxfWorkspace* ws, SxfCodingParams* p, int32_t first, int32_t count) {
  RunSideBySide(count, st.threads, [&](int32_t i) { CodeIntoSlot(st, ws, first + i, i); });
  SxfStream& s = st.out;
  for (int32_t i = 0; i < count; ++i) {
    const CodecState::SlotResult& r = st.slot[i];
    const int32_t stripe = first + i;
    // The first failing slot ends the batch, so later stripes are neither written nor counted.
    if (r.status != kSxfOk) return r.status;
    if (r.overflow) {
      // The overflowed stripe is coded again directly into the output, from the same slot's
      // gathered rows.
      int16_t status = CodeStripe(st, ws, p, stripe, i);
      if (status != kSxfOk) return status;
      continue;
    }
    if (!StreamWriteBytes(s, SlotBytes(st, ws, i), r.length)) {
      return s.failure != 0 ? s.failure : static_cast<int16_t>(kSxfFlushFailed);
    }
    st.stripeTable[stripe] = r.length;
    st.bytesWritten += r.length;
    if (r.quality < st.minQuality) st.minQuality = r.quality;
    st.stripesDone = stripe + 1;
    const int32_t total = st.geo.stripeCount;
    if (p->progress != nullptr && r.planes > 0) {
      // Integer division sets the reported value. For example, 4 stripes, stripe 2 and 10 planes
      // give 25 * 2 + 2 * 10 = 70, capped at 100.
      const int32_t v = (100 / total) * stripe + (100 / total / r.planes) * r.planes;
      p->progress(p->context, v > 100 ? 100 : v);
    }
  }
  return kSxfOk;
}

// Gathers a band whose coefficients are final, and codes its stripe when the
// band closes it; side by side, when the last slot is filled or the stripe is
// the last one.
int16_t BandDone(CodecState& st, SxfWorkspace* ws, SxfCodingParams* p, int32_t band) {
  // A stripe holds stripeHeight / bufferRows bands, and the band's position within it is the tree
  // row being gathered.
  const int32_t bandsPerStripe = st.geo.stripeHeight / st.layout.bufferRows;
  const int32_t stripe = band / bandsPerStripe;
  const int32_t treeRow = band % bandsPerStripe;
  const int32_t slots = st.layout.slots;
  const int32_t slot = slots > 1 ? stripe % slots : 0;
  StripeJob job = MakeStripeJob(st, ws, stripe, slot);
  job.stream = &st.out;
  GatherTreeRows(job, slots > 1 ? st.slotGather[slot] : st.gather, treeRow,
                 reinterpret_cast<const uint32_t*>(st.planes.buffer[band & 1]), st.layout.bufferRows);
  if (treeRow != bandsPerStripe - 1) return kSxfOk;
  if (slots == 1) return CodeStripe(st, ws, p, stripe);
  // With slots, coding waits until the last slot is filled or the image's last stripe is reached.
  if (slot != slots - 1 && stripe != st.geo.stripeCount - 1) return kSxfOk;
  // stripe - slot is the batch's first stripe, a multiple of slots. For example, with 4 slots and
  // stripe 6 as the last stripe, stripes 4 to 6 are coded in slots 0 to 2.
  return CodeBatch(st, ws, p, stripe - slot, slot + 1);
}

// Pushes one row through the pipeline and codes the stripes it completes. A
// band is final once the rows of the next one have passed the pipeline.
int16_t RowDone(CodecState& st, SxfWorkspace* ws, SxfCodingParams* p, int32_t row) {
  ForwardPushRow(st.pipe, st.planes, row);
  const int32_t rows = st.layout.bufferRows;
  if ((row + 1) % rows != 0) return kSxfOk;
  const int32_t complete = (row + 1) / rows - 1;
  if (complete >= 1) {
    int16_t status = BandDone(st, ws, p, complete - 1);
    if (status != kSxfOk) return status;
  }
  // At the last coded row there is no next band to wait for, so the current band is made final
  // too, and the output is finished.
  if (row + 1 == st.geo.codedHeight) {
    int16_t status = BandDone(st, ws, p, complete);
    if (status != kSxfOk) return status;
    return Finish(st, p);
  }
  return kSxfOk;
}

// Plans the geometry and workspace layout, binds the state to the workspace, fills the header, and
// writes it before any stripe.
int16_t Start(CodecState& st, const SxfImage* image, SxfCodingParams* p, SxfWorkspace* ws) {
  std::memset(&st, 0, sizeof(st));
  int16_t status = PlanGeometry(st.geo, image, p);
  if (status != kSxfOk) return status;
  const int32_t slots = EncoderSlots(st.geo, p);
  status = ComputeLayout(st.layout, st.geo, true, slots, EncoderSlotBytes(st.geo, SxfPixelTypeBytes(image->pixelType)));
  if (status != kSxfOk) return status;
  status = CheckBuffers(ws, st.layout);
  if (status != kSxfOk) return status;
  st.magic = kStateMagic;
  st.encoder = 1;
  BindWorkspace(st, ws);

  SxfHeader& h = st.header;
  SxfHeaderDefaults(&h);
  h.version = 2;
  h.width = static_cast<uint32_t>(image->width);
  h.height = static_cast<uint32_t>(image->height);
  h.colourCode = static_cast<uint8_t>(p->colourCode);
  h.codingFlags = st.geo.striped ? 1 : 0;
  h.codedWidth = static_cast<uint32_t>(st.geo.codedWidth);
  h.stripeHeight = static_cast<uint32_t>(st.geo.stripeHeight);
  h.levels = static_cast<uint8_t>(st.geo.levels);
  h.wordWidth = 32;
  h.rawPlanes = p->rawPlanes < 0 ? 255 : static_cast<uint8_t>(p->rawPlanes);
  h.stripeCount = static_cast<uint16_t>(st.geo.stripeCount);
  if (p->regions != nullptr && p->regions->count > 0) {
    h.regionCount = p->regions->count;
    h.regionBoost = p->regions->boost;
    for (int i = 0; i < p->regions->count; ++i) h.regions[i] = p->regions->regions[i];
  }
  h.resolutionX = image->resolutionX;
  h.resolutionY = image->resolutionY;
  h.largestValue = image->largestValue;
  st.freeQuality = 1024;
  if (p->key != nullptr && p->key->freeQuality < 1024) {
    h.freeQuality = static_cast<uint16_t>(p->key->freeQuality);
    h.keyCheck = SxfKeyCheck(p->key->text);
    st.freeQuality = p->key->freeQuality;
    st.keyWord = p->key->keyWord != 0 ? p->key->keyWord : SxfKeyWord(p->key->text);
  }
  if (p->privateLength > 0 && p->privateData != nullptr) {
    h.privateLength = p->privateLength;
    h.privateData = const_cast<uint8_t*>(p->privateData);
  }
  // The stripe table (and with it the final quality) needs a way back to the start.
  const bool table = p->seek != nullptr && 4 + 4 * st.geo.stripeCount <= 0xFFFF;
  h.stripeLengths = table ? st.stripeTable : nullptr;
  h.quality = table ? 1 : 0;

  st.quality = p->quality;
  // A raw plane count of -1 is recorded as 255 in the header and coded as 2, the value the decoder
  // also gives 255.
  st.rawPlanes = p->rawPlanes < 0 ? 2 : p->rawPlanes;
  st.budget = p->byteBudget;
  st.minQuality = 1024;
  st.pixelChannels = SxfPixelTypeChannels(image->pixelType);
  st.sampleBytes = SxfPixelTypeBytes(image->pixelType);
  st.threads = p->threads;

  StreamInitWrite(st.out, p->outBuffer, p->outBufferSize, p->write, p->seek, p->context);
  status = SxfWriteHeader(&h, &st.out);
  if (status != kSxfOk) return status;
  // The budget counts from the header's dataStart, so the header's bytes are part of the budget.
  st.bytesWritten = h.dataStart;
  p->bytesWritten = static_cast<int32_t>(st.bytesWritten);
  p->qualityReached = 0;
  return kSxfOk;
}

}  // namespace

// Plans geometry and layout as the first encode call does, without touching the state or writing
// output, and reports the buffer sizes through FillNeeds.
int16_t SxfWriteMemoryNeeds(const SxfImage* image, const SxfCodingParams* params, SxfWorkspace* workspace) {
  if (workspace == nullptr || params == nullptr) return kSxfInternalError;
  if (workspace->interfaceNumber != kSxfInterfaceNumber) return kSxfWrongInterface;
  int16_t status = CheckImage(image, params->colourCode);
  if (status != kSxfOk) return status;
  CodedGeometry g;
  status = PlanGeometry(g, image, params);
  if (status != kSxfOk) return status;
  Layout l;
  status = ComputeLayout(l, g, true, EncoderSlots(g, params), EncoderSlotBytes(g, SxfPixelTypeBytes(image->pixelType)));
  if (status != kSxfOk) return status;
  return FillNeeds(workspace, l);
}

int16_t SxfEncodeRows(const SxfImage* image, SxfCodingParams* p, SxfWorkspace* ws) {
  if (p == nullptr || ws == nullptr) return kSxfInternalError;
  if (ws->interfaceNumber != kSxfInterfaceNumber) return kSxfWrongInterface;
  if (ws->buffer[kSxfBufferState] == nullptr || ws->bufferSize[kSxfBufferState] < sizeof(CodecState)) {
    return kSxfInvalidDataPointer;
  }
  int16_t status = CheckImage(image, p->colourCode);
  if (status != kSxfOk) return status;
  CodecState& st = *static_cast<CodecState*>(ws->buffer[kSxfBufferState]);
  // Only the first call validates the parameters and resets the state. A later call must find an
  // encoder state that Start left valid.
  if (p->callFlags & kSxfEncodeFirstCall) {
    status = CheckParams(p);
    if (status != kSxfOk) return status;
    status = Start(st, image, p, ws);
    if (status != kSxfOk) {
      st.magic = 0;
      return status;
    }
  } else if (st.magic != kStateMagic || st.encoder != 1) {
    return kSxfInvalidScanMode;
  }
  if (st.finished) return kSxfInvalidScanMode;
  // Rows must continue exactly where the last call stopped, as a nonempty range ending at or
  // before the image height.
  if (p->firstRow != st.nextRow || p->endRow <= p->firstRow || p->endRow > st.geo.height) return kSxfInvalidScanMode;
  if (image->pixels == nullptr) return kSxfInvalidDataPointer;
  // Callbacks and the output buffer may have been re-pointed by the caller.
  st.out.buffer = p->outBuffer;
  st.out.flush = p->write;
  st.out.seek = p->seek;
  st.out.context = p->context;

  const int32_t C = st.geo.channels;
  const int32_t W = st.geo.codedWidth;
  int32_t* rows[4];
  const size_t rowBytes = static_cast<size_t>(image->rowSamples) * st.sampleBytes;
  for (int32_t r = p->firstRow; r < p->endRow; ++r) {
    // pixels holds only the rows of this call, so the offset counts from firstRow.
    const uint8_t* src = static_cast<const uint8_t*>(image->pixels) + (r - p->firstRow) * rowBytes;
    for (int32_t c = 0; c < C; ++c) rows[c] = st.planes.Row(c, r);
    ColourForwardRow(st.header.colourCode, src, st.pixelChannels, st.geo.width, st.header.largestValue, rows, W);
    // The last image row is kept to build the padding rows.
    if (r == st.geo.height - 1) {
      for (int32_t c = 0; c < C; ++c) std::memcpy(st.lastRow + c * W, rows[c], sizeof(int32_t) * W);
    }
    status = RowDone(st, ws, p, r);
    if (status != kSxfOk) return status;
  }
  st.nextRow = p->endRow;
  // After the last image row, rows height..codedHeight-1 are synthesised. Each smoothed row is
  // filtered from the one above it and becomes the next row's source; otherwise the last row is
  // repeated.
  if (st.nextRow == st.geo.height) {
    const bool smooth = PaddingSmooths(st.header.colourCode);
    for (int32_t r = st.geo.height; r < st.geo.codedHeight; ++r) {
      for (int32_t c = 0; c < C; ++c) {
        int32_t* prev = st.lastRow + c * W;
        if (smooth) {
          SmoothPaddingRow(prev, st.padRow + c * W, st.geo.width, W);
          std::memcpy(prev, st.padRow + c * W, sizeof(int32_t) * W);
        }
        std::memcpy(st.planes.Row(c, r), prev, sizeof(int32_t) * W);
      }
      status = RowDone(st, ws, p, r);
      if (status != kSxfOk) return status;
    }
  }
  // Bytes written and the quality so far are reported after every call, not only the final one.
  p->bytesWritten = static_cast<int32_t>(st.bytesWritten);
  p->qualityReached = static_cast<int16_t>(st.minQuality);
  return kSxfOk;
}
