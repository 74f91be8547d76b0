// FilterImage. One transform for the whole image, written into a memory
// block as a ColorCircuit file and read back by the row pipeline; rows come
// from the host in strips, are optionally denoised, corrected and sharpened,
// and go back through the strip they came from.
#include "filter/plugin/filter_image.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "filter/base/guarded_alloc.h"
#include "filter/colour/circuit/circuit.h"
#include "filter/editor/edit_state.h"
#include "filter/noise/noise_stage.h"
#include "filter/plugin/host_access.h"
#include "filter/plugin/module_state.h"
#include "filter/plugin/row_pool.h"
#include "filter/resources/string_ids.h"
#include "platform/sys/cpu_level.h"
#include "platform/sys/fill_text.h"
#include "platform/sys/thread_count.h"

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
  RowPipelineParams params{};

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

// One thread's share of a strip: its own pipeline (the circuit's kernels
// keep no state between rows, so rows may go through any copy of it) and
// its own row buffers.
struct Lane {
  const StripReader* reader = nullptr;
  RowPipeline* pipeline = nullptr;
  void* planes = nullptr;
  void* staging = nullptr;
  ~Lane() {
    if (pipeline) RowPipelineFree(pipeline);
    GuardedFree(planes);
    GuardedFree(staging);
  }
};

int EmitLaneRow(void* user, const RowRecord* row) {
  Lane& lane = *static_cast<Lane*>(user);
  const StripReader& rd = *lane.reader;
  if (rd.bytesPerSample == 1)
    Interleave(row->data8, static_cast<uint8_t*>(lane.staging), row->width, rd.outPlanes);
  else
    Interleave(row->data16, static_cast<uint16_t*>(lane.staging), row->width, rd.outPlanes);
  const int status = HostPutRowFrom(&rd, row->row, lane.staging);
  if (!status) HostCopyExtraPlanes(&rd, row->row);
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

template <typename T>
void PushRecord(RowRecord& rec, T* planes);
template <>
void PushRecord(RowRecord& rec, uint8_t* planes) {
  rec.data8 = planes;
}
template <>
void PushRecord(RowRecord& rec, uint16_t* planes) {
  rec.data16 = planes;
}

// A row of the strip into `planes` and through `pipeline` (or the noise stage).
int PushRow(const Pass& pass, const void* pixels, void* planes, RowPipeline* pipeline, NoiseStage* noise, int r) {
  const StripReader& rd = pass.reader;
  RowRecord rec{rd.width, 3, pass.space, 1, kCCOrderIdentity, nullptr, nullptr, r};
  if (rd.bytesPerSample == 1) {
    Deinterleave(static_cast<const uint8_t*>(pixels), static_cast<uint8_t*>(planes), rd.width, rd.inPlanes);
    PushRecord(rec, static_cast<uint8_t*>(planes));
  } else {
    Deinterleave(static_cast<const uint16_t*>(pixels), static_cast<uint16_t*>(planes), rd.width, rd.inPlanes);
    PushRecord(rec, static_cast<uint16_t*>(planes));
  }
  return noise ? NoiseStagePush(noise, &rec) : RowPipelinePush(pipeline, &rec);
}

// Every row in turn, in order: the row stages that look at neighbouring
// rows (sharpening, noise reduction) need them so.
int FilterRows(Pass& pass) {
  const StripReader& rd = pass.reader;
  int status = kOk;
  for (int r = 0; r < rd.height && !status; ++r) {
    void* ch[4];
    status = HostGetRow(&pass.reader, r, ch);
    if (status) break;
    status = PushRow(pass, ch[0], pass.planes, pass.pipeline, pass.noise, r);
    if (status && status != kErrCancel) ReportRow(status, r, *pass.pars);
  }
  return status;
}

// Each strip the host delivers is split into one band of rows per thread.
int FilterStripsInParallel(Pass& pass, int threads) {
  const StripReader& rd = pass.reader;
  const size_t rowBytes = size_t(rd.width) * size_t(std::max(rd.outPlanes, 3)) * size_t(rd.bytesPerSample);
  std::vector<std::unique_ptr<Lane>> lanes;
  for (int k = 0; k < threads; ++k) {
    auto lane = std::make_unique<Lane>();
    lane->reader = &pass.reader;
    lane->planes = GuardedAlloc(rowBytes);
    lane->staging = GuardedAlloc(rowBytes);
    if (!lane->planes || !lane->staging) {
      SetResult(memFullErr);
      return kErrMemory;
    }
    RowPipelineParams p = pass.params;
    p.callback = EmitLaneRow;
    p.callbackUser = lane.get();
    if (const int status = RowPipelineCreate(&p, &lane->pipeline)) return status;
    lanes.push_back(std::move(lane));
  }
  RowPool pool(threads);
  int status = kOk;
  for (int r = 0; r < rd.height && !status;) {
    void* ch[4];
    status = HostGetRow(&pass.reader, r, ch);  // the next strip, with the abort check
    if (status) break;
    int first = 0, end = 0;
    HostStripRows(&pass.reader, &first, &end);
    end = std::min(end, rd.height);
    const int top = r, count = end - r, n = pool.threads();
    status = pool.run([&](int k) {
      Lane& lane = *lanes[size_t(k)];
      for (int y = top + count * k / n; y < top + count * (k + 1) / n; ++y)
        if (const int s = PushRow(pass, HostStripRow(&pass.reader, y), lane.planes, lane.pipeline, nullptr, y))
          return s;
      return 0;
    });
    if (status && status != kErrCancel) ReportRow(status, r, *pass.pars);
    r = end;
  }
  return status;
}

}  // namespace

int FilterImage(TintbayPars* pars) {
  Ui_Debug_Log(Diag(), "FilterImage...");
  Pass pass{pars};
  EditPars& ep = pars->editPars;
  const int margin = HostStripMargin(ep.sharpenNoise.sharpenOn, ep.sharpenNoise.noiseOn,
                                     ep.sharpenNoise.noiseRadius[1], ep.sharpenNoise.noiseRadius[2]);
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
    p.sharpenAmount = ep.sharpenNoise.sharpenOn ? ep.sharpenNoise.sharpenAmount : 0;
    p.keyChannel = ep.sharpenNoise.sharpenKeyChannel;
    p.placement = kSharpenAuto;
    p.width = rd.width;
    p.rows = rd.height;
    p.inDepth = p.outDepth = bytes;
    p.callback = EmitRow;
    p.callbackUser = &pass;
    p.outPlanar = 1;
    p.outOrder = kCCOrderIdentity;
    pass.params = p;
    status = RowPipelineCreate(&p, &pass.pipeline);
  }
  if (!status && ep.sharpenNoise.noiseOn) {
    status = NoiseStageOpenForPipeline(ep, rd.width, rd.height, bytes, pass.pipeline, &pass.noise);
  }
  if (status) {
    char subject[256];
    Ui_Report_Error(status, Ui_ResToCString(gModule.ui, kStrCreatingTransform, subject, sizeof subject), nullptr);
    return Fail(status);
  }

  // Without sharpening or noise reduction every row is transformed on its
  // own, so the rows of a strip are split between the threads; the result
  // is the same bytes whatever their number.
  const int threads = std::min(PlatformThreadCount(), std::max(rd.height, 1));
  if (margin == 0 && !pass.noise && threads > 1) {
    status = FilterStripsInParallel(pass, threads);
  } else {
    status = FilterRows(pass);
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
