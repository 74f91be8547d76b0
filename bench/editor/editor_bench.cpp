// What the editing dialog costs on a 24-Mpixel photograph: rebuilding the
// transform and re-rendering the reduced preview after one slider change,
// one step of undo or redo through a full history, and zooming to 1:1
// (fetching the region and rendering it). The preview is
// the largest the memory budget allows for a large window. The dialog's own
// functions run against the host library's session, which serves the
// strips as plughost does. Processor time, best of several runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "filter/editor/edit_history.h"
#include "filter/editor/edit_state.h"
#include "filter/editor/panel_tone.h"
#include "filter/editor/preview.h"
#include "filter/editor/preview_sample.h"
#include "filter/plugin/budget.h"
#include "filter/plugin/module_state.h"
#include "filter/plugin/preview_read.h"
#include "filter/plugin/start_steps.h"
#include "host/host.h"

namespace {

double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return (double(ts.tv_sec) + ts.tv_nsec * 1e-9) * 1000.0;
}

host::FilterSession* gSession = nullptr;
OSErr Advance() { return gSession->advanceState(); }

// A photograph enlarged to the size a 24-Mpixel camera delivers.
host::Image Photograph(int depth) {
  host::Image src, big;
  std::string error;
  if (host::ReadImageFile(VALLO_TEST_DATA "/coffee.png", src, error) != 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  big.width = 6000;
  big.height = 4000;
  big.depth = depth;
  big.allocate();
  for (int y = 0; y < big.height; ++y)
    for (int x = 0; x < big.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint16_t v = src.samples[src.index(x * src.width / big.width, y * src.height / big.height, c)];
        big.samples[big.index(x, y, c)] = depth == 16 ? uint16_t(v * 257 + (x * 7 + y * 3) % 251) : v;
      }
  return big;
}

struct Figures {
  int previewW, previewH, reducedW, reducedH;
  double sliderMs, zoomMs;
  double panelStepMs, panelKeenStepMs;  // a brightness slider step through the panel, live sliders on
  double undoMs, redoMs;                // one step of the history, preview rendered
};

Figures Measure(host::Module& module, int depth, int repeat) {
  host::FilterOptions options;
  host::FilterSession session(module, Photograph(depth), options);
  gSession = &session;
  FilterRecord& record = session.record();
  record.advanceState = Advance;
  int16_t result = 0;
  gModule.filterRecord = &record;
  gModule.result = &result;

  // The budget's preview for a large window on a 1920 x 1080 desktop.
  BudgetInput in{record.maxSpace, record.depth, record.planes, record.filterRect, {}, {}};
  Ui_Rect_Set(&in.minPreview, 1, 1, 530, 474);
  Ui_Rect_Set(&in.maxPreview, 1, 1, 1040, 1440);
  BudgetResult budget{};
  ComputeBudget(in, &budget);

  auto prefs = std::make_unique<PrefsRecord>();
  PrefsSetDefaults(prefs.get());
  auto pars = std::make_unique<TintbayPars>();
  pars->channelDepth = depth == 16 ? 2 : 1;
  pars->previewWidth = budget.previewWidth;
  pars->previewHeight = budget.previewHeight;
  pars->canZoom = budget.canZoom;
  WorkingSpace ws;
  WorkingSpaceDefault(&ws);
  if (EditStateInit(pars.get(), *prefs, ws) || ReadReducedImage(pars.get(), true)) {
    std::fprintf(stderr, "cannot prepare the preview\n");
    std::exit(1);
  }
  pars->previewValid = 1;
  pars->shownWidth = pars->reducedWidth;
  pars->shownHeight = pars->reducedHeight;
  EditStateRebuild(pars.get());

  Figures f{budget.previewWidth, budget.previewHeight, pars->reducedWidth, pars->reducedHeight, 1e9, 1e9, 1e9, 1e9,
            1e9, 1e9};
  for (int n = 0; n < repeat; ++n) {
    // One step of the brightness slider: AfterCC rebuilt, preview re-rendered.
    pars->editPars.brightness = 0.5f + 0.01f * float(n % 7 + 1);
    const double t = CpuMs();
    EditStateRebuild(pars.get(), kRebuildAfter);
    PreviewTransformRows(pars.get(), HostEditPixels());
    f.sliderMs = std::min(f.sliderMs, CpuMs() - t);
  }
  // The same step as the brightness panel takes it during a drag with live
  // sliders: the field, (KeenColor for the later tools,) AfterCC rebuilt,
  // then what the dialog's paint does: the reduced preview rendered and
  // the readout's values under the pointer sampled. No window: the redraw
  // requests go nowhere.
  EditDialogHost host;
  FillEditDialogHost(&host, nullptr);
  host.prefs = prefs.get();
  EditRun run{};
  run.pars = pars.get();
  run.host = &host;
  pars->liveSliders = 1;
  for (int keen = 0; keen < 2; ++keen) {
    pars->keenColorMode = uint8_t(keen);
    double& best = keen ? f.panelKeenStepMs : f.panelStepMs;
    for (int n = 0; n < repeat; ++n) {
      const double t = CpuMs();
      ToneSliderSet(&run, 40, 10 + n % 7, false);
      PreviewTransformRows(pars.get(), host.pixels());
      PointSample sample;
      PreviewSamplePoint(pars.get(), host.pixels(), pars->shownHeight / 2, pars->shownWidth / 2, &sample);
      best = std::min(best, CpuMs() - t);
    }
  }
  // A full history of slider and balance steps, then undo and redo as the
  // dialog takes them: record, panels, transforms, then the preview's paint.
  pars->keenColorMode = 0;
  EditHistoryStart(pars.get());
  for (int n = 0; n < kEditHistorySteps; ++n) {
    pars->editPars.brightness = 0.3f + 0.005f * float(n);
    pars->sliders[n % 3] = 0.4f + 0.002f * float(n);
    EditHistoryCommit(pars.get());
  }
  for (int n = 0; n < repeat; ++n) {
    for (int redo = 0; redo < 2; ++redo) {
      const double t = CpuMs();
      EditUndoRedo(&run, redo != 0);
      PreviewTransformRows(pars.get(), host.pixels());
      double& best = redo ? f.redoMs : f.undoMs;
      best = std::min(best, CpuMs() - t);
    }
  }
  for (int n = 0; n < repeat; ++n) {
    const double start = CpuMs();
    PreviewZoomIn(pars.get(), pars->filterHeight / 2 + n * 10, pars->filterWidth / 2 + n * 10);
    PreviewTransformRows(pars.get(), HostEditPixels());
    f.zoomMs = std::min(f.zoomMs, CpuMs() - start);
    PreviewZoomOut(pars.get());
  }
  EditStateFreeStuff(pars.get(), record.inData);
  CmScratchRelease();
  gModule.filterRecord = nullptr;
  gModule.result = nullptr;
  gSession = nullptr;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 7;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--repeat") repeat = std::max(1, std::atoi(argv[++i]));
  host::Module module;
  std::string error;
  if (host::LoadModule(VALLO_BUILD_DIR "/plugins/tintbay.so", {}, module, error) != 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("editing dialog on a 6000 x 4000 photograph, processor time, best of %d\n", repeat);
  std::printf("%-6s %-12s %-12s %16s %14s %15s %15s %9s %9s\n", "depth", "preview", "reduced", "slider change ms",
              "zoom 1:1 ms", "panel step ms", "keen step ms", "undo ms", "redo ms");
  for (int depth : {8, 16}) {
    const Figures f = Measure(module, depth, repeat);
    std::printf("%-6d %4d x %-5d %4d x %-5d %16.1f %14.1f %15.1f %15.1f %9.1f %9.1f\n", depth, f.previewW, f.previewH,
                f.reducedW, f.reducedH, f.sliderMs, f.zoomMs, f.panelStepMs, f.panelKeenStepMs, f.undoMs, f.redoMs);
  }
  std::printf(
      "budgets: slider change, panel step, undo and redo 30 ms, zoom 100 ms, KeenColor 50 ms more than the step\n");
  return 0;
}
