// Decoder stripe loop: decodes stripes as the requested rows need them, runs
// the inverse wavelet pipeline, and converts finished rows to pixels. A stripe
// that runs out of data ends decoding quietly: it and all later stripes are
// delivered from the coefficients they hold, and the state says so.
#include <cstring>

#include "format/codec/sxf_side_by_side.h"
#include "format/codec/sxf_state.h"
#include "format/codec/sxf_stream.h"

namespace {

using namespace sxf;

// The output may be the image itself or its size divided by 2^m in both
// directions (1 <= m <= levels): then the low band of level m is delivered.
// Besides its own layout, a grey file can be delivered as three equal
// channels and an RGB file as grey.
int32_t Conversion(int fileChannels, int outChannels, int code) {
  if (fileChannels == outChannels) return 0;
  if (fileChannels == 1 && outChannels == 3) return 1;
  if (outChannels == 1 && (code == 2 || code == 6 || code == 19)) return 2;
  return -1;
}

int16_t CheckOutput(const SxfImage* image, const SxfHeader& h, int32_t* reduction, int32_t* conversion = nullptr) {
  if (image == nullptr) return kSxfInvalidDataPointer;
  const int channels = SxfPixelTypeChannels(image->pixelType);
  if (channels == 0) return kSxfInvalidSourceFormat;
  const int32_t convert = Conversion(SxfColourCodeChannels(h.colourCode), channels, h.colourCode);
  if (convert < 0) return kSxfInvalidColorspace;
  if (conversion != nullptr) *conversion = convert;
  if (SxfPixelTypeBytes(image->pixelType) * 8 != SxfColourCodeDepth(h.colourCode)) return kSxfInvalidSourceFormat;
  int32_t m = -1;
  for (int32_t k = 0; k <= h.levels && k < 31; ++k) {
    if (image->width == static_cast<int64_t>(h.width >> k) && image->height == static_cast<int64_t>(h.height >> k) &&
        image->width > 0 && image->height > 0) {
      m = k;
      break;
    }
  }
  if (m < 0) return kSxfInvalidImageSize;
  if (image->rowSamples < static_cast<int64_t>(image->width) * channels) return kSxfInvalidSourceFormat;
  if (reduction != nullptr) *reduction = m;
  return kSxfOk;
}

bool KeyOffered(const SxfKeyBlock* key) { return key != nullptr && (key->keyWord != 0 || key->text[0] != 0); }

int16_t Start(CodecState& st, const SxfImage* image, SxfDecodeState* ds, SxfWorkspace* ws) {
  std::memset(&st, 0, sizeof(st));
  if (ds->header == nullptr) return kSxfInvalidDataPointer;
  st.header = *ds->header;
  SxfHeader& h = st.header;
  int16_t status = HeaderGeometry(st.geo, h);
  if (status != kSxfOk) return status;
  status = CheckOutput(image, h, &st.reduction, &st.conversion);
  if (status != kSxfOk) return status;
  uint64_t ioBytes = 0;
  const int32_t slots = DecoderSlots(st.geo, h, ds, &ioBytes);
  status = ComputeLayout(st.layout, st.geo, false, slots, ioBytes);
  if (status != kSxfOk) return status;
  status = CheckBuffers(ws, st.layout);
  if (status != kSxfOk) return status;

  st.freeQuality = h.freeQuality > 1024 ? 1024 : h.freeQuality;
  st.quality = ds->quality > 1024 ? 1024 : ds->quality;
  if (st.freeQuality < 1024) {
    const SxfKeyBlock* key = KeyOffered(ds->key) ? ds->key : nullptr;
    if (key != nullptr) {
      char text[37];
      std::memcpy(text, key->text, sizeof(key->text));
      text[sizeof(key->text)] = 0;
      if (text[0] != 0 && SxfKeyCheck(text) != h.keyCheck) return kSxfWrongKey;
      st.keyWord = key->keyWord != 0 ? key->keyWord : SxfKeyWord(text);
    } else if (st.quality > st.freeQuality) {
      st.quality = st.freeQuality;
    }
  }
  st.rawPlanes = h.rawPlanes == 255 ? 2 : h.rawPlanes;
  if (st.rawPlanes > 31) st.rawPlanes = 31;
  st.magic = kStateMagic;
  st.encoder = 0;
  BindWorkspace(st, ws);
  st.pipe.stopLevel = st.reduction + 1;
  st.useTable = h.stripeLengths != nullptr && ds->stream.seek != nullptr && h.stripeLengthCapacity >= h.stripeCount;
  if (st.useTable) std::memcpy(st.stripeTable, h.stripeLengths, sizeof(uint32_t) * st.geo.stripeCount);
  h.stripeLengths = nullptr;
  h.privateData = nullptr;
  st.nextStripeOffset = h.dataStart;
  st.batchFirst = -1;
  st.threads = ds->threads;
  st.pixelChannels = SxfPixelTypeChannels(image->pixelType);
  st.sampleBytes = SxfPixelTypeBytes(image->pixelType);
  return kSxfOk;
}

// Where the coded data breaks off: this stripe keeps what it decoded, the
// later ones hold zeros, and the caller learns that the image is not whole.
void StopAtBreak(CodecState& st, SxfDecodeState* ds) {
  st.stopped = true;
  ds->incomplete = 1;
}

// Decodes the next stripe when the pipeline has used up the last one.
int16_t DecodeNextStripe(CodecState& st, SxfDecodeState* ds, const StripeJob& job, int32_t stripe) {
  SxfStream& s = ds->stream;
  // A stripe after the end holds zeros.
  st.stripePlanes = 0;
  if (st.stopped) return kSxfOk;
  const uint32_t start = st.nextStripeOffset;
  if (StreamTell(s) != start && !StreamSeekTo(s, start)) {
    StopAtBreak(st, ds);
    return kSxfOk;
  }
  BitReaderStart(s);
  StripeResult result{};
  int16_t status = DecodeStripe(job, result);
  if (status != kSxfOk) return status;
  st.stripePlanes = result.planes;
  if (s.endOfData == 2) {
    StopAtBreak(st, ds);
  } else if (st.useTable) {
    const uint64_t end = static_cast<uint64_t>(st.nextStripeOffset) + st.stripeTable[stripe];
    uint32_t word = 0;
    if (st.stripeTable[stripe] < 4 || end > 0xFFFFFFFFu || !StreamSeekTo(s, static_cast<uint32_t>(end - 4)) ||
        !StreamReadWord(s, word) || word != kEndWord) {
      StopAtBreak(st, ds);
    }
    st.nextStripeOffset = static_cast<uint32_t>(end);
  } else {
    if (!BitReaderSkipToEnd(s)) StopAtBreak(st, ds);
    st.nextStripeOffset = StreamTell(s);
  }
  return kSxfOk;
}

// Decodes one slot's stripe from the bytes read into the slot (any thread).
void DecodeFromSlot(CodecState& st, SxfWorkspace* ws, int32_t stripe, int32_t slot) {
  CodecState::SlotResult& r = st.slot[slot];
  if (r.seekFailed) return;
  SxfStream m;
  SxfStreamInitRead(&m, SlotBytes(st, ws, slot), static_cast<uint32_t>(st.layout.ioBytes), r.got, nullptr, nullptr,
                    nullptr);
  BitReaderStart(m);
  StripeJob job = MakeStripeJob(st, ws, stripe, slot);
  job.stream = &m;
  StripeResult result{};
  r.status = DecodeStripe(job, result);
  r.planes = result.planes;
  r.endOfData = m.endOfData;
}

// Reads the stripes [first, first + count) into their slots (first at slot
// `slot`) in the caller's thread, then decodes them side by side.
void DecodeBatch(CodecState& st, SxfDecodeState* ds, SxfWorkspace* ws, int32_t first, int32_t slot, int32_t count) {
  SxfStream& s = ds->stream;
  uint64_t offset = st.nextStripeOffset;
  for (int32_t i = 0; i < count; ++i) {
    CodecState::SlotResult& r = st.slot[slot + i];
    r = CodecState::SlotResult{};
    const uint32_t length = st.stripeTable[first + i];
    if (offset > 0xFFFFFFFFu || (StreamTell(s) != offset && !StreamSeekTo(s, static_cast<uint32_t>(offset)))) {
      r.seekFailed = true;
    } else {
      r.got = StreamReadBytes(s, SlotBytes(st, ws, slot + i), length);
    }
    offset += length;
  }
  st.batchFirst = first;
  st.batchCount = count;
  RunSideBySide(count, st.threads, [&](int32_t i) { DecodeFromSlot(st, ws, first + i, slot + i); });
}

// The side-by-side form of DecodeNextStripe: the same coefficients, stops
// and statuses, taken from the stripe's slot, decoding the next batch when
// the stripe is not in the last one. A stripe whose decoding ran past its
// slot's bytes (a damaged stripe reads on into what follows) is decoded
// again from the file, as one thread would.
int16_t DecodeSlotStripe(CodecState& st, SxfDecodeState* ds, SxfWorkspace* ws, int32_t stripe) {
  st.stripePlanes = 0;
  if (st.stopped) return kSxfOk;
  const int32_t slots = st.layout.slots;
  const int32_t slot = stripe % slots;
  if (st.batchFirst < 0 || stripe < st.batchFirst || stripe >= st.batchFirst + st.batchCount) {
    const int32_t left = st.geo.stripeCount - stripe;
    DecodeBatch(st, ds, ws, stripe, slot, left < slots - slot ? left : slots - slot);
  }
  const CodecState::SlotResult& r = st.slot[slot];
  if (r.seekFailed) {
    StopAtBreak(st, ds);
    return kSxfOk;
  }
  if (r.endOfData == 2) {
    StripeJob job = MakeStripeJob(st, ws, stripe, slot);
    job.stream = &ds->stream;
    return DecodeNextStripe(st, ds, job, stripe);
  }
  if (r.status != kSxfOk) return r.status;
  st.stripePlanes = r.planes;
  const uint32_t length = st.stripeTable[stripe];
  const uint64_t end = static_cast<uint64_t>(st.nextStripeOffset) + length;
  bool ended = length >= 4 && end <= 0xFFFFFFFFu && r.got >= length;
  if (ended) {
    const uint8_t* tail = SlotBytes(st, ws, slot) + (length - 4);
    ended = ((uint32_t{tail[0]} << 24) | (uint32_t{tail[1]} << 16) | (uint32_t{tail[2]} << 8) | tail[3]) == kEndWord;
  }
  if (!ended) StopAtBreak(st, ds);
  st.nextStripeOffset = static_cast<uint32_t>(end);
  return kSxfOk;
}

// Pushes the next band of 2^L rows (of trees) through the inverse transform,
// decoding its stripe first when the band opens one.
int16_t NextBand(CodecState& st, SxfDecodeState* ds, SxfWorkspace* ws) {
  const int32_t L = st.geo.levels;
  const int32_t band = st.bandsDone;
  const int32_t bandsPerStripe = st.geo.stripeHeight >> L;
  const int32_t stripe = band / bandsPerStripe;
  const int32_t treeRow = band % bandsPerStripe;
  const int32_t slots = st.layout.slots;
  StripeJob job = MakeStripeJob(st, ws, stripe, slots > 1 ? stripe % slots : 0);
  job.stream = &ds->stream;
  if (treeRow == 0) {
    int16_t status = slots > 1 ? DecodeSlotStripe(st, ds, ws, stripe) : DecodeNextStripe(st, ds, job, stripe);
    if (status != kSxfOk) return status;
  }
  ScatterTreeRows(job, st.stripePlanes, treeRow, treeRow + 1, reinterpret_cast<uint32_t*>(st.planes.buffer[band & 1]),
                  st.layout.bufferRows);
  st.bandsDone = band + 1;
  InversePushRow(st.pipe, st.planes, band << 1);
  return kSxfOk;
}

template <typename T>
void ConvertSamples(const T* file, int32_t width, int32_t conversion, T* out) {
  for (int32_t x = 0; x < width; ++x) {
    if (conversion == 1) {
      out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = file[x];
    } else {
      const uint32_t r = file[3 * x], g = file[3 * x + 1], b = file[3 * x + 2];
      out[x] = static_cast<T>((r + 2 * g + b) >> 2);
    }
  }
}

// Reconstructs the row in the file's layout, then changes the channel count.
void ConvertRow(CodecState& st, const int32_t* const* rows, int32_t width, uint8_t* dst) {
  void* file = st.padRow;
  ColourInverseRow(st.header.colourCode, rows, width, st.header.largestValue, file, st.geo.channels);
  if (st.sampleBytes == 2) {
    ConvertSamples(static_cast<const uint16_t*>(file), width, st.conversion, reinterpret_cast<uint16_t*>(dst));
  } else {
    ConvertSamples(static_cast<const uint8_t*>(file), width, st.conversion, dst);
  }
}

}  // namespace

int16_t SxfMemoryNeeds(const SxfImage* image, SxfDecodeState* state, SxfWorkspace* workspace) {
  if (workspace == nullptr || state == nullptr) return kSxfInternalError;
  if (workspace->interfaceNumber != kSxfInterfaceNumber) return kSxfWrongInterface;
  if (state->header == nullptr) return kSxfInvalidDataPointer;
  CodedGeometry g;
  int16_t status = HeaderGeometry(g, *state->header);
  if (status != kSxfOk) return status;
  if (image != nullptr) {
    status = CheckOutput(image, *state->header, nullptr);
    if (status != kSxfOk) return status;
  }
  uint64_t ioBytes = 0;
  const int32_t slots = DecoderSlots(g, *state->header, state, &ioBytes);
  Layout l;
  status = ComputeLayout(l, g, false, slots, ioBytes);
  if (status != kSxfOk) return status;
  return FillNeeds(workspace, l);
}

int16_t SxfDecodeRows(SxfImage* image, SxfDecodeState* ds, SxfWorkspace* ws) {
  if (ds == nullptr || ws == nullptr) return kSxfInternalError;
  if (ws->interfaceNumber != kSxfInterfaceNumber) return kSxfWrongInterface;
  if (ws->buffer[kSxfBufferState] == nullptr || ws->bufferSize[kSxfBufferState] < sizeof(CodecState)) {
    return kSxfInvalidDataPointer;
  }
  if (image == nullptr || image->pixels == nullptr) return kSxfInvalidDataPointer;
  CodecState& st = *static_cast<CodecState*>(ws->buffer[kSxfBufferState]);
  if (ds->flags & kSxfRowsFirstCall) {
    ds->incomplete = 0;
    int16_t status = Start(st, image, ds, ws);
    if (status != kSxfOk) {
      st.magic = 0;
      return status;
    }
  } else if (st.magic != kStateMagic || st.encoder != 0) {
    return kSxfInvalidScanMode;
  }
  const int32_t outHeight = st.geo.height >> st.reduction;
  const int32_t outWidth = st.geo.width >> st.reduction;
  if (ds->firstRow != st.nextRow || ds->endRow <= ds->firstRow || ds->endRow > outHeight) {
    return kSxfInvalidScanMode;
  }
  const int32_t C = st.geo.channels;
  const int32_t* rows[4];
  const size_t rowBytes = static_cast<size_t>(image->rowSamples) * st.sampleBytes;
  for (int32_t r = ds->firstRow; r < ds->endRow; ++r) {
    while (st.pipe.emitted <= r) {
      int16_t status = NextBand(st, ds, ws);
      if (status != kSxfOk) return status;
    }
    const int32_t m = st.reduction;
    for (int32_t c = 0; c < C; ++c) {
      const int32_t* src = st.planes.Row(c, r << m);
      if (m == 0) {
        rows[c] = src;
        continue;
      }
      int32_t* gathered = st.lastRow + static_cast<ptrdiff_t>(c) * st.geo.codedWidth;
      for (int32_t x = 0; x < outWidth; ++x) gathered[x] = src[static_cast<ptrdiff_t>(x) << m];
      rows[c] = gathered;
    }
    uint8_t* dst = static_cast<uint8_t*>(image->pixels) + (r - ds->firstRow) * rowBytes;
    if (st.conversion == 0) {
      ColourInverseRow(st.header.colourCode, rows, outWidth, st.header.largestValue, dst, st.pixelChannels);
    } else {
      ConvertRow(st, rows, outWidth, dst);
    }
  }
  st.nextRow = ds->endRow;
  return kSxfOk;
}
