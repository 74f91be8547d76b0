// FilterImage. One transform for the whole image, written into a memory
// block as a ColorCircuit file and read back by the row pipeline; rows come
// from the host in strips, are optionally denoised, corrected and sharpened,
// and go back through the strip they came from.
#include "filter/plugin/filter_image.h"

#include <cstdio>
#include <cstring>

#include "filter/base/guarded_alloc.h"
#include "filter/colour/circuit/circuit.h"
#include "filter/editor/edit_state.h"
#include "filter/noise/noise_stage.h"
#include "filter/plugin/host_access.h"
#include "filter/plugin/module_state.h"
#include "filter/resources/string_ids.h"
#include "platform/sys/cpu_level.h"
#include "platform/sys/fill_text.h"

namespace {

constexpr size_t kCircuitBlockBytes = 265000;

struct Pass {
  TintbayPars* pars;
  StripReader reader{};
  RowPipeline* pipeline = nullptr;
  NoiseStage* noise = nullptr;
  CCHandle* transform = nullptr;
  void* planes = nullptr;
  void* block = nullptr;
  int space = 0;

  ~Pass() {
    NoiseStageClose(noise);
    if (pipeline) RowPipelineFree(pipeline);
    if (transform) CCHandleFree(transform);
    GuardedFree(planes);
    GuardedFree(block);
  }
};

// Three planes of `width` samples into pixels of `step` samples and back.
// The common step of 3 is built twice, for AVX2 and for the baseline: with
// AVX2 the compiler turns these stride-3 moves into whole-vector shuffles.
template <typename T>
inline void InterleaveAny(const T* planes, T* pixels, int width, int step) {
  const T *r = planes, *g = planes + width, *b = planes + 2 * width;
  for (int x = 0; x < width; ++x, pixels += step) {
    pixels[0] = r[x];
    pixels[1] = g[x];
    pixels[2] = b[x];
  }
}
template <typename T>
inline void DeinterleaveAny(const T* pixels, T* planes, int width, int step) {
  T *r = planes, *g = planes + width, *b = planes + 2 * width;
  for (int x = 0; x < width; ++x, pixels += step) {
    r[x] = pixels[0];
    g[x] = pixels[1];
    b[x] = pixels[2];
  }
}
template <typename T>
void Interleave3(const T* planes, T* pixels, int width) {
  InterleaveAny(planes, pixels, width, 3);
}
template <typename T>
void Deinterleave3(const T* pixels, T* planes, int width) {
  DeinterleaveAny(pixels, planes, width, 3);
}
template <typename T>
__attribute__((target("avx2"))) void Interleave3Avx2(const T* planes, T* pixels, int width) {
  InterleaveAny(planes, pixels, width, 3);
}
template <typename T>
__attribute__((target("avx2"))) void Deinterleave3Avx2(const T* pixels, T* planes, int width) {
  DeinterleaveAny(pixels, planes, width, 3);
}

template <typename T>
void Interleave(const T* planes, T* pixels, int width, int step) {
  if (step != 3)
    InterleaveAny(planes, pixels, width, step);
  else if (CpuLevel() >= kCpuAvx2)
    Interleave3Avx2(planes, pixels, width);
  else
    Interleave3(planes, pixels, width);
}
template <typename T>
void Deinterleave(const T* pixels, T* planes, int width, int step) {
  if (step != 3)
    DeinterleaveAny(pixels, planes, width, step);
  else if (CpuLevel() >= kCpuAvx2)
    Deinterleave3Avx2(pixels, planes, width);
  else
    Deinterleave3(pixels, planes, width);
}

// Finished rows come back in order: stage them, then put them.
int EmitRow(void* user, const RowRecord* row) {
  StripReader& rd = static_cast<Pass*>(user)->reader;
  if (rd.bytesPerSample == 1)
    Interleave(row->data8, static_cast<uint8_t*>(rd.staging[0]), row->width, rd.outPlanes);
  else
    Interleave(row->data16, static_cast<uint16_t*>(rd.staging[0]), row->width, rd.outPlanes);
  const int status = HostPutRow(&rd, rd.rowCounter);
  ++rd.rowCounter;
  return status;
}

void ReportRow(int status, int row, const TintbayPars& pars) {
  char format[256], subject[600];
  Ui_ResToCString(gModule.ui, kStrProcessingRow, format, sizeof format);
  FillText(subject, sizeof subject, format, {row, Ui_Path_FileName(pars.imageTitle)});
  Ui_Report_Error(status, subject, nullptr);
}

int Fail(int status) {
  SetResult(StatusHostResult(status));
  return status;
}

}  // namespace

int FilterImage(TintbayPars* pars) {
  Ui_Debug_Log(Diag(), "FilterImage...");
  Pass pass{pars};
  EditPars& ep = pars->editPars;
  const int margin = HostStripMargin(ep.sharpenOn, ep.noiseOn, ep.noiseRadius[1], ep.noiseRadius[2]);
  int status = HostBeginPass(&pass.reader, margin);
  if (status) return Fail(status);
  const StripReader& rd = pass.reader;
  const int bytes = rd.bytesPerSample;

  status = CCBuildFromEdit(&ep, kGroupAll, pars->gridLevel, bytes, &pass.transform);
  if (!status) status = CCHandleSetDepth(pass.transform, kCCSideIn, bytes);
  if (!status) status = CCHandleSetDepth(pass.transform, kCCSideOut, bytes);
  if (status) {
    char subject[256];
    Ui_Report_Error(status, Ui_ResToCString(gModule.ui, kStrCreatingTransform, subject, sizeof subject), nullptr);
    return Fail(status);
  }
  pass.space = pass.transform->inSpace;
  pass.planes = GuardedAlloc(size_t(rd.width) * 3 * size_t(bytes));
  pass.block = GuardedAlloc(kCircuitBlockBytes);
  if (!pass.planes || !pass.block) {
    SetResult(memFullErr);
    return kErrMemory;
  }
  FileSpec spec{};
  FileSpecSetMemory(&spec, pass.block, kCircuitBlockBytes, 0);
  status = CCWriteFile(pass.transform->circuit, &spec);
  if (!status) {
    const int32_t high = bytes == 2 ? 65535 : 255;
    RowPipelineParams p{};
    p.circuitSpec = &spec;
    p.inLow = p.outLow = 0;
    p.inHigh = p.outHigh = high;
    p.sharpenAmount = ep.sharpenOn ? ep.sharpenAmount : 0;
    p.keyChannel = ep.sharpenKeyChannel;
    p.placement = kSharpenAuto;
    p.width = rd.width;
    p.rows = rd.height;
    p.inDepth = p.outDepth = bytes;
    p.callback = EmitRow;
    p.callbackUser = &pass;
    p.outPlanar = 1;
    p.outOrder = kCCOrderIdentity;
    status = RowPipelineCreate(&p, &pass.pipeline);
  }
  if (!status && ep.noiseOn) {
    status = NoiseStageOpenForPipeline(ep, rd.width, rd.height, bytes, pass.pipeline, &pass.noise);
  }
  if (status) {
    char subject[256];
    Ui_Report_Error(status, Ui_ResToCString(gModule.ui, kStrCreatingTransform, subject, sizeof subject), nullptr);
    return Fail(status);
  }

  auto* planes = static_cast<uint8_t*>(pass.planes);
  for (int r = 0; r < rd.height && !status; ++r) {
    void* ch[4];
    status = HostGetRow(&pass.reader, r, ch);
    if (status) break;
    if (bytes == 1)
      Deinterleave(static_cast<const uint8_t*>(ch[0]), planes, rd.width, rd.inPlanes);
    else
      Deinterleave(static_cast<const uint16_t*>(ch[0]), reinterpret_cast<uint16_t*>(planes), rd.width, rd.inPlanes);
    RowRecord rec{rd.width, 3, pass.space, 1, kCCOrderIdentity, nullptr, nullptr, r};
    if (bytes == 1)
      rec.data8 = planes;
    else
      rec.data16 = reinterpret_cast<uint16_t*>(planes);
    status = pass.noise ? NoiseStagePush(pass.noise, &rec) : RowPipelinePush(pass.pipeline, &rec);
    if (status && status != kErrCancel) ReportRow(status, r, *pars);
  }
  if (status) return Fail(status);

  // Success: these parameters become the previous ones of the next run.
  pars->previousPars = ep;
  PrefsRecord* prefs = gModule.prefs;
  EditStateToPrefs(*pars, prefs, kPrefsCopyAfterPass);
  const int written = PrefsWriteFile(gModule.ui, gModule.prefsPath, prefs);
  if (written) {
    char format[256], subject[600];
    Ui_ResToCString(gModule.ui, kStrUpdatingPrefs, format, sizeof format);
    FillText(subject, sizeof subject, format, {gModule.prefsPath});
    Ui_Report_Error(written, subject, nullptr);
  }
  HostEndPass(&pass.reader);
  Ui_Debug_Log(Diag(), "... FilterImage done");
  return kOk;
}
