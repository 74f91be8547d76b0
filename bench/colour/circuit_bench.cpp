// Kernel throughput in Mpixels/s per family (grid 8->8 and 16->16 on the
// 33^3 grid, the mixed depths, curves) and the row pipeline with and without
// sharpening, on random pixels in interleaved RGB runs.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/colour/bench_grid.h"
#include "filter/colour/circuit/circuit_internal.h"
#include "platform/sys/cpu_level.h"

namespace {

constexpr long kPixels = 512 * 512;

template <typename T>
std::vector<T> RandomPixels(uint32_t full) {
  std::mt19937 rng(42);
  std::vector<T> v(size_t(kPixels) * 3);
  for (auto& x : v) x = T(rng() % (full + 1));
  return v;
}

void Rate(benchmark::State& state, long pixels) {
  state.counters["Mpix/s"] = benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

// One family: table precision, input and output depth, grid or curves.
void BM_Kernel(benchmark::State& state) {
  const int precision = int(state.range(0)), inDepth = int(state.range(1)), outDepth = int(state.range(2));
  const bool grid = state.range(3) != 0;
  ScopedCpuLevel level(state.range(4) != 0 ? CpuLevelSupported() : kCpuScalar);
  ColorCircuit* cc = grid ? BenchGridCircuit(precision, inDepth, outDepth) : BenchCurveCircuit(precision, inDepth, outDepth);
  auto in8 = RandomPixels<uint8_t>(255);
  auto in16 = RandomPixels<uint16_t>(65535);
  std::vector<uint8_t> out8(size_t(kPixels) * 3);
  std::vector<uint16_t> out16(size_t(kPixels) * 3);
  ChannelRun in{}, out{};
  in.step = out.step = 3;
  for (int c = 0; c < 3; ++c) {
    in.chan[c] = inDepth == 2 ? static_cast<void*>(in16.data() + c) : static_cast<void*>(in8.data() + c);
    out.chan[c] = outDepth == 2 ? static_cast<void*>(out16.data() + c) : static_cast<void*>(out8.data() + c);
  }
  for (auto _ : state) {
    if (CCEvaluate(cc, kPixels, &in, &out) != 0) state.SkipWithError("evaluation failed");
    benchmark::ClobberMemory();
  }
  Rate(state, kPixels);
  CCFree(cc);
}

// Grids through the wide kernel (where the processor has one) and through
// the scalar kernels alone.
BENCHMARK(BM_Kernel)
    ->ArgNames({"prec", "in", "out", "grid", "wide"})
    ->Args({1, 1, 1, 1, 1})
    ->Args({1, 1, 1, 1, 0})
    ->Args({2, 1, 1, 1, 1})
    ->Args({2, 1, 1, 1, 0})
    ->Args({2, 2, 2, 1, 1})
    ->Args({2, 2, 2, 1, 0})
    ->Args({1, 2, 2, 1, 1})
    ->Args({1, 2, 2, 1, 0})
    ->Args({1, 1, 2, 1, 1})
    ->Args({2, 2, 1, 1, 1})
    ->Args({1, 1, 1, 0, 1})
    ->Args({2, 2, 2, 0, 1})
    ->Args({1, 2, 2, 0, 1});

int Discard(void*, const RowRecord*) { return 0; }

// The filtering pass: rows of a 512 x 512 image through the pipeline, with
// the circuit alone (amount 0) and with sharpening after it. Each round
// includes reading the circuit from its memory block.
void BM_Pipeline(benchmark::State& state) {
  const int depth = int(state.range(0)), amount = int(state.range(1));
  ScopedCpuLevel level(state.range(2) != 0 ? CpuLevelSupported() : kCpuScalar);
  ColorCircuit* cc = BenchGridCircuit(depth, 1, 1);
  std::vector<uint8_t> block(300000);
  FileSpec spec;
  FileSpecSetMemory(&spec, block.data(), block.size(), 0);
  CCWriteFile(cc, &spec);
  CCFree(cc);
  const int width = 512, rows = 512;
  auto in8 = RandomPixels<uint8_t>(255);
  auto in16 = RandomPixels<uint16_t>(65535);
  const int full = depth == 2 ? 65535 : 255;
  RowPipelineParams p{&spec, 0, full, 0, full, amount, -1, kSharpenAfterCircuit, width, rows,
                      depth, depth, Discard, nullptr, 0, kCCOrderIdentity, 0, 0};
  for (auto _ : state) {
    RowPipeline* pipe = nullptr;
    if (RowPipelineCreate(&p, &pipe) != 0) {
      state.SkipWithError("create failed");
      break;
    }
    for (int y = 0; y < rows; ++y) {
      RowRecord r{width, 3, 1, 0, kCCOrderIdentity, depth == 1 ? in8.data() + size_t(y) * width * 3 : nullptr,
                  depth == 2 ? in16.data() + size_t(y) * width * 3 : nullptr, y};
      RowPipelinePush(pipe, &r);
    }
    RowPipelineFree(pipe);
  }
  Rate(state, long(width) * rows);
}

// With the wide kernels where the processor has them, and without.
BENCHMARK(BM_Pipeline)
    ->ArgNames({"depth", "amount", "wide"})
    ->Args({1, 0, 1})
    ->Args({1, 12, 1})
    ->Args({2, 0, 1})
    ->Args({2, 12, 1})
    ->Args({1, 0, 0})
    ->Args({1, 12, 0})
    ->Args({2, 0, 0})
    ->Args({2, 12, 0});

}  // namespace

BENCHMARK_MAIN();
