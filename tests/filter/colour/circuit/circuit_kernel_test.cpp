// Every kernel family against the plain reference evaluation: random
// circuits of every shape, precision and depth pair, random pixels in runs
// with different steps, plus the tie rule and the 16-bit output of 8-bit
// tables.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "filter/colour/circuit/circuit_internal.h"
#include "platform/sys/cpu_level.h"
#include "tests/filter/colour/circuit/circuit_reference.h"

namespace {

struct Shape {
  int nIn, nOut, hasGrid;
};

// Curves (1, 3, 4 channels), one-input grids, and 3- and 4-input grids.
const Shape kShapes[] = {{1, 1, 0}, {3, 3, 0}, {4, 4, 0}, {1, 1, 1}, {1, 3, 1}, {1, 4, 1},
                         {3, 1, 1}, {3, 3, 1}, {3, 4, 1}, {4, 1, 1}, {4, 3, 1}, {4, 4, 1}};

// Evaluates `count` random pixels, in an interleaved input run with step
// inStep and an output run with step outStep, and compares with the reference.
void CheckAgainstReference(const RefCircuit& r, ColorCircuit* cc, std::mt19937& rng, int inStep, int outStep) {
  const int count = 1500;
  const uint32_t inFull = r.inDepth == 2 ? 65535 : 255;
  std::uniform_int_distribution<uint32_t> value(0, inFull);
  std::vector<uint32_t> px(size_t(count) * r.nIn);
  for (size_t i = 0; i < px.size(); ++i) {
    const int pick = int(i % 7);
    px[i] = pick == 0 ? 0 : pick == 1 ? inFull : value(rng);
  }
  std::vector<uint8_t> in8(size_t(count) * inStep + 4);
  std::vector<uint16_t> in16(size_t(count) * inStep + 4);
  std::vector<uint8_t> out8(size_t(count) * outStep + 4, 0xAA);
  std::vector<uint16_t> out16(size_t(count) * outStep + 4, 0xAAAA);
  ChannelRun in{}, out{};
  in.step = inStep, out.step = outStep;
  for (int c = 0; c < r.nIn; ++c) {
    for (int i = 0; i < count; ++i) {
      const uint32_t v = px[size_t(i) * r.nIn + c];
      if (r.inDepth == 2)
        in16[size_t(i) * inStep + c] = uint16_t(v);
      else
        in8[size_t(i) * inStep + c] = uint8_t(v);
    }
    in.chan[c] = r.inDepth == 2 ? static_cast<void*>(in16.data() + c) : static_cast<void*>(in8.data() + c);
  }
  for (int k = 0; k < r.nOut; ++k)
    out.chan[k] = r.outDepth == 2 ? static_cast<void*>(out16.data() + k) : static_cast<void*>(out8.data() + k);
  ASSERT_EQ(CCEvaluate(cc, count, &in, &out), 0);
  int mismatches = 0;
  for (int i = 0; i < count && mismatches < 5; ++i) {
    uint32_t want[4];
    RefEvaluate(r, &px[size_t(i) * r.nIn], want);
    for (int k = 0; k < r.nOut; ++k) {
      const uint32_t got = r.outDepth == 2 ? out16[size_t(i) * outStep + k] : out8[size_t(i) * outStep + k];
      if (got != want[k]) {
        ++mismatches;
        ADD_FAILURE() << "pixel " << i << " channel " << k << ": got " << got << ", want " << want[k];
      }
    }
  }
  // Samples between the pixels (step beyond the channel count) stay untouched.
  for (int i = 0; i < count; ++i)
    for (int k = r.nOut; k < outStep; ++k) {
      if (r.outDepth == 2)
        ASSERT_EQ(out16[size_t(i) * outStep + k], 0xAAAA);
      else
        ASSERT_EQ(out8[size_t(i) * outStep + k], 0xAA);
    }
}

// Both paths: the scalar kernels alone, and the wide grid kernel where the
// processor has it (the scalar ones then take only the last pixels).
TEST(CircuitKernels, EveryFamilyMatchesTheReference) {
  std::mt19937 rng(1234);
  for (int wide = 0; wide <= 1; ++wide)
  for (const Shape& s : kShapes)
    for (int precision = 1; precision <= 2; ++precision)
      for (int inDepth = 1; inDepth <= 2; ++inDepth)
        for (int outDepth = 1; outDepth <= 2; ++outDepth)
          for (int narrow = 0; narrow <= 1; ++narrow) {
            SCOPED_TRACE(testing::Message() << "nIn " << s.nIn << " nOut " << s.nOut << " grid " << s.hasGrid
                                            << " precision " << precision << " in " << inDepth << " out "
                                            << outDepth << " narrow " << narrow << " wide " << wide);
            ScopedCpuLevel level(wide == 1 ? CpuLevelSupported() : kCpuScalar);
            RefCircuit r = RandomCircuit(rng, s.nIn, s.nOut, s.hasGrid, precision, inDepth, outDepth, narrow && s.nOut >= 3);
            ColorCircuit* raw = nullptr;
            ASSERT_EQ(BuildCircuit(r, SpaceFor(s.nIn), SpaceFor(s.nOut), &raw), 0);
            CircuitPtr cc(raw);
            ASSERT_EQ(CCValidate(cc.get()), 0);
            const int inStep = s.nIn + (narrow ? 1 : 0), outStep = s.nOut + (narrow ? 0 : 2);
            CheckAgainstReference(r, cc.get(), rng, inStep, outStep);
          }
}

// Samples closer than 256 in 16-bit units take the full 65536-entry input
// tables; wider ones the compact cells. Both must give the same arithmetic.
TEST(CircuitKernels, CloseAndWideSixteenBitSamplesAgreeWithTheReference) {
  std::mt19937 rng(77);
  for (int close = 0; close <= 1; ++close)
    for (int outDepth = 1; outDepth <= 2; ++outDepth) {
      RefCircuit r = RandomCircuit(rng, 3, 3, 1, 2, 2, outDepth, false);
      r.samples[1] = close ? std::vector<uint32_t>{0, 1000, 1001, 1200, 40000, 65534, 65535}
                           : std::vector<uint32_t>{0, 256, 512, 60000, 65279, 65535};
      r.data.resize(size_t(r.Entries()) * 3);
      for (auto& d : r.data) d = rng() & 0xFFFF;
      ColorCircuit* raw = nullptr;
      ASSERT_EQ(BuildCircuit(r, 1, 1, &raw), 0);
      CircuitPtr cc(raw);
      SCOPED_TRACE(close ? "close samples" : "wide samples");
      EXPECT_EQ(cc->in[0].coarse == nullptr, close == 1);  // one kind of tables for all channels
      CheckAgainstReference(r, cc.get(), rng, 3, 3);
      // Every value of the channel with the special samples, the others fixed.
      std::vector<uint16_t> in(65536 * 3), out(65536 * 3);
      for (uint32_t v = 0; v < 65536; ++v) in[v * 3] = 1234, in[v * 3 + 1] = uint16_t(v), in[v * 3 + 2] = 60000;
      ChannelRun ri{{in.data(), in.data() + 1, in.data() + 2, nullptr}, 65536, 3};
      std::vector<uint8_t> out8(65536 * 3);
      ChannelRun ro{{nullptr, nullptr, nullptr, nullptr}, 65536, 3};
      for (int k = 0; k < 3; ++k)
        ro.chan[k] = outDepth == 2 ? static_cast<void*>(out.data() + k) : static_cast<void*>(out8.data() + k);
      ASSERT_EQ(CCEvaluate(cc.get(), 65536, &ri, &ro), 0);
      for (uint32_t v = 0; v < 65536; ++v) {
        uint32_t px[3] = {1234, v, 60000}, want[3];
        RefEvaluate(r, px, want);
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(outDepth == 2 ? out[v * 3 + k] : out8[v * 3 + k], want[k]) << "value " << v;
      }
    }
}

// A 2x2x2 grid whose node values make every tetrahedron give a different
// result; equal fractions must take the lower channel's tetrahedron and give
// the neighbouring tetrahedron's value.
TEST(CircuitKernels, EqualFractionsAgreeWithTheNeighbouringTetrahedron) {
  RefCircuit r;
  r.nIn = 3, r.nOut = 1;
  for (int c = 0; c < 3; ++c) r.samples[c] = {0, 255};
  r.data = {0, 10, 40, 90, 160, 200, 230, 255};
  ColorCircuit* raw = nullptr;
  ASSERT_EQ(BuildCircuit(r, 1, 5, &raw), 0);
  CircuitPtr cc(raw);
  // (a, a, b) with a > b: a tie of channels 0 and 1; compare with (a, a - 1, b)
  // and (a - 1, a, b) pushed to either side.
  const uint8_t cases[][3] = {{200, 200, 50}, {100, 30, 100}, {70, 180, 180}, {128, 128, 128}, {255, 255, 0}};
  for (const auto& p : cases) {
    uint8_t in[3] = {p[0], p[1], p[2]}, o = 0;
    ChannelRun ri{{in, in + 1, in + 2, nullptr}, 1, 3}, ro{{&o, nullptr, nullptr, nullptr}, 1, 1};
    ASSERT_EQ(CCEvaluate(cc.get(), 1, &ri, &ro), 0);
    uint32_t px[3] = {p[0], p[1], p[2]}, want = 0;
    RefEvaluate(r, px, &want);
    EXPECT_EQ(o, want) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
  }
  // On the diagonal every tetrahedron meets: a grey goes to the mix of the
  // two diagonal corners only.
  uint8_t grey[3] = {128, 128, 128}, o = 0;
  ChannelRun ri{{grey, grey + 1, grey + 2, nullptr}, 1, 3}, ro{{&o, nullptr, nullptr, nullptr}, 1, 1};
  ASSERT_EQ(CCEvaluate(cc.get(), 1, &ri, &ro), 0);
  const uint32_t f = (128u * 257u * 32768u + 65535u / 2) / 65535u;
  EXPECT_EQ(o, ((32768u - f) * 0u + f * 255u + 16384u) >> 15);
}

// 8-bit tables feeding a 16-bit image: the output keeps the 16-bit steps
// of the interpolation instead of 8-bit steps times 257.
TEST(CircuitKernels, SixteenBitInputWithEightBitTablesKeepsSixteenBitOutput) {
  for (int hasGrid = 0; hasGrid <= 1; ++hasGrid) {
    RefCircuit r;
    r.nIn = r.nOut = 3, r.hasGrid = hasGrid, r.inDepth = 2, r.outDepth = 2;
    for (int k = 0; k < 4; ++k) r.outHigh[k] = 65535;
    if (hasGrid) {
      for (int c = 0; c < 3; ++c) r.samples[c] = {0, 255};
      r.data.resize(8 * 3);
      for (int e = 0; e < 8; ++e)
        for (int k = 0; k < 3; ++k) r.data[size_t(e) * 3 + k] = ((e >> k) & 1) ? 255 : 0;
    } else {
      r.data.resize(3 * 256);
      for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v) r.data[size_t(k) * 256 + v] = uint32_t(v);
    }
    ColorCircuit* raw = nullptr;
    ASSERT_EQ(BuildCircuit(r, 1, 1, &raw), 0);
    CircuitPtr cc(raw);
    std::vector<uint16_t> in(3 * 1024), out(3 * 1024);
    for (int i = 0; i < 1024; ++i)
      for (int c = 0; c < 3; ++c) in[size_t(i) * 3 + c] = uint16_t(i * 64 + c * 7);
    ChannelRun ri{{in.data(), in.data() + 1, in.data() + 2, nullptr}, 1024, 3};
    ChannelRun ro{{out.data(), out.data() + 1, out.data() + 2, nullptr}, 1024, 3};
    ASSERT_EQ(CCEvaluate(cc.get(), 1024, &ri, &ro), 0);
    int notMultipleOf257 = 0;
    for (int i = 0; i < 1024 * 3; ++i) {
      uint32_t px[3] = {in[size_t(i / 3) * 3], in[size_t(i / 3) * 3 + 1], in[size_t(i / 3) * 3 + 2]}, want[3];
      RefEvaluate(r, px, want);
      ASSERT_EQ(out[size_t(i)], want[i % 3]);
      notMultipleOf257 += out[size_t(i)] % 257 != 0;
    }
    if (hasGrid)
      EXPECT_GT(notMultipleOf257, 1000);  // interpolated between 8-bit nodes
    else
      EXPECT_EQ(notMultipleOf257, 0);  // curve values widened exactly
  }
}

TEST(CircuitKernels, RefusesMissingCircuitsChannelsAndShortRuns) {
  std::mt19937 rng(5);
  RefCircuit r = RandomCircuit(rng, 3, 3, 1, 1, 1, 1, false);
  ColorCircuit* raw = nullptr;
  ASSERT_EQ(BuildCircuit(r, 1, 1, &raw), 0);
  CircuitPtr cc(raw);
  uint8_t buf[12] = {};
  ChannelRun ok{{buf, buf + 1, buf + 2, nullptr}, 4, 3};
  ChannelRun missing{{buf, nullptr, buf + 2, nullptr}, 4, 3};
  ChannelRun shortRun{{buf, buf + 1, buf + 2, nullptr}, 2, 3};
  EXPECT_EQ(CCEvaluate(nullptr, 4, &ok, &ok), -1);
  EXPECT_EQ(CCEvaluate(cc.get(), 4, &missing, &ok), -1);
  EXPECT_EQ(CCEvaluate(cc.get(), 4, &ok, &missing), -1);
  EXPECT_EQ(CCEvaluate(cc.get(), 4, &shortRun, &ok), -1);
  EXPECT_EQ(CCEvaluate(cc.get(), 4, &ok, &ok), 0);
  // An unfinished circuit is never evaluated.
  ColorCircuit* partial = nullptr;
  ASSERT_EQ(CCInit(&partial, 3, 3, 1, 1, 1, 2, 1), 0);
  CircuitPtr p(partial);
  EXPECT_EQ(CCEvaluate(partial, 4, &ok, &ok), -1);
}

}  // namespace
