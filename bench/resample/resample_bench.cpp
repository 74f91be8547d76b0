// Speed of IPScaleImageDown2 on the sizes the preview meets: a 24-Mpixel
// photograph straight into a preview box, and the host's pre-sampled image
// (about twice the preview size) into the box, 8 and 16 bits, in place as the
// preview acquisition does it. The images are tiled, mirrored, from a test
// photograph so the filter sees real detail. Reports source Mpixels/s and
// the guarded bytes held at the peak.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "filter/base/guarded_alloc.h"
#include "filter/resample/resample.h"

namespace {

struct Rgb8 {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

const Rgb8& Photo() {
  static const Rgb8 photo = [] {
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
    if (!png_image_finish_read(&png, nullptr, p.rgb.data(), 0, nullptr)) {
      png_image_free(&png);
      p.rgb.clear();
      return p;
    }
    p.width = int(png.width);
    p.height = int(png.height);
    return p;
  }();
  return photo;
}

int Mirror(int i, int n) {
  const int period = 2 * n;
  i %= period;
  return i < n ? i : period - 1 - i;
}

template <typename T>
std::vector<T> Tiled(int width, int height) {
  const Rgb8& p = Photo();
  std::vector<T> out(size_t(width) * height * 3);
  if (p.rgb.empty()) return out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint8_t v = p.rgb[(size_t(Mirror(y, p.height)) * p.width + Mirror(x, p.width)) * 3 + c];
        out[(size_t(y) * width + x) * 3 + c] = sizeof(T) == 1 ? T(v) : T(v * 257);
      }
  return out;
}

template <typename T>
void BM_Reduce(benchmark::State& state) {
  const int srcW = int(state.range(0)), srcH = int(state.range(1));
  const int boxW = int(state.range(2)), boxH = int(state.range(3));
  const std::vector<T> original = Tiled<T>(srcW, srcH);
  std::vector<T> buffer;
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    buffer = original;  // in place destroys the source
    IPImage src{3, 3, int(sizeof(T)), srcW, srcH, 3, srcW * 3, {}};
    for (int c = 0; c < 3; ++c) src.planes[c] = buffer.data() + c;
    IPImage dst = src;
    dst.width = boxW;
    dst.height = boxH;
    GuardedResetCounters();
    state.ResumeTiming();
    int w = 0, h = 0;
    if (IPScaleImageDown2(&src, &dst, &w, &h) != kOk) state.SkipWithError("reduction failed");
    benchmark::DoNotOptimize(buffer.data());
    peak = GuardedGetCounters().maxTotal;
  }
  state.counters["Mpix/s"] =
      benchmark::Counter(double(srcW) * srcH * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peakBytes"] = double(peak);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({6000, 4000, 800, 600})->Args({1500, 1000, 800, 600})->Args({3000, 2000, 600, 600});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_TEMPLATE(BM_Reduce, uint8_t)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Reduce, uint16_t)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
