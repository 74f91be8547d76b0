// What one slider step costs in the sharpen/noise dialog: the view region at
// zoom 1 (the largest the view shows) rendered through the noise stage and
// the row pipeline with the all-tools transform, radius and amount at their
// maxima. The region is the view item's inside, 382 x 333 pixels with the
// dialog font the tests use, plus the 16-pixel margin the radius needs on
// every side. A photograph, tiled by mirroring, gives the filters real
// detail. Processor time; the dialog's target is 50 ms.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "filter/editor/sharpen_noise_dialog_render.h"
#include "filter/settings/settings.h"

namespace {

constexpr int kViewW = 382, kViewH = 333;

struct Rgb8 {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Rgb8 ReadPhoto() {
  Rgb8 p;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  const std::string path = std::string(VALLO_TEST_DATA) + "/astronaut.png";
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return p;
  }
  png.format = PNG_FORMAT_RGB;
  p.rgb.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, p.rgb.data(), 0, nullptr)) {
    p.width = int(png.width);
    p.height = int(png.height);
  }
  return p;
}

int Mirror(int i, int n) {
  const int period = 2 * n;
  i %= period;
  return i < n ? i : period - 1 - i;
}

template <typename T>
void BM_ViewAfterSliderStep(benchmark::State& state) {
  const int depth = int(sizeof(T));
  const int margin = 16, w = kViewW + 2 * margin, h = kViewH + 2 * margin;
  static const Rgb8 photo = ReadPhoto();
  if (photo.rgb.empty()) {
    state.SkipWithError("no photograph");
    return;
  }
  std::vector<T> planes(size_t(w) * h * 3);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t v =
            photo.rgb[(size_t(Mirror(y + 200, photo.height)) * photo.width + Mirror(x + 100, photo.width)) *
                          3 +
                      c];
        planes[(size_t(c) * h + y) * w + x] = sizeof(T) == 1 ? T(v) : T(v * 257);
      }
  auto prefs = std::make_unique<PrefsRecord>();
  PrefsSetDefaults(prefs.get());
  EditPars& ep = prefs->previousPars;
  ep.sharpenNoise.sharpenOn = ep.sharpenNoise.noiseOn = 1;
  ep.sharpenNoise.sharpenAmount = 24;
  ep.sharpenNoise.noiseRadius[1] = ep.sharpenNoise.noiseRadius[2] = 16;
  ep.sharpenNoise.noiseLevel[1] = ep.sharpenNoise.noiseLevel[2] = 16;
  SharpenNoiseRenderer renderer{};
  if (SharpenNoiseRendererOpen(&renderer, &ep, prefs->gridLevel, depth) != 0) {
    state.SkipWithError("renderer");
    return;
  }
  std::vector<uint8_t> bgr(size_t(w) * h * 3);
  void* p[3] = {planes.data(), planes.data() + size_t(w) * h, planes.data() + 2 * size_t(w) * h};
  for (auto _ : state) {
    if (SharpenNoiseRender(&renderer, &ep, true, p, w, h, bgr.data(), w * 3) != 0)
      state.SkipWithError("render");
    benchmark::DoNotOptimize(bgr.data());
  }
  SharpenNoiseRendererClose(&renderer);
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(w) * h * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ViewAfterSliderStep<uint8_t>)
    ->Name("view_8bit")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);
BENCHMARK(BM_ViewAfterSliderStep<uint16_t>)
    ->Name("view_16bit")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);

}  // namespace

BENCHMARK_MAIN();
