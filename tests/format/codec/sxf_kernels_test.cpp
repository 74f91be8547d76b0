// The inverse transform and colour loops exist once per instruction set; the
// set the processor level picks is what the whole-file tests see. Here every
// set must give the same samples as plain 64-bit arithmetic and as the scalar
// set, kernel by kernel, also for the values a damaged file gives (near
// +-2^31, where sums wrap), and must not write past the row; and the
// process-wide level must choose the set.
#include "format/codec/sxf_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/codec/sxf_transform.h"
#include "platform/sys/cpu_level.h"
#include "tests/support/kernel_families.h"

namespace {

uint32_t Next(uint32_t& seed) {
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return seed;
}

// Mixes photograph-sized values, values just inside and outside +-2^28 (where
// the vector colour loops hand over to 64-bit arithmetic) and the 32-bit ends.
int32_t Hostile(uint32_t& seed) {
  const uint32_t r = Next(seed);
  switch (r % 6) {
    case 0:
      return static_cast<int32_t>(r >> 20) - 2048;
    case 1:
      return static_cast<int32_t>((1u << 28) - 1 - (r >> 28));
    case 2:
      return -static_cast<int32_t>(1u << 28) + static_cast<int32_t>(r >> 28);
    case 3:
      return static_cast<int32_t>(0x7FFFFFFFu - (r >> 26));
    case 4:
      return static_cast<int32_t>(0x80000000u + (r >> 26));
    default:
      return static_cast<int32_t>(r);
  }
}

// The processor levels whose kernel sets differ.
struct KernelSet {
  const char* name;
  int level;
};
const KernelSet kSets[] = {{"scalar", kCpuScalar}, {"avx2", kCpuAvx2}};

// A set the processor (or a VALLO_SIMD cap) lacks is left out, and fails
// the test where the environment requires its level.
bool Runs(const KernelSet& set) {
  if (CpuLevelSupported() >= set.level) return true;
  if (kernelfamilies::RequiredLevel() >= set.level)
    ADD_FAILURE() << "the SXF " << set.name << " kernels are required here by " << kernelfamilies::RequiredBy()
                  << " but only " << kernelfamilies::LevelName(CpuLevelSupported()) << " is offered";
  return false;
}

uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

TEST(SxfKernels, RgbColourRowsMatch64BitArithmeticAndStayInTheRow) {
  const int32_t widths[] = {1, 2, 7, 8, 9, 10, 11, 16, 17, 23, 64, 601};
  for (const KernelSet& set : kSets) {
    if (!Runs(set)) continue;
    ScopedCpuLevel level(set.level);
    for (int32_t width : widths) {
      for (int mix = 0; mix < 3; ++mix) {
        SCOPED_TRACE(testing::Message() << set.name << " width " << width << " mix " << mix);
        uint32_t seed = 0x9E3779B9u + static_cast<uint32_t>(width * 3 + mix);
        std::vector<int32_t> planes[3];
        for (auto& plane : planes) {
          plane.resize(width);
          for (int32_t& v : plane) {
            // mix 0: photograph values only; 1: one hostile value late in the
            // row; 2: hostile everywhere.
            v = mix == 2 ? Hostile(seed) : static_cast<int32_t>(Next(seed) >> 21) - 1024;
          }
        }
        if (mix == 1) planes[Next(seed) % 3][width - 1 - (width / 3)] = static_cast<int32_t>(0x80000001u);
        const int32_t* in[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        std::vector<uint8_t> out(3 * static_cast<size_t>(width) + 32, 0xA5);
        sxf::ColourInverseRow(2, in, width, 0, out.data(), 3);
        for (int32_t x = 0; x < width; ++x) {
          const int64_t c0 = in[0][x], c1 = in[1][x], c2 = in[2][x];
          const int64_t b = (c0 >> 2) - c1, r = (c0 >> 2) - c2, g = (c0 - r - b) >> 1;
          const uint8_t want[3] = {ClampByte(r + 128), ClampByte(g + 128), ClampByte(b + 128)};
          ASSERT_EQ(0, std::memcmp(want, &out[3 * static_cast<size_t>(x)], 3)) << "pixel " << x;
        }
        for (size_t i = 3 * static_cast<size_t>(width); i < out.size(); ++i)
          ASSERT_EQ(0xA5, out[i]) << "byte " << i;
      }
    }
  }
}

// Textbook two-pass inverse lifting in 32-bit wrapping arithmetic.
void ReferenceLiftInverse(std::vector<int32_t>& x, ptrdiff_t st, int32_t n) {
  const auto at = [&](int32_t i) -> int32_t& { return x[static_cast<size_t>(i * st)]; };
  const auto shifted = [](uint32_t v, int shift) { return static_cast<int32_t>(v) >> shift; };
  const int32_t half = n / 2;
  at(0) = static_cast<int32_t>(static_cast<uint32_t>(at(0)) - shifted(static_cast<uint32_t>(at(1)) + 1u, 1));
  for (int32_t k = 1; k < half; ++k) {
    const uint32_t sum = static_cast<uint32_t>(at(2 * k - 1)) + static_cast<uint32_t>(at(2 * k + 1)) + 2u;
    at(2 * k) = static_cast<int32_t>(static_cast<uint32_t>(at(2 * k)) - shifted(sum, 2));
  }
  for (int32_t k = 0; k < half - 1; ++k) {
    const uint32_t sum = static_cast<uint32_t>(at(2 * k)) + static_cast<uint32_t>(at(2 * k + 2)) + 1u;
    at(2 * k + 1) = static_cast<int32_t>(static_cast<uint32_t>(at(2 * k + 1)) + shifted(sum, 1));
  }
  at(n - 1) = static_cast<int32_t>(static_cast<uint32_t>(at(n - 1)) + static_cast<uint32_t>(at(n - 2)));
}

// One row at each stride the decoder uses, with the row ends where the vector
// loops hand over to scalar code; the samples between and after the strided
// ones belong to other levels and must stay as they were.
TEST(SxfKernels, RowLiftingMatchesTheTextbookFormAtEveryStride) {
  const int32_t counts[] = {2, 4, 8, 10, 14, 16, 18, 20, 24, 26, 32, 34, 36, 48, 50, 64, 66, 528};
  for (const KernelSet& set : kSets) {
    if (!Runs(set)) continue;
    ScopedCpuLevel level(set.level);
    for (ptrdiff_t stride : {1, 2, 3, 4, 8}) {
      for (int32_t n : counts) {
        for (int mix = 0; mix < 2; ++mix) {
          SCOPED_TRACE(testing::Message()
                       << set.name << " stride " << stride << " n " << n << " mix " << mix);
          uint32_t seed = 0x2545F491u + static_cast<uint32_t>(n * 7 + stride * 3 + mix);
          std::vector<int32_t> row(static_cast<size_t>(n * stride + 16));
          for (int32_t& v : row) v = mix == 1 ? Hostile(seed) : static_cast<int32_t>(Next(seed) >> 20) - 2048;
          std::vector<int32_t> want = row;
          ReferenceLiftInverse(want, stride, n);
          sxf::LiftInverse(row.data(), stride, n);
          for (size_t i = 0; i < row.size(); ++i) ASSERT_EQ(want[i], row[i]) << "sample " << i;
        }
      }
    }
  }
}

// The inverse pipeline over a whole image of hostile coefficients: every set
// gives the same samples, row by row as they are emitted.
TEST(SxfKernels, InverseTransformIsTheSameWithEverySet) {
  struct Shape {
    int32_t width, height, levels, channels;
  };
  const Shape shapes[] = {{1056, 64, 5, 3}, {96, 32, 1, 1}, {48, 128, 4, 2}};
  for (const Shape& shape : shapes) {
    const size_t samples = static_cast<size_t>(shape.channels) * shape.width * shape.height;
    std::vector<int32_t> coefficients(samples);
    uint32_t seed = 12345u + static_cast<uint32_t>(shape.width);
    for (int32_t& v : coefficients) v = Hostile(seed);
    std::vector<int32_t> reference;
    for (const KernelSet& set : kSets) {
      if (!Runs(set)) continue;
      ScopedCpuLevel level(set.level);
      SCOPED_TRACE(testing::Message() << set.name << " width " << shape.width);
      std::vector<int32_t> image = coefficients;
      std::vector<int32_t> state(sxf::PipelineStateSamples(shape.levels, shape.width, shape.channels));
      sxf::Planes planes{{image.data(), image.data()}, shape.height, shape.width, shape.channels};
      sxf::Pipeline p;
      sxf::PipelineInit(p, shape.levels, shape.height, shape.width, shape.channels, state.data());
      const int32_t coarseRows = shape.height >> (shape.levels - 1);
      for (int32_t gridRow = 0; gridRow < coarseRows; gridRow += 2) sxf::InversePushRow(p, planes, gridRow);
      ASSERT_EQ(shape.height, p.emitted);
      if (reference.empty()) {
        reference = image;
      } else {
        EXPECT_TRUE(image == reference);
      }
    }
  }
}

// Each vector set against the scalar one, kernel by kernel, on the same
// hostile rows: every sample and state value the kernels write must agree,
// and the samples of other levels between the strided ones must stay.
struct VectorSet {
  const char* name;
  const sxf::InverseKernels* kernels;
  int level;
};

std::vector<VectorSet> VectorSets() {
  std::vector<VectorSet> sets;
  if (sxf::Sse2Kernels() != nullptr) sets.push_back({"sse2", sxf::Sse2Kernels(), kCpuScalar});
  if (sxf::Avx2Kernels() != nullptr && Runs({"avx2", kCpuAvx2})) sets.push_back({"avx2", sxf::Avx2Kernels(), kCpuAvx2});
  return sets;
}

std::vector<int32_t> HostileRow(size_t size, uint32_t seed, bool hostile) {
  std::vector<int32_t> row(size);
  for (int32_t& v : row) v = hostile ? Hostile(seed) : static_cast<int32_t>(Next(seed) >> 20) - 2048;
  return row;
}

TEST(SxfKernels, EveryVectorKernelMatchesTheScalarOne) {
  const sxf::InverseKernels& scalar = sxf::ScalarKernels();
  const std::vector<VectorSet> sets = VectorSets();
  if (sets.empty()) GTEST_SKIP() << "no vector kernels on this processor";
  const int32_t counts[] = {2, 4, 8, 10, 16, 18, 24, 34, 48, 66, 528};
  using Columns = void (*)(int32_t*, int32_t*, int32_t*, int32_t*, int32_t, bool);
  using Lift = void (*)(int32_t*, int32_t);
  for (const VectorSet& set : sets) {
    for (int stride : {1, 2, 4}) {
      const Columns columns[2] = {stride == 1   ? scalar.columnsUnit
                                  : stride == 2 ? scalar.columnsPairs
                                                : scalar.columnsQuads,
                                  stride == 1   ? set.kernels->columnsUnit
                                  : stride == 2 ? set.kernels->columnsPairs
                                                : set.kernels->columnsQuads};
      const Lift lift[2] = {stride == 1   ? scalar.liftUnit
                            : stride == 2 ? scalar.liftPairs
                                          : scalar.liftQuads,
                            stride == 1   ? set.kernels->liftUnit
                            : stride == 2 ? set.kernels->liftPairs
                                          : set.kernels->liftQuads};
      for (int32_t n : counts) {
        for (int mix = 0; mix < 2; ++mix) {
          const size_t size = static_cast<size_t>(n) * stride + 16;
          const uint32_t seed = 0x6C8E9CF5u + static_cast<uint32_t>(n * 11 + stride * 5 + mix);
          for (int shape = 0; shape < 4; ++shape) {
            // First pair (no detail row above) or not, last pair or not.
            const bool first = shape & 1, last = shape & 2;
            SCOPED_TRACE(testing::Message() << set.name << " columns stride " << stride << " n " << n
                                            << " mix " << mix << " first " << first << " last " << last);
            std::vector<int32_t> rows[2][4];
            for (int k = 0; k < 2; ++k) {
              for (int r = 0; r < 4; ++r) rows[k][r] = HostileRow(size, seed + 97u * r, mix == 1);
              columns[k](rows[k][0].data(), rows[k][1].data(), first ? nullptr : rows[k][2].data(),
                         rows[k][3].data(), n, last);
            }
            for (int r = 0; r < 4; ++r) ASSERT_TRUE(rows[0][r] == rows[1][r]) << "row " << r;
          }
          SCOPED_TRACE(testing::Message()
                       << set.name << " lift stride " << stride << " n " << n << " mix " << mix);
          std::vector<int32_t> want = HostileRow(size, seed, mix == 1), got = want;
          lift[0](want.data(), n);
          lift[1](got.data(), n);
          for (size_t i = 0; i < size; ++i) ASSERT_EQ(want[i], got[i]) << "sample " << i;
        }
      }
    }
    for (int32_t width : {1, 8, 9, 10, 17, 33, 300}) {
      for (int mix = 0; mix < 3; ++mix) {
        SCOPED_TRACE(testing::Message() << set.name << " colour width " << width << " mix " << mix);
        uint32_t seed = 0x1B873593u + static_cast<uint32_t>(width * 3 + mix);
        std::vector<int32_t> planes[3];
        for (auto& plane : planes) plane = HostileRow(static_cast<size_t>(width), Next(seed), mix == 2);
        if (mix == 1) planes[1][static_cast<size_t>(width) / 2] = static_cast<int32_t>(0x80000001u);
        const int32_t* in[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        std::vector<uint8_t> want(3 * static_cast<size_t>(width) + 32, 0xA5), got = want;
        const int32_t doneWant = scalar.code2Bytes(in, width, want.data());
        const int32_t doneGot = set.kernels->code2Bytes(in, width, got.data());
        ASSERT_LE(doneWant, width);
        ASSERT_LE(doneGot, width);
        const size_t both = 3 * static_cast<size_t>(std::min(doneWant, doneGot));
        ASSERT_EQ(0, std::memcmp(want.data(), got.data(), both));
        for (size_t i = 3 * static_cast<size_t>(width); i < got.size(); ++i)
          ASSERT_EQ(0xA5, got[i]) << "byte " << i;
      }
    }
  }
}

// The process-wide level reaches the codec: capped at scalar, the AVX2 set
// never runs, whether the cap comes from a test's scope or from VALLO_SIMD.
TEST(SxfKernels, ProcessorLevelChoosesTheSet) {
  {
    ScopedCpuLevel scalar(kCpuScalar);
    EXPECT_NE(&sxf::ActiveKernels(), sxf::Avx2Kernels());
  }
  if (sxf::Avx2Kernels() != nullptr && CpuLevelSupported() >= kCpuAvx2) {
    ScopedCpuLevel avx2(kCpuAvx2);
    EXPECT_EQ(&sxf::ActiveKernels(), sxf::Avx2Kernels());
  }
}

// The probe runs once per process, so the cap is checked in a fresh one.
TEST(SxfKernels, EnvironmentCapReachesTheCodec) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VALLO_SIMD", "scalar", 1);
        std::exit(&sxf::ActiveKernels() != sxf::Avx2Kernels() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
