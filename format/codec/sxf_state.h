// Codec state kept in the caller's first workspace buffer between calls, the
// coded geometry, and the carving of the five workspace buffers (internal).
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/codec/sxf.h"
#include "format/codec/sxf_coder.h"
#include "format/codec/sxf_transform.h"

namespace sxf {

struct CodedGeometry {
  int32_t width, height, channels, levels;
  int32_t codedWidth, codedHeight, stripeHeight, stripeCount;
  bool striped;
};

// Encoder geometry from the image size and the striped request.
int16_t EncoderGeometry(CodedGeometry& g, int64_t width, int64_t height, int channels, int levels, bool striped);
// Decoder geometry from a header; rejects impossible combinations.
int16_t HeaderGeometry(CodedGeometry& g, const SxfHeader& h);

// Stripes coded or decoded side by side hold a slot each: the stripe in
// tree order, its node words and lists, its weights and bounds, and its
// coded bytes. One slot is the plain single-thread layout.
constexpr int32_t kMaxSlots = 16;

// Byte offsets of every piece inside the five buffers.
struct Layout {
  uint64_t size[5];
  uint64_t stripeSamples;     // samples per coded stripe
  int32_t bufferRows;         // rows per channel of each of the two band buffers
  uint64_t orderedOffset;     // buffer 1: the stripe in tree order
  uint64_t pipelineOffset;    // buffer 2
  uint64_t lastRowOffset;     // buffer 2, encoder
  uint64_t padRowOffset;      // buffer 2, encoder
  uint64_t stripeTableOffset; // buffer 2
  uint64_t nodes;
  uint64_t weightOffset, listOffset, sigIndexOffset, pendIndexOffset;  // buffer 3
  uint64_t tablesOffset, treeWeightsOffset, boundsOffset;  // buffer 4
  uint64_t visitedOffset;                                            // buffer 4, decoder
  int32_t slots;
  uint64_t orderedStride;     // buffer 1, from orderedOffset
  uint64_t nodesStride;       // buffer 3, from 0
  uint64_t tablesSlotStride;  // buffer 4, from treeWeightsOffset
  uint64_t ioOffset, ioBytes; // buffer 2: each slot's coded bytes (slots > 1)
};

// `slots` > 1 adds a slot per stripe in flight, with `ioBytes` for each
// slot's coded bytes.
int16_t ComputeLayout(Layout& layout, const CodedGeometry& g, bool encoder, int32_t slots = 1, uint64_t ioBytes = 0);
int16_t FillNeeds(SxfWorkspace* workspace, const Layout& layout);
// Checks that the caller supplied every buffer at its size.
int16_t CheckBuffers(const SxfWorkspace* workspace, const Layout& layout);

constexpr uint32_t kStateMagic = 0x53584653;  // "SXFS"

struct CodecState {
  uint32_t magic;
  int32_t encoder;
  SxfHeader header;
  CodedGeometry geo;
  Layout layout;
  TreeTables tables;
  Pipeline pipe;
  Planes planes;
  int32_t nextRow;
  int32_t stripesDone;
  int32_t minQuality;
  int32_t quality;
  int32_t freeQuality;
  uint32_t keyWord;
  int32_t rawPlanes;
  int32_t budget;
  uint32_t bytesWritten;
  uint32_t nextStripeOffset;
  bool useTable;
  bool stopped;
  bool finished;
  SxfStream out;
  uint32_t* stripeTable;
  int32_t* lastRow;
  int32_t* padRow;
  int32_t pixelChannels;
  int32_t sampleBytes;
  int32_t reduction;   // decoder: output is the image divided by 2^reduction
  int32_t conversion;  // decoder: 0 file layout, 1 grey as three channels, 2 RGB as grey
  int32_t bandsDone;   // decoder: bands of 2^levels rows handed to the pipeline
  int32_t stripePlanes;// decoder: planes of the stripe being handed on (0: zeros)
  GatherState gather;  // encoder: the stripe being gathered (single slot)
  // Side by side: the gathered state of each slot's stripe, and per slot
  // what decoding it found.
  GatherState slotGather[kMaxSlots];
  int32_t threads;         // threads the caller allows
  int32_t batchFirst;      // decoder: first stripe of the decoded batch, -1 none
  int32_t batchCount;
  struct SlotResult {
    int16_t status;
    int32_t planes;
    int32_t endOfData;
    uint32_t got;          // bytes read into the slot
    bool seekFailed;
    bool overflow;         // encoder: the coded bytes did not fit the slot
    uint32_t length;       // encoder: coded bytes
    int32_t quality;
  } slot[kMaxSlots];
};

// Points every piece of state at the workspace memory.
void BindWorkspace(CodecState& st, SxfWorkspace* ws);
// Fills a stripe job with the shared pieces and those of slot `slot`.
StripeJob MakeStripeJob(CodecState& st, SxfWorkspace* ws, int32_t stripe, int32_t slot = 0);
// Slot `slot`'s coded bytes (buffer 2), layout.ioBytes of them.
uint8_t* SlotBytes(const CodecState& st, SxfWorkspace* ws, int32_t slot);

// Encoder slots: the bytes a slot may hold for its stripe before the stripe
// is coded again by the caller's thread straight into the file.
uint64_t EncoderSlotBytes(const CodedGeometry& g, int sampleBytes);
// Slots for a coding or decoding request: 1 unless threads may run.
int32_t EncoderSlots(const CodedGeometry& g, const SxfCodingParams* p);
int32_t DecoderSlots(const CodedGeometry& g, const SxfHeader& h, const SxfDecodeState* ds, uint64_t* ioBytes);

}  // namespace sxf
