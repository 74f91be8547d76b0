// Public interface of the ColorCircuit: the compiled form of a colour
// correction (per-channel input shaping, an optional grid of output values,
// per-channel output ranges), its construction, its file, the evaluation
// kernels behind CCEvaluate, and the row pipeline that carries image rows
// through a circuit with optional unsharp masking. Plain records and int
// statuses (0 success, negative failure); every heap block is guarded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/colour/colour.h"

// ---- colour-space codes ---------------------------------------------------------------------
enum : int {
  kCCSpaceRgb = 1,        // 3 channels
  kCCSpaceDevice4 = 4,    // 4 channels
  kCCSpaceSingle = 5,     // 1 channel
  kCCSpaceLightness = 7,  // 3 channels, lightness first: only channel 0 is sharpened
  kCCSpaceLightness2 = 8,
};

// ---- circuit and handle -----------------------------------------------------------------------
struct ColorCircuit;  // opaque; one guarded block owning guarded tables

enum : int { kCCSideIn = 0, kCCSideOut = 1 };

int CCInit(ColorCircuit** out, int nIn, int nOut, int inSpace, int outSpace, int hasGrid, int kind,
           int precision);
// samples: n positions in table units (0..255 or 0..65535), strictly rising.
// Kinds 0 and 1 generate their evenly spaced samples and ignore the list;
// curve and one-input circuits only record their size.
int CCSetChanSamples(ColorCircuit* cc, int chan, int n, const uint16_t* samples);
int CCSetChanRange(ColorCircuit* cc, int side, int chan, int low, int high);
// values: nOut table values for one node (grid) or one curve position.
int CCSetDataTableValue(ColorCircuit* cc, long index, const uint16_t* values);
int CCSetPhysicalDataPath(ColorCircuit* cc, int side, int depth);
int CCValidate(const ColorCircuit* cc);
void CCFree(ColorCircuit* cc);

// Read-only views, for callers that report on a circuit and for tests.
struct CCInfo {
  int kind, nIn, nOut, inSpace, outSpace, hasGrid, precision, inDepth, outDepth;
  int shift, rounding;
  int complete;
  int gridSize[4];  // n per input channel (256/65536 for curve circuits)
};
int CCGetInfo(const ColorCircuit* cc, CCInfo* info);
// Copies the n sample positions of a grid channel (up to 256).
int CCGetChanSamples(const ColorCircuit* cc, int chan, uint16_t* samples, int* n);
// Table value v (0..nOut-1) of entry index, in table units.
int CCGetDataTableValue(const ColorCircuit* cc, long index, int v, uint16_t* value);

// File spec: a path or a memory block (see the stream layer).
int CCWriteFile(const ColorCircuit* cc, FileSpec* spec);
int CCReadFile(ColorCircuit** out, FileSpec* spec);

// The object other subsystems hold; the copies follow the circuit.
struct CCHandle {
  int nIn, nOut, inSpace, outSpace, precision, inDepth, outDepth;
  ColorCircuit* circuit;  // owned
};
// Wraps a circuit (ownership moves into the handle; freed on failure).
int CCHandleWrap(ColorCircuit* cc, CCHandle** out);
void CCHandleFree(CCHandle* handle);
int CCHandleSetDepth(CCHandle* handle, int side, int depth);

// ---- evaluation -------------------------------------------------------------------------------
// Channel k of pixel i lives at chan[k] + i * step, counted in samples of the
// run's depth (uint8_t for 8-bit sides, uint16_t for 16-bit sides).
struct ChannelRun {
  void* chan[4];   // null for absent channels
  long count;      // pixels available in the run; 0: not stated
  ptrdiff_t step;  // samples between neighbouring pixels
};

// Transforms count pixels; kErrParam for a missing or incomplete circuit, a run that
// lacks a channel or is shorter than count, or an unsupported shape.
int CCEvaluate(const ColorCircuit* cc, long count, const ChannelRun* in, const ChannelRun* out);
int CCHandleEvaluate(const CCHandle* handle, long count, const ChannelRun* in, const ChannelRun* out);

// ---- building from an edit -------------------------------------------------------------------
// Grid sizes 7, 9, 11, 15, 17, 23, 27, 33 for index 0..7.
int CCGridSizeForIndex(int gridIndex);
int CCBuildFromEdit(EditPars* editPars, uint32_t toolMask, int gridIndex, int precision, CCHandle** out);

// ---- row pipeline -----------------------------------------------------------------------------
// Channel order code: bits 2k..2k+1 hold the position of channel k.
constexpr int kCCOrderIdentity = 36;

struct RowRecord {
  int32_t width;
  int32_t channels;  // 1, 3 or 4
  int32_t space;
  int32_t planar;  // 1: one plane of width samples per channel; 0: interleaved
  int32_t order;
  uint8_t* data8;    // exactly one of data8, data16 is set
  uint16_t* data16;
  int32_t row;
};

// Returns 0 to go on; any other status stops the push that emitted the row.
using RowCallback = int (*)(void* user, const RowRecord* row);

enum : int { kSharpenAfterCircuit = 0, kSharpenBeforeCircuit = 1, kSharpenAuto = 2 };

struct RowPipelineParams {
  FileSpec* circuitSpec;  // null: no circuit
  int32_t inLow, inHigh;
  int32_t outLow, outHigh;
  int32_t sharpenAmount;  // 0..24, 0 none
  int32_t keyChannel;     // -1..3
  int32_t placement;      // kSharpenAfterCircuit, kSharpenBeforeCircuit, kSharpenAuto
  int32_t width;
  int32_t rows;
  int32_t inDepth, outDepth;  // 1 or 2
  RowCallback callback;
  void* callbackUser;
  int32_t outPlanar;  // 0 interleaved, 1 planar
  int32_t outOrder;
  // Rows without a circuit carry this many channels in this space; with a
  // circuit 0 means "the circuit's input side" (else they must agree).
  int32_t channels;
  int32_t space;
};

struct RowPipeline;  // opaque

int RowPipelineCreate(const RowPipelineParams* params, RowPipeline** out);
int RowPipelinePush(RowPipeline* pipeline, const RowRecord* row);
void RowPipelineFree(RowPipeline* pipeline);
// 0 depth only, 1 circuit, 2 sharpen, 3 circuit then sharpen, 4 sharpen then circuit.
int RowPipelineMode(const RowPipeline* pipeline);
