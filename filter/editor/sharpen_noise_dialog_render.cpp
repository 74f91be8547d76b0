// The 1:1 preview of the sharpen/noise dialog. Rows take the road of the
// filtering pass: the noise stage first (when on), then the row pipeline,
// which applies the transform and the unsharp mask, so the view shows what
// filtering will give.
#include "filter/editor/sharpen_noise_dialog_render.h"

#include <algorithm>
#include <cstring>

#include "filter/base/guarded_alloc.h"
#include "filter/noise/noise_stage.h"

namespace {

// Large enough for the finest grid (33^3 nodes of three 16-bit values).
constexpr size_t kCircuitBlockBytes = 265000;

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

int SharpenNoiseMargin(const EditPars* editPars) {
  return std::max({editPars->noiseRadius[1], editPars->noiseRadius[2], int32_t(2)});
}

int SharpenNoiseRendererOpen(SharpenNoiseRenderer* renderer, EditPars* editPars, int gridLevel, int depth) {
  if (!renderer || !editPars || (depth != 1 && depth != 2)) return kErrParam;
  *renderer = SharpenNoiseRenderer{};
  renderer->depth = depth;
  int status = CCBuildFromEdit(editPars, kGroupAll, gridLevel, depth, &renderer->transform);
  if (!status) status = CCHandleSetDepth(renderer->transform, kCCSideIn, depth);
  if (!status) status = CCHandleSetDepth(renderer->transform, kCCSideOut, depth);
  if (!status) {
    renderer->space = renderer->transform->inSpace;
    renderer->circuitBlock = GuardedAlloc(kCircuitBlockBytes);
    status = renderer->circuitBlock ? kOk : kErrMemory;
  }
  if (!status)
    status = FileSpecSetMemory(&renderer->circuitSpec, renderer->circuitBlock, kCircuitBlockBytes, 0);
  if (!status) status = CCWriteFile(renderer->transform->circuit, &renderer->circuitSpec);
  if (status) SharpenNoiseRendererClose(renderer);
  return status;
}

void SharpenNoiseRendererClose(SharpenNoiseRenderer* renderer) {
  if (!renderer) return;
  if (renderer->transform) CCHandleFree(renderer->transform);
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
  p.sharpenAmount = withStages && editPars->sharpenOn ? editPars->sharpenAmount : 0;
  p.keyChannel = editPars->sharpenKeyChannel;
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
  if (!status && withStages && editPars->noiseOn) {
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
