// Chrominance noise reduction as a row stage in front of the row pipeline.
// Rows go in one at a time; each is turned into luminance and two
// chrominance channels (or kept as RGB), the channels are filtered with a
// tolerance-limited median over a small neighbourhood, and the row is turned
// back and handed on through the caller's callback. The neighbourhood needs
// rows below the current one, so rows come out as many rows late as the
// largest radius; the last input row flushes the rest, so exactly `height`
// rows come out, in order. Everything is integer arithmetic and the random
// masks come from a reseeded generator, so equal settings give equal rows.
#pragma once

#include <cstdint>

#include "filter/colour/circuit/circuit.h"  // RowRecord, RowCallback, kCCSpaceRgb

enum : int {
  kNoiseShapeSquare = 0,
  kNoiseShapeDisc = 1,
  kNoiseShapeDiamond = 2,
  kNoiseShapeCross = 3,
  kNoiseShapeSparseDisc = 4,  // random, re-oriented after every row
  kNoiseShapeStar = 5,        // eight rays that stop at the first outlier
};

constexpr int kNoiseMaxRadius = 16;
constexpr int kNoiseMaskSide = 2 * kNoiseMaxRadius + 1;  // 33
constexpr int32_t kNoiseMaxWidth = 1 << 24;
// Levels above this could overflow the 32-bit tolerance bounds at 16 bits.
constexpr int32_t kNoiseMaxLevel = 255;
constexpr int32_t kNoiseSeed = 1928274;

struct NoiseStageParams {
  int32_t width;
  int32_t height;
  int32_t channels;   // 1 to 4; 3 for the RGB model
  int32_t model;      // colour model code: kCCSpaceRgb (1) is the one filtered
  int32_t yuv;        // 1: filter Y, U, V; 0: filter R, G, B as they are
  int32_t radius[3];  // per channel, 0 (untouched) to 16
  int32_t level[3];   // per channel tolerance, 0 to kNoiseMaxLevel in 8-bit units
  int32_t shape;      // kNoiseShape...
  int32_t outPlanar;  // 1 planar, 0 interleaved
  int32_t outOrder;   // channel order code; kCCOrderIdentity for RGB
  int32_t depth;      // bytes per sample, in and out: 1 or 2
  RowCallback callback;
  void* callbackUser;
};

struct NoiseStage;  // opaque, guarded

// kOk, kErrParam for a missing or inconsistent parameter (nothing is
// allocated then), kErrUnsupported for a model that passes the checks but is
// not filtered (anything but RGB), kErrMemory when memory runs out. *out is null on failure.
int NoiseStageOpen(const NoiseStageParams* params, NoiseStage** out);
// The stage as the filtering pass and the previews use it: the edit record's
// noise settings on RGB rows of `depth` bytes per sample, each finished row
// handed on to `pipeline`. Statuses as NoiseStageOpen.
int NoiseStageOpenForPipeline(const EditPars& editPars, int32_t width, int32_t height, int32_t depth,
                              RowPipeline* pipeline, NoiseStage** out);

// Takes the next input row: planar, order kCCOrderIdentity, the stage's
// width, channel count and depth. Emits the row `largest radius` rows above
// it, and on the last row also every row still held. Returns kErrParam for a
// row that does not fit the stage or comes after the last one, otherwise the
// first non-zero status of the callback; after a failure every later push
// returns that status again.
int NoiseStagePush(NoiseStage* stage, const RowRecord* row);

// Frees the stage (null is ignored). Rows not yet handed on are dropped.
void NoiseStageClose(NoiseStage* stage);

// ---- building blocks (the stage's own arithmetic, open to tests) ------------------------------

// MINSTD: x <- 16807 x mod (2^31 - 1), by Schrage's method so that 32 bits
// suffice.
struct NoiseRandom {
  int32_t state;
};
void NoiseRandomSeed(NoiseRandom* random, int32_t seed);
int32_t NoiseRandomNext(NoiseRandom* random);

// mask[y][x]: the neighbourhood of one channel is the top-left (2r+1) x (2r+1)
// part; y counts rows downward, x columns rightward, the centre is (r, r).
using NoiseMask = uint8_t[kNoiseMaskSide][kNoiseMaskSide];

// Clears the mask and draws the shape; the sparse disc takes its points from
// the generator. Shape 5 and unknown shapes leave only the centre.
// kErrParam for a radius outside 0..16.
int NoiseMaskBuild(int shape, int radius, NoiseRandom* random, NoiseMask mask);

// Replaces the (2r+1)-square by its image under symmetry 0..6: transpose,
// quarter turn, mirror left-right, quarter turn back, mirror top-bottom,
// anti-diagonal reflection, half turn.
void NoiseMaskReorient(int radius, int symmetry, NoiseMask mask);

// Fixed point with 14 fractional bits.
void NoiseRgbToYuv(int32_t r, int32_t g, int32_t b, int32_t yuv[3]);
// maxValue 255 or 65535; results are limited to 0..maxValue.
void NoiseYuvToRgb(const int32_t yuv[3], int32_t maxValue, int32_t rgb[3]);

// Filters one channel's centre row into out (width values). rows holds the
// 2r+1 window rows from r above the centre to r below it, each pointing at
// column 0 of a row readable r columns beyond either end. level is the
// tolerance in window units; mask is unused by the star shape.
void NoiseFilterRow(const int32_t* const rows[], int32_t width, int radius, int32_t level, int shape,
                    const NoiseMask mask, int32_t* out);
