// The wide grid kernel against the scalar one: the same circuits and pixels
// through both paths must give the same bytes, for every depth and precision,
// every output count, planar, interleaved, reordered, strided and reversed
// runs, counts that leave a tail, and runs that end exactly at an unreadable
// page. Skipped on processors without the wide kernel, unless the
// environment requires it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "filter/colour/circuit/circuit_internal.h"
#include "platform/sys/cpu_level.h"
#include "tests/filter/colour/circuit/circuit_reference.h"
#include "tests/support/kernel_families.h"

namespace {

class CircuitSimd : public testing::Test {
 protected:
  void SetUp() override {
    VALLO_NEED_KERNEL_LEVEL(kCpuAvx512);
  }
};

// Bytes that end right before a page nobody may touch, so reading or
// writing one sample past the run faults.
class FencedBytes {
 public:
  explicit FencedBytes(size_t n) : n_(n) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    map_ = ((n + page - 1) / page + 1) * page;
    void* m = mmap(nullptr, map_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
    if (base_) mprotect(base_ + map_ - page, page, PROT_NONE);
  }
  ~FencedBytes() {
    if (base_) munmap(base_, map_);
  }
  FencedBytes(const FencedBytes&) = delete;
  FencedBytes& operator=(const FencedBytes&) = delete;
  uint8_t* data() const { return base_ ? base_ + (map_ - size_t(sysconf(_SC_PAGESIZE))) - n_ : nullptr; }
  size_t size() const { return n_; }

 private:
  size_t n_ = 0, map_ = 0;
  uint8_t* base_ = nullptr;
};

// Where the channels of a run live: planar (one fenced plane each), or one
// fenced block with pixels `step` samples apart and channel k at position
// pos[k] (a negative step runs from the block's end backwards). In the
// overlapping layout a pixel's last channels are the next pixel's first.
struct Layout {
  const char* name;
  int step;  // 0: planar, -1: the channel count
  int pos[4];
  bool overlapping;
};

const Layout kLayouts[] = {
    {"planar", 0, {0, 0, 0, 0}, false},
    {"interleaved", -1, {0, 1, 2, 3}, false},
    {"reordered with a spare sample", 4, {2, 0, 1, 3}, false},
    {"reordered, spare first", 4, {3, 1, 2, 0}, false},
    {"step 5", 5, {4, 1, 2, 3}, false},
    {"backwards", -4, {0, 1, 2, 3}, false},
    {"overlapping", 2, {0, 1, 2, 3}, true},
};

class TestRun {
 public:
  TestRun(const Layout& l, int channels, int depth, long count) : depth_(depth) {
    step_ = l.step == -1 ? channels : l.step;
    if (l.step == 0) {
      for (int k = 0; k < channels; ++k) planes_.emplace_back(new FencedBytes(size_t(count) * depth));
      for (int k = 0; k < channels; ++k) run_.chan[k] = planes_[size_t(k)]->data();
      run_.step = 1;
    } else {
      const long s = step_ < 0 ? -step_ : step_;
      int maxPos = 0;
      for (int k = 0; k < channels; ++k) maxPos = std::max(maxPos, l.pos[k]);
      const size_t samples = size_t((count - 1) * s + maxPos + 1);
      planes_.emplace_back(new FencedBytes(samples * depth));
      uint8_t* first = planes_[0]->data() + (step_ < 0 ? size_t((count - 1) * s) * depth : 0);
      for (int k = 0; k < channels; ++k) run_.chan[k] = first + size_t(l.pos[k]) * depth;
      run_.step = step_;
    }
    run_.count = count;
  }
  bool ok() const {
    for (const auto& p : planes_)
      if (!p->data()) return false;
    return true;
  }
  const ChannelRun& run() const { return run_; }
  uint32_t Get(long i, int k) const {
    const uint8_t* p = At(i, k);
    if (depth_ == 2) {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    return *p;
  }
  void Set(long i, int k, uint32_t v) {
    uint8_t* p = At(i, k);
    if (depth_ == 2) {
      const uint16_t w = uint16_t(v);
      std::memcpy(p, &w, 2);
    } else {
      *p = uint8_t(v);
    }
  }
  // Every byte of the run's storage, spare samples included.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> all;
    for (const auto& p : planes_) all.insert(all.end(), p->data(), p->data() + p->size());
    return all;
  }
  void Fill(uint8_t b) {
    for (const auto& p : planes_) std::memset(p->data(), b, p->size());
  }

 private:
  uint8_t* At(long i, int k) const {
    return static_cast<uint8_t*>(run_.chan[k]) + ptrdiff_t(i) * run_.step * depth_;
  }
  int depth_;
  long step_ = 1;
  ChannelRun run_{};
  std::vector<std::unique_ptr<FencedBytes>> planes_;
};

// Evaluates the pixels of `in` into a fresh output run through the chosen
// path and returns every byte of that run.
std::vector<uint8_t> Evaluate(ColorCircuit* cc, bool wide, const TestRun& in, const Layout& outLayout,
                              int outDepth, long count) {
  TestRun out(outLayout, cc->nOut, outDepth, count);
  if (!out.ok()) return {};
  out.Fill(0x5A);
  const int status = [&] {
    ScopedCpuLevel level(wide ? kCpuAvx512 : kCpuScalar);
    return CCEvaluate(cc, count, &in.run(), &out.run());
  }();
  if (status != 0) return {};
  return out.Bytes();
}

// n rising 16-bit samples from 0 to 65535, any gaps of at least 256.
std::vector<uint32_t> WideSamples(std::mt19937& rng, int n) {
  const uint32_t slack = 65535 - 256 * uint32_t(n - 1);
  std::vector<uint32_t> cuts{0, slack};
  for (int i = 0; i < n - 2; ++i) cuts.push_back(rng() % (slack + 1));
  std::sort(cuts.begin(), cuts.end());
  std::vector<uint32_t> s{0};
  for (int i = 1; i < n; ++i) s.push_back(s.back() + 256 + cuts[size_t(i)] - cuts[size_t(i - 1)]);
  return s;
}

RefCircuit WideCircuit(std::mt19937& rng, int nOut, int precision, int inDepth, int outDepth, bool narrow) {
  RefCircuit r = RandomCircuit(rng, 3, nOut, 1, precision, inDepth, outDepth, narrow);
  // Sizes up to the largest grid the builder makes, one channel at the limit.
  std::uniform_int_distribution<int> size(2, kCCSimdMaxSamples);
  const int atLimit = int(rng() % 3);
  for (int c = 0; c < 3; ++c) {
    const int n = c == atLimit ? kCCSimdMaxSamples : size(rng);
    r.samples[c] = precision == 2 ? WideSamples(rng, n) : RandomSamples(rng, n, 255);
  }
  r.data.resize(size_t(r.Entries()) * size_t(nOut));
  std::uniform_int_distribution<uint32_t> value(0, uint32_t(r.Full()));
  for (auto& d : r.data) d = value(rng);
  return r;
}

TEST_F(CircuitSimd, EveryFamilyAndLayoutMatchesTheScalarKernel) {
  std::mt19937 rng(2024);
  const long counts[] = {16, 17, 1000 + 13};
  for (int precision = 1; precision <= 2; ++precision)
    for (int inDepth = 1; inDepth <= 2; ++inDepth)
      for (int outDepth = 1; outDepth <= 2; ++outDepth)
        for (int nOut : {1, 3, 4})
          for (int narrow = 0; narrow <= 1; ++narrow) {
            if (narrow && nOut < 3) continue;
            RefCircuit r = WideCircuit(rng, nOut, precision, inDepth, outDepth, narrow);
            ColorCircuit* raw = nullptr;
            ASSERT_EQ(BuildCircuit(r, SpaceFor(3), SpaceFor(nOut), &raw), 0);
            CircuitPtr cc(raw);
            ASSERT_TRUE(CCSimdUsable(cc.get()));
            for (const Layout& li : kLayouts)
              for (const Layout& lo : kLayouts) {
                const long count = counts[rng() % 3];
                SCOPED_TRACE(testing::Message()
                             << "precision " << precision << " in " << inDepth << " out " << outDepth
                             << " nOut " << nOut << " narrow " << narrow << " in layout " << li.name
                             << " out layout " << lo.name << " count " << count);
                TestRun in(li, 3, inDepth, count);
                ASSERT_TRUE(in.ok());
                in.Fill(0x33);
                const uint32_t full = inDepth == 2 ? 65535 : 255;
                for (long i = 0; i < count; ++i)
                  for (int c = 0; c < 3; ++c) {
                    const uint32_t pick = rng() % 8;
                    in.Set(i, c, pick == 0 ? 0 : pick == 1 ? full : rng() & full);
                  }
                const std::vector<uint8_t> scalar = Evaluate(cc.get(), false, in, lo, outDepth, count);
                const std::vector<uint8_t> wide = Evaluate(cc.get(), true, in, lo, outDepth, count);
                ASSERT_FALSE(scalar.empty());
                ASSERT_EQ(wide, scalar);
                // And the values themselves, a few pixels against the plain reference.
                if (lo.overlapping) continue;
                TestRun out(lo, nOut, outDepth, count);
                ASSERT_EQ(CCEvaluate(cc.get(), count, &in.run(), &out.run()), 0);
                for (long i = 0; i < count; i += 97) {
                  uint32_t px[3] = {in.Get(i, 0), in.Get(i, 1), in.Get(i, 2)}, want[4];
                  RefEvaluate(r, px, want);
                  for (int k = 0; k < nOut; ++k) ASSERT_EQ(out.Get(i, k), want[k]) << "pixel " << i;
                }
              }
          }
}

// Every 16-bit value of each channel in turn (the others random), and the
// whole 8-bit cube: cell boundaries, the last sample, equal fractions.
TEST_F(CircuitSimd, EveryInputValueMatchesTheScalarKernel) {
  std::mt19937 rng(99);
  for (int inDepth = 1; inDepth <= 2; ++inDepth) {
    RefCircuit r = WideCircuit(rng, 3, 2, inDepth, 2, false);
    ColorCircuit* raw = nullptr;
    ASSERT_EQ(BuildCircuit(r, 1, 1, &raw), 0);
    CircuitPtr cc(raw);
    ASSERT_TRUE(CCSimdUsable(cc.get()));
    // Slices of 65536 pixels: 16-bit, one channel through every value per
    // slice; 8-bit, channels 0 and 1 through every pair, channel 2 fixed.
    const long count = 65536;
    std::vector<uint16_t> in16(size_t(count) * 3), wide(size_t(count) * 3), scalar(size_t(count) * 3);
    std::vector<uint8_t> in8(size_t(count) * 3);
    const int slices = inDepth == 2 ? 3 : 256;
    for (int slice = 0; slice < slices; ++slice) {
      for (long i = 0; i < count; ++i) {
        if (inDepth == 2) {
          for (int c = 0; c < 3; ++c) in16[size_t(i) * 3 + c] = uint16_t(rng());
          in16[size_t(i) * 3 + size_t(slice)] = uint16_t(i);
        } else {
          in8[size_t(i) * 3] = uint8_t(i), in8[size_t(i) * 3 + 1] = uint8_t(i >> 8),
                          in8[size_t(i) * 3 + 2] = uint8_t(slice);
        }
      }
      ChannelRun in{{}, count, 3};
      for (int c = 0; c < 3; ++c)
        in.chan[c] = inDepth == 2 ? static_cast<void*>(in16.data() + c) : static_cast<void*>(in8.data() + c);
      ChannelRun ow{{wide.data(), wide.data() + 1, wide.data() + 2, nullptr}, count, 3};
      ChannelRun os{{scalar.data(), scalar.data() + 1, scalar.data() + 2, nullptr}, count, 3};
      ASSERT_EQ(CCEvaluate(cc.get(), count, &in, &ow), 0);
      {
        ScopedCpuLevel scalarOnly(kCpuScalar);
        ASSERT_EQ(CCEvaluate(cc.get(), count, &in, &os), 0);
      }
      for (size_t i = 0; i < wide.size(); ++i)
        ASSERT_EQ(wide[i], scalar[i]) << "input depth " << inDepth << ", slice " << slice << ", pixel "
                                      << i / 3 << " channel " << i % 3;
    }
  }
}

// Evaluating a run onto itself gives what a separate output would.
TEST_F(CircuitSimd, InPlaceRunsMatchSeparateOutput) {
  std::mt19937 rng(5);
  RefCircuit r = WideCircuit(rng, 3, 2, 2, 2, false);
  ColorCircuit* raw = nullptr;
  ASSERT_EQ(BuildCircuit(r, 1, 1, &raw), 0);
  CircuitPtr cc(raw);
  std::vector<uint16_t> px(3 * 333), out(3 * 333);
  for (auto& v : px) v = uint16_t(rng());
  ChannelRun in{{px.data(), px.data() + 1, px.data() + 2, nullptr}, 333, 3};
  ChannelRun o{{out.data(), out.data() + 1, out.data() + 2, nullptr}, 333, 3};
  ASSERT_EQ(CCEvaluate(cc.get(), 333, &in, &o), 0);
  ASSERT_EQ(CCEvaluate(cc.get(), 333, &in, &in), 0);
  EXPECT_EQ(px, out);
}

// Channels the wide tables cannot hold stay on the scalar kernel and still
// give the reference values.
TEST_F(CircuitSimd, CircuitsBeyondTheWideTablesUseTheScalarKernel) {
  std::mt19937 rng(8);
  struct Case {
    const char* name;
    int precision, inDepth;
    std::vector<uint32_t> samples;
    bool wide;
  };
  std::vector<uint32_t> many = RandomSamples(rng, kCCSimdMaxSamples + 1, 255);
  const Case cases[] = {
      {"too many samples", 1, 1, many, false},
      {"16-bit samples closer than 256, 16-bit input", 2, 2, {0, 1000, 1100, 65535}, false},
      {"the same samples, 8-bit input", 2, 1, {0, 1000, 1100, 65535}, true},
      {"samples exactly 256 apart", 2, 2, {0, 256, 512, 65535}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefCircuit r = WideCircuit(rng, 3, c.precision, c.inDepth, 2, false);
    r.samples[1] = c.samples;
    r.data.resize(size_t(r.Entries()) * 3);
    for (auto& d : r.data) d = rng() % uint32_t(r.Full() + 1);
    ColorCircuit* raw = nullptr;
    ASSERT_EQ(BuildCircuit(r, 1, 1, &raw), 0);
    CircuitPtr cc(raw);
    EXPECT_EQ(CCSimdUsable(cc.get()), c.wide);
    const long count = 4099;
    const uint32_t full = c.inDepth == 2 ? 65535 : 255;
    std::vector<uint16_t> in16(size_t(count) * 3), out(size_t(count) * 3);
    std::vector<uint8_t> in8(size_t(count) * 3);
    for (size_t i = 0; i < in16.size(); ++i) in16[i] = uint16_t(rng() & full), in8[i] = uint8_t(in16[i]);
    ChannelRun in{{}, count, 3};
    for (int k = 0; k < 3; ++k)
      in.chan[k] = c.inDepth == 2 ? static_cast<void*>(in16.data() + k) : static_cast<void*>(in8.data() + k);
    ChannelRun o{{out.data(), out.data() + 1, out.data() + 2, nullptr}, count, 3};
    ASSERT_EQ(CCEvaluate(cc.get(), count, &in, &o), 0);
    for (long i = 0; i < count; ++i) {
      uint32_t px[3] = {in16[size_t(i) * 3], in16[size_t(i) * 3 + 1], in16[size_t(i) * 3 + 2]}, want[3];
      RefEvaluate(r, px, want);
      for (int k = 0; k < 3; ++k) ASSERT_EQ(out[size_t(i) * 3 + k], want[k]) << "pixel " << i;
    }
  }
}

}  // namespace
