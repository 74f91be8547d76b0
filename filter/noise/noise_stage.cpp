// The noise stage's rows: opening with its checks, the per-channel ring of
// window rows with replicated edges, the delay by the largest radius, the
// flush after the last row, and handing each finished row on.
#include <cstdint>
#include <cstring>
#include <algorithm>

#include "filter/base/guarded_alloc.h"
#include "filter/base/status.h"
#include "filter/noise/noise_stage.h"

namespace {

constexpr int kChannels = 3;  // the filtered model is RGB
constexpr int kOrder4 = 228;  // 0xE4: identity order of four channels
// One in the 14-bit fixed point of the window values, 1 << 14.
constexpr int32_t kFixedOne = 16384;

}  // namespace

struct NoiseStage {
  NoiseStageParams prm;
  int32_t edge;   // R: the largest radius, also the replicated columns per side
  int32_t slots;  // 2R + 1 window rows per channel
  int32_t span;   // width + 2R
  // Only the first slots entries per channel are used; each points at a span-long row.
  int32_t* ring[kChannels][kNoiseMaskSide];  // [0] oldest .. [slots-1] newest
  void* buffers;                             // one guarded block: windows, filtered rows, output row
  // Each channel's filtered centre row, width values long.
  int32_t* filtered[kChannels];
  void* outRow;
  NoiseMask masks[kChannels];
  int32_t tolerance[kChannels];
  NoiseRandom random;
  // Input rows taken so far; it also marks the first and the last row.
  int32_t received;
  int status;  // sticky failure
};

namespace {

// Reads the k-th two-bit field. kOrder4 is binary 11 10 01 00, so its field k is k, the identity.
int OrderPosition(int order, int k) { return (order >> (2 * k)) & 3; }

bool ParamsValid(const NoiseStageParams& p) {
  // Every range and model combination is checked here, before anything is allocated.
  if (p.channels < 1 || p.channels > 4) return false;
  switch (p.model) {
    case kCCSpaceRgb:
    case kCCSpaceLightness:
      if (p.channels != 3 || p.outOrder != kCCOrderIdentity) return false;
      break;
    case kCCSpaceDevice4:
      if (p.channels != 4 || p.outOrder != kOrder4) return false;
      break;
    case kCCSpaceSingle:
      if (p.channels != 1) return false;
      break;
    default:
      return false;
  }
  if (p.shape < kNoiseShapeSquare || p.shape > kNoiseShapeStar) return false;
  for (int c = 0; c < 3; ++c) {
    // Only the three filtered channels have a radius and a level to check.
    if (p.radius[c] < 0 || p.radius[c] > kNoiseMaxRadius) return false;
    if (p.level[c] < 0 || p.level[c] > kNoiseMaxLevel) return false;
    // The sparse disc needs room between its points.
    if (p.shape == kNoiseShapeSparseDisc && p.radius[c] != 0 && p.radius[c] < 3) return false;
  }
  if (p.width < 1 || p.width > kNoiseMaxWidth || p.height < 1) return false;
  if (p.depth != 1 && p.depth != 2) return false;
  if (p.yuv != 0 && p.yuv != 1) return false;
  if (p.outPlanar != 0 && p.outPlanar != 1) return false;
  return p.callback != nullptr;
}

// Rotates every channel's ring by one: the oldest row becomes the newest slot.
void Rotate(NoiseStage* s) {
  for (int c = 0; c < kChannels; ++c) {
    int32_t* oldest = s->ring[c][0];
    // Only the row pointers move; no sample data is copied.
    std::memmove(&s->ring[c][0], &s->ring[c][1], size_t(s->slots - 1) * sizeof(int32_t*));
    s->ring[c][s->slots - 1] = oldest;
  }
}

void ReplicateEdges(const NoiseStage* s, int32_t* row) {
  const int32_t r = s->edge, w = s->prm.width;
  for (int32_t i = 0; i < r; ++i) {
    // Fills the R padding columns on each side with the first and last real sample, so the filter
    // can read R columns past either end.
    row[i] = row[r];
    row[r + w + i] = row[r + w - 1];
  }
}

template <typename Sample>
void ConvertIn(NoiseStage* s, const Sample* planes) {
  const int32_t w = s->prm.width, r = s->edge;
  int32_t* dst[kChannels];
  // Writes into the newest slot, past its R left padding columns.
  for (int c = 0; c < kChannels; ++c) dst[c] = s->ring[c][s->slots - 1] + r;
  const Sample* red = planes;
  const Sample* green = planes + w;
  const Sample* blue = planes + 2 * size_t(w);
  if (s->prm.yuv) {
    for (int32_t i = 0; i < w; ++i) {
      int32_t yuv[3];
      NoiseRgbToYuv(red[i], green[i], blue[i], yuv);
      for (int c = 0; c < kChannels; ++c) dst[c][i] = yuv[c];
    }
  } else {
    for (int32_t i = 0; i < w; ++i) {
      // Same 14-bit fixed point as the YUV path. A 16-bit 65535 becomes 1,073,725,440, which fits
      // in int32.
      dst[0][i] = int32_t(red[i]) * kFixedOne;
      dst[1][i] = int32_t(green[i]) * kFixedOne;
      dst[2][i] = int32_t(blue[i]) * kFixedOne;
    }
  }
  for (int c = 0; c < kChannels; ++c) ReplicateEdges(s, s->ring[c][s->slots - 1]);
}

template <typename Sample>
void ConvertOut(NoiseStage* s, Sample* out) {
  const int32_t w = s->prm.width;
  const int32_t maxValue = s->prm.depth == 2 ? 65535 : 255;
  const bool planar = s->prm.outPlanar != 0;
  Sample* chan[kChannels];
  for (int c = 0; c < kChannels; ++c) {
    const int pos = OrderPosition(s->prm.outOrder, c);
    // In planar output, channel c's plane starts at its order position times width. In interleaved
    // output, c sits at that offset within each pixel, and the output steps three samples per
    // pixel.
    chan[c] = out + (planar ? size_t(pos) * size_t(w) : size_t(pos));
  }
  const size_t step = planar ? 1 : kChannels;
  for (int32_t i = 0; i < w; ++i) {
    int32_t rgb[3];
    if (s->prm.yuv) {
      const int32_t yuv[3] = {s->filtered[0][i], s->filtered[1][i], s->filtered[2][i]};
      NoiseYuvToRgb(yuv, maxValue, rgb);
    } else {
      for (int c = 0; c < kChannels; ++c) {
        // Rounds off the 14 fractional bits and clamps the result into the sample range.
        const int32_t v = (s->filtered[c][i] + 8192) >> 14;
        rgb[c] = v < 0 ? 0 : v > maxValue ? maxValue : v;
      }
    }
    for (int c = 0; c < kChannels; ++c) chan[c][i * step] = Sample(rgb[c]);
  }
}

// Filters the middle window row of every channel and hands it on as row index.
int Emit(NoiseStage* s, int32_t index) {
  const int32_t R = s->edge;
  for (int c = 0; c < kChannels; ++c) {
    const int r = s->prm.radius[c];
    const int32_t* rows[kNoiseMaskSide];
    // A channel whose radius r is below the largest radius R uses the 2r + 1 slots around the
    // middle slot R. Adding R skips the left padding, so rows[i] points at column 0.
    for (int i = 0; i <= 2 * r; ++i) rows[i] = s->ring[c][R - r + i] + R;
    NoiseFilterRow(rows, s->prm.width, r, s->tolerance[c], s->prm.shape, s->masks[c], s->filtered[c]);
  }
  RowRecord out{};
  out.width = s->prm.width;
  out.channels = kChannels;
  out.space = s->prm.model;
  out.planar = s->prm.outPlanar;
  out.order = s->prm.outOrder;
  out.row = index;
  if (s->prm.depth == 2) {
    out.data16 = static_cast<uint16_t*>(s->outRow);
    ConvertOut(s, out.data16);
  } else {
    out.data8 = static_cast<uint8_t*>(s->outRow);
    ConvertOut(s, out.data8);
  }
  // The callback's status becomes this push's status.
  return s->prm.callback(s->prm.callbackUser, &out);
}

bool RowFits(const NoiseStage* s, const RowRecord* row) {
  // The input must match the stage exactly: planar, identity order, three channels and the stage's
  // width, with the sample pointer for the stage's depth set.
  if (row->width != s->prm.width || row->channels != kChannels || row->planar != 1 ||
      row->order != kCCOrderIdentity)
    return false;
  return s->prm.depth == 2 ? row->data16 != nullptr : row->data8 != nullptr;
}

}  // namespace

int NoiseStageOpen(const NoiseStageParams* params, NoiseStage** out) {
  if (out) *out = nullptr;
  if (!params || !out || !ParamsValid(*params)) return kErrParam;
  // Only RGB is filtered; other models that pass the checks are refused here, still before any
  // allocation.
  if (params->model != kCCSpaceRgb) return kErrUnsupported;

  const int32_t R = std::max({params->radius[0], params->radius[1], params->radius[2]});
  const uint64_t span = uint64_t(params->width) + 2 * uint64_t(R);
  const uint64_t slots = 2 * uint64_t(R) + 1;
  // Sizes are worked out in 64 bits. Width 1000 and R = 16 give span 1032, 33 slots and 3 * 33 *
  // 1032 * 4 = 408,672 bytes of windows.
  const uint64_t windowBytes = kChannels * slots * span * sizeof(int32_t);
  const uint64_t filteredBytes = kChannels * uint64_t(params->width) * sizeof(int32_t);
  const uint64_t outBytes = kChannels * uint64_t(params->width) * uint64_t(params->depth);
  const uint64_t total = windowBytes + filteredBytes + outBytes;
  if (total > SIZE_MAX) return kErrMemory;

  auto* s = static_cast<NoiseStage*>(GuardedAlloc(sizeof(NoiseStage)));
  if (!s) return kErrMemory;
  // Zeroing starts received and the sticky status at 0.
  std::memset(static_cast<void*>(s), 0, sizeof(NoiseStage));
  s->buffers = GuardedAlloc(size_t(total));
  if (!s->buffers) {
    GuardedFree(s);
    return kErrMemory;
  }
  s->prm = *params;
  s->edge = R;
  s->slots = int32_t(slots);
  s->span = int32_t(span);
  auto* at = static_cast<int32_t*>(s->buffers);
  for (int c = 0; c < kChannels; ++c) {
    // The one block is carved in order: each channel's slots, then the three filtered rows, then
    // the output row.
    for (int32_t i = 0; i < s->slots; ++i, at += span) s->ring[c][i] = at;
  }
  for (int c = 0; c < kChannels; ++c, at += params->width) s->filtered[c] = at;
  s->outRow = at;

  // Masks are drawn channel by channel from the freshly seeded generator,
  // which then goes on to turn them row by row.
  NoiseRandomSeed(&s->random, kNoiseSeed);
  for (int c = 0; c < kChannels; ++c) {
    NoiseMaskBuild(params->shape, params->radius[c], &s->random, s->masks[c]);
    // Tolerance in window units. At 16 bits the 8-bit level is scaled by 257, so level 255 gives
    // 255 * 257 * 16384 = 1,073,725,440, within int32.
    s->tolerance[c] = params->level[c] * kFixedOne * (params->depth == 2 ? 257 : 1);
  }
  *out = s;
  return kOk;
}

int NoiseStagePush(NoiseStage* s, const RowRecord* row) {
  if (!s || !row) return kErrParam;
  // A failed push leaves its status for every later call.
  if (s->status) return s->status;
  if (!RowFits(s, row) || s->received >= s->prm.height) return kErrParam;

  const int32_t R = s->edge;
  const int newest = s->slots - 1;
  // Rotates first, so the oldest slot is reused for the new row.
  Rotate(s);
  if (s->prm.depth == 2)
    ConvertIn(s, row->data16);
  else
    ConvertIn(s, row->data8);
  // The first row fills every slot, which replicates the top edge.
  if (s->received == 0) {
    // Top edge: every older slot holds the first row.
    for (int c = 0; c < kChannels; ++c) {
      for (int i = 0; i < newest; ++i) std::memcpy(s->ring[c][i], s->ring[c][newest], size_t(s->span) * 4);
    }
  }

  int status = 0;
  // Output lags input by R rows. With R = 2, the third push emits row 0, whose window holds row 0
  // three times and then rows 1 and 2.
  if (s->received >= R) status = Emit(s, s->received - R);
  if (!status && s->received == s->prm.height - 1) {
    // Bottom edge: repeat the last row until every held row is out; with
    // fewer rows than R the first repeats only move the window.
    for (int32_t j = 1; j <= R && !status; ++j) {
      Rotate(s);
      for (int c = 0; c < kChannels; ++c)
        std::memcpy(s->ring[c][newest], s->ring[c][newest - 1], size_t(s->span) * 4);
      // For height 5 and R = 2, the last push emits row 2 and the flush emits rows 3 and 4. For
      // height 1 and R = 2, j = 1 gives index -1, and only j = 2 emits row 0.
      const int32_t index = s->received + j - R;
      if (index >= 0) status = Emit(s, index);
    }
  }
  if (s->prm.shape == kNoiseShapeSparseDisc) {
    for (int c = 0; c < kChannels; ++c) {
      // After every push, each sparse-disc mask with a non-zero radius is turned by one of the
      // seven symmetries, picked by the generator, so the pattern changes from row to row.
      if (s->prm.radius[c] > 0) NoiseMaskReorient(s->prm.radius[c], NoiseRandomNext(&s->random) % 7, s->masks[c]);
    }
  }
  // The row counts as taken, and the status sticks, even when a callback failed.
  ++s->received;
  s->status = status;
  return status;
}

void NoiseStageClose(NoiseStage* s) {
  if (!s) return;
  GuardedFree(s->buffers);
  GuardedFree(s);
}

namespace {

// Adapter that hands each finished row from the stage's generic callback on to the row pipeline.
int PushToPipeline(void* user, const RowRecord* row) { return RowPipelinePush(static_cast<RowPipeline*>(user), row); }

}  // namespace

int NoiseStageOpenForPipeline(const EditPars& editPars, int32_t width, int32_t height, int32_t depth,
                              RowPipeline* pipeline, NoiseStage** out) {
  // Zero-initialised, so callbackUser and any unset fields start at 0 before the edit record's
  // noise settings are copied in.
  NoiseStageParams np{};
  np.width = width;
  np.height = height;
  np.channels = 3;
  np.model = kCCSpaceRgb;
  np.yuv = editPars.sharpenNoise.noiseYuv;
  for (int c = 0; c < 3; ++c) {
    np.radius[c] = editPars.sharpenNoise.noiseRadius[c];
    np.level[c] = editPars.sharpenNoise.noiseLevel[c];
  }
  np.shape = editPars.sharpenNoise.noiseShape;
  np.outPlanar = 1;
  np.outOrder = kCCOrderIdentity;
  np.depth = depth;
  np.callback = PushToPipeline;
  np.callbackUser = pipeline;
  // The edit record's radii, levels and shape still go through NoiseStageOpen's checks.
  return NoiseStageOpen(&np, out);
}
