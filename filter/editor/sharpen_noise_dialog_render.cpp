// The 1:1 preview of the sharpen/noise dialog. Rows take the road of the
// filtering pass: the noise stage first (when on), then the row pipeline,
// which applies the transform and the unsharp mask, so the view shows what
// filtering will give.
#include "filter/editor/sharpen_noise_dialog_render.h"

#include <algorithm>
#include <cstring>

#include "filter/base/guarded_alloc.h"
#include "filter/editor/sharpen_noise_dialog_needs.h"
#include "filter/noise/noise_stage.h"

namespace {

// Rows the pipeline's sharpening keeps in its ring.
constexpr uint64_t kRingRows = 5;

struct Collector {
  uint8_t* bgr;
  ptrdiff_t rowBytes;
  int height;
  int next;  // rows arrive in order
};

int CollectRow(void* user, const RowRecord* row) {
  auto* c = static_cast<Collector*>(user);
  if (c->next >= c->height) return kErrParam;
  uint8_t* out = c->bgr + c->next * c->rowBytes;
  const int w = row->width;
  if (row->data8) {
    const uint8_t *r = row->data8, *g = r + w, *b = g + w;
    for (int x = 0; x < w; ++x, out += 3) out[0] = b[x], out[1] = g[x], out[2] = r[x];
  } else {
    const uint16_t *r = row->data16, *g = r + w, *b = g + w;
    for (int x = 0; x < w; ++x, out += 3)
      out[0] = uint8_t(b[x] >> 8), out[1] = uint8_t(g[x] >> 8), out[2] = uint8_t(r[x] >> 8);
  }
  ++c->next;
  return kOk;
}

}  // namespace

uint32_t SharpenNoiseDialogNeeds(int viewWidth, int viewHeight, int navWidth, int navHeight, int depth) {
  // The pipeline's own copy of the all-tools transform, read back from the
  // circuit file: about 1 MB at either depth with the default grid, with
  // room for the finer ones.
  constexpr uint64_t kPipelineTransform = 1400000;
  constexpr uint64_t kGuards = 64 * 24;  // some 40 blocks, 24 bytes each
  const uint64_t d = depth == 2 ? 2 : 1;
  const uint64_t vw = uint64_t(std::max(viewWidth, 1)), vh = uint64_t(std::max(viewHeight, 1));
  const uint64_t aw = vw + 2 * kNoiseMaxRadius, ah = vh + 2 * kNoiseMaxRadius;
  const uint64_t imageRow = (vw * 3 + 3) & ~uint64_t(3);
  const uint64_t navRow = (uint64_t(std::max(navWidth, 1)) * 3 + 3) & ~uint64_t(3);
  const uint64_t region = aw * ah * 3 * d + aw * ah * 3;
  const uint64_t images = imageRow * vh + navRow * uint64_t(std::max(navHeight, 1)) + 2 * sizeof(UiImageBuffer);
  // Ring and scratch rows of the sharpening, column sums, output row, the
  // depth table, and the planar input row.
  const uint64_t pipelineRows = (kRingRows + 1) * aw * 4 * d + aw * 8 + aw * 3 * d + 65536 * 2 + aw * 3 * d;
  const uint64_t noiseSpan = aw + 2 * kNoiseMaxRadius;
  const uint64_t noise = 3 * (2 * kNoiseMaxRadius + 1) * noiseSpan * 4 + 3 * aw * 4 + 3 * aw * d + 8192;
  const uint64_t total = region + images + kSharpenNoiseCircuitBytes + kPipelineTransform + pipelineRows + noise +
                         sizeof(EditPars) + kGuards;
  return uint32_t(std::min<uint64_t>(total, 0x7FFFFFFF));
}

int SharpenNoiseMargin(const EditPars* editPars) {
  return std::max({editPars->sharpenNoise.noiseRadius[1], editPars->sharpenNoise.noiseRadius[2], int32_t(2)});
}

int SharpenNoiseRendererOpen(SharpenNoiseRenderer* renderer, EditPars* editPars, int gridLevel, int depth) {
  if (!renderer || !editPars || (depth != 1 && depth != 2)) return kErrParam;
  *renderer = SharpenNoiseRenderer{};
  renderer->depth = depth;
  CCHandle* transform = nullptr;
  int status = CCBuildFromEdit(editPars, kGroupAll, gridLevel, depth, &transform);
  if (!status) status = CCHandleSetDepth(transform, kCCSideIn, depth);
  if (!status) status = CCHandleSetDepth(transform, kCCSideOut, depth);
  if (!status) {
    renderer->space = transform->inSpace;
    renderer->circuitBlock = GuardedAlloc(kSharpenNoiseCircuitBytes);
    status = renderer->circuitBlock ? kOk : kErrMemory;
  }
  if (!status)
    status = FileSpecSetMemory(&renderer->circuitSpec, renderer->circuitBlock, kSharpenNoiseCircuitBytes, 0);
  if (!status) status = CCWriteFile(transform->circuit, &renderer->circuitSpec);
  if (transform) CCHandleFree(transform);
  if (status) SharpenNoiseRendererClose(renderer);
  return status;
}

void SharpenNoiseRendererClose(SharpenNoiseRenderer* renderer) {
  if (!renderer) return;
  GuardedFree(renderer->circuitBlock);
  *renderer = SharpenNoiseRenderer{};
}

int SharpenNoiseRender(const SharpenNoiseRenderer* renderer, const EditPars* editPars, bool withStages,
                       void* const planes[3], int width, int height, uint8_t* bgr, ptrdiff_t rowBytes) {
  if (!renderer || !renderer->circuitBlock || !editPars || !planes || !bgr || width < 1 || height < 1)
    return kErrParam;
  const int bytes = renderer->depth;
  // The pipeline reads the circuit file from the start of the block.
  FileSpec spec = renderer->circuitSpec;
  Collector collector{bgr, rowBytes, height, 0};
  RowPipelineParams p{};
  p.circuitSpec = &spec;
  p.inHigh = p.outHigh = bytes == 2 ? 65535 : 255;
  p.sharpenAmount = withStages && editPars->sharpenNoise.sharpenOn ? editPars->sharpenNoise.sharpenAmount : 0;
  p.keyChannel = editPars->sharpenNoise.sharpenKeyChannel;
  p.placement = kSharpenAuto;
  p.width = width;
  p.rows = height;
  p.inDepth = p.outDepth = bytes;
  p.callback = CollectRow;
  p.callbackUser = &collector;
  p.outPlanar = 1;
  p.outOrder = kCCOrderIdentity;
  RowPipeline* pipeline = nullptr;
  int status = RowPipelineCreate(&p, &pipeline);
  NoiseStage* noise = nullptr;
  if (!status && withStages && editPars->sharpenNoise.noiseOn) {
    status = NoiseStageOpenForPipeline(*editPars, width, height, bytes, pipeline, &noise);
  }
  // The stages want one planar row at a time: gather it from the planes.
  void* row = status ? nullptr : GuardedAlloc(size_t(width) * 3 * size_t(bytes));
  if (!status && !row) status = kErrMemory;
  const size_t plane = size_t(width) * size_t(bytes);
  for (int y = 0; y < height && !status; ++y) {
    for (int c = 0; c < 3; ++c)
      std::memcpy(static_cast<uint8_t*>(row) + c * plane, static_cast<const uint8_t*>(planes[c]) + y * plane,
                  plane);
    RowRecord rec{width, 3, renderer->space, 1, kCCOrderIdentity, nullptr, nullptr, y};
    if (bytes == 1)
      rec.data8 = static_cast<uint8_t*>(row);
    else
      rec.data16 = static_cast<uint16_t*>(row);
    status = noise ? NoiseStagePush(noise, &rec) : RowPipelinePush(pipeline, &rec);
  }
  if (!status && collector.next != height) status = kErrSystem;
  GuardedFree(row);
  NoiseStageClose(noise);
  if (pipeline) RowPipelineFree(pipeline);
  return status;
}
