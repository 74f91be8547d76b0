// The preview with sharpening and noise reduction: at 1:1 only, because it is
// slow and only meaningful pixel for pixel. The after transform is written
// into a memory block and the shown rows go through the same row pipeline
// (and noise stage) as the filtering pass, into the host's output buffer.
#include <cstring>

#include "filter/base/guarded_alloc.h"
#include "filter/editor/preview.h"
#include "filter/noise/noise_stage.h"
#include "filter/resources/string_ids.h"
#include "platform/sys/fill_text.h"

namespace {

// The same fixed size is given to both the allocation and the memory file spec that the circuit is
// written into.
constexpr size_t kCircuitBlockBytes = 265000;

// Carries the host buffers to CopyRow through the pipeline's untyped user pointer.
struct Output {
  const EditPixels* pixels;
};

// The pipeline delivers 8-bit interleaved RGB (outDepth 1, outPlanar 0), so width * 3 bytes are
// copied to the row's own index in the output buffer.
int CopyRow(void* user, const RowRecord* row) {
  const EditPixels* pixels = static_cast<Output*>(user)->pixels;
  std::memcpy(static_cast<uint8_t*>(pixels->out) + size_t(row->row) * pixels->outRowBytes, row->data8,
              size_t(row->width) * 3);
  return kOk;
}

// Example: with width 2, R0 G0 B0 R1 G1 B1 becomes R0 R1 G0 G1 B0 B1, three planes of width values
// each.
template <typename T>
void Deinterleave(const T* in, T* planes, int width) {
  for (int x = 0; x < width; ++x)
    for (int c = 0; c < 3; ++c) planes[size_t(c) * width + x] = in[3 * x + c];
}

}  // namespace

bool PreviewSharpenNoiseDue(const TintbayPars* pars, const PrefsRecord& prefs, bool* sharpen, bool* noise) {
  const EditPars& ep = pars->editPars;
  // Here 1:1 means zoomed in, or a reduced image that is already the filtered size.
  const bool oneToOne =
      pars->zoomedIn || (pars->shownWidth == pars->filterWidth && pars->shownHeight == pars->filterHeight);
  // The clipping display shows the plain transform's values.
  const bool possible =
      pars->previewOn && !pars->panning && oneToOne && !pars->showClipBlack && !pars->showClipWhite;
  // The flash of the sampled area skips only the slow noise stage.
  *noise = possible && !pars->showSampleMask && prefs.previewNoise && ep.sharpenNoise.noiseOn;
  *sharpen =
      possible && prefs.previewSharpen && ep.sharpenNoise.sharpenOn && ep.sharpenNoise.sharpenAmount > 0;
  // Both flags are written on every path, so a caller can read them even when false is returned.
  return *noise || *sharpen;
}

int PreviewRenderSharpenNoise(TintbayPars* pars, const EditPixels& pixels, bool sharpen, bool noise) {
  const CCHandle* cc = pars->afterCC;
  if (!cc || !pixels.in || !pixels.out) return kErrParam;
  const EditPars& ep = pars->editPars;
  const int w = pars->shownWidth, h = pars->shownHeight, depth = pars->channelDepth == 2 ? 2 : 1;
  // Both blocks are requested before either is checked; the cleanup below frees whichever one was
  // obtained.
  void* block = GuardedAlloc(kCircuitBlockBytes);
  void* planes = GuardedAlloc(size_t(w) * 3 * size_t(depth));
  RowPipeline* pipeline = nullptr;
  NoiseStage* stage = nullptr;
  Output output{&pixels};
  FileSpec spec{};
  int status = block && planes ? kOk : kErrMemory;
  // The after transform's circuit is written into the memory block, and the pipeline reads it back
  // through circuitSpec, so the block is freed only after the pipeline.
  if (!status) {
    FileSpecSetMemory(&spec, block, kCircuitBlockBytes, 0);
    status = CCWriteFile(cc->circuit, &spec);
  }
  if (!status) {
    RowPipelineParams p{};
    p.circuitSpec = &spec;
    // The input range follows the channel depth, and the output is always 8-bit to match the
    // buffer that CopyRow fills.
    p.inHigh = depth == 2 ? 65535 : 255;
    p.outHigh = 255;
    // When sharpening is not due, 0 is passed even if the parameters hold an amount.
    p.sharpenAmount = sharpen ? ep.sharpenNoise.sharpenAmount : 0;
    p.keyChannel = ep.sharpenNoise.sharpenKeyChannel;
    p.placement = kSharpenAuto;
    p.width = w;
    p.rows = h;
    p.inDepth = depth;
    p.outDepth = 1;
    p.callback = CopyRow;
    p.callbackUser = &output;
    p.outPlanar = 0;
    p.outOrder = kCCOrderIdentity;
    status = RowPipelineCreate(&p, &pipeline);
  }
  if (!status && noise) {
    // Once the noise stage is open, rows are pushed to the stage instead of straight to the
    // pipeline.
    status = NoiseStageOpenForPipeline(ep, w, h, depth, pipeline, &stage);
  }
  int row = 0;
  // The loop stops at the first failed push. row is then one past the failing row, so the message
  // names that row counting from 1, or shows 0 when setup failed.
  for (; !status && row < h; ++row) {
    const uint8_t* in = static_cast<const uint8_t*>(pixels.in) + size_t(row) * pixels.inRowBytes;
    RowRecord rec{w, 3, cc->inSpace, 1, kCCOrderIdentity, nullptr, nullptr, row};
    // The planes buffer is reused for every row, and the record's 8- or 16-bit data pointer is set
    // to it.
    if (depth == 2) {
      Deinterleave(reinterpret_cast<const uint16_t*>(in), static_cast<uint16_t*>(planes), w);
      rec.data16 = static_cast<uint16_t*>(planes);
    } else {
      Deinterleave(in, static_cast<uint8_t*>(planes), w);
      rec.data8 = static_cast<uint8_t*>(planes);
    }
    status = stage ? NoiseStagePush(stage, &rec) : RowPipelinePush(pipeline, &rec);
  }
  // Cleanup runs on every path: the stage opened on the pipeline is closed first, then the
  // pipeline is freed, and the circuit block goes last.
  NoiseStageClose(stage);
  RowPipelineFree(pipeline);
  GuardedFree(planes);
  GuardedFree(block);
  // The message text needs the UI state; without it the failure is only returned.
  if (status) {
    UiState* state = Ui_Report_State();
    char format[256], subject[600];
    if (state) {
      FillText(subject, sizeof subject, Ui_ResToCString(state, kStrProcessingRow, format, sizeof format),
               {row, Ui_Path_FileName(pars->imageTitle)});
      Ui_Report_Error(status, subject, nullptr);
    }
  }
  return status;
}
