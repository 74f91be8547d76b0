// Construction of circuits: shape checks of CCInit, sample lists, early
// kinds, ranges and depths, and what CCValidate accepts.
#include <gtest/gtest.h>

#include "tests/filter/colour/circuit/circuit_reference.h"

namespace {

// want is CCInit's expected return: 0, -1 (kErrParam) for a bad argument, or -9 (kErrUnsupported)
// for a combination the kind lacks.
struct InitCase {
  int nIn, nOut, inSpace, outSpace, hasGrid, kind, precision, want;
};

TEST(CircuitInit, ChecksShapeKindAndPrecision) {
  const InitCase cases[] = {
      {3, 3, 1, 1, 1, 2, 1, 0},    {3, 3, 1, 1, 0, 2, 2, 0},   {4, 4, 4, 4, 1, 2, 2, 0},
      {1, 3, 5, 1, 1, 2, 1, 0},    {3, 3, 7, 8, 1, 1, 1, 0},   {3, 4, 1, 4, 1, 0, 1, 0},
      {3, 4, 1, 4, 0, 2, 1, -1},   // curves need equal sides
      {3, 3, 1, 7, 0, 2, 1, -1},   // ... and equal spaces
      {3, 3, 4, 1, 1, 2, 1, -1},   // code 4 has four channels
      {1, 1, 5, 5, 2, 2, 1, -1},   // hasGrid 0 or 1
      {3, 3, 1, 1, 1, 3, 1, -1},   // kind 0..2
      {3, 3, 1, 1, 1, 2, 3, -1},   // precision 1 or 2
      {3, 3, 1, 1, 1, 1, 2, -1},   // early kinds are 8-bit
      {3, 3, 7, 1, 1, 0, 1, -9},   // kind 0 has no lightness spaces
      {3, 3, 1, 1, 0, 0, 1, -9},   // ... and no curves
      {1, 3, 5, 1, 1, 1, 1, -9},   // kind 1 has no single-channel space
      {3, 3, 2, 2, 1, 2, 1, -1},   // unknown code
  };
  for (const InitCase& c : cases) {
    ColorCircuit* cc = nullptr;
    EXPECT_EQ(CCInit(&cc, c.nIn, c.nOut, c.inSpace, c.outSpace, c.hasGrid, c.kind, c.precision), c.want)
        << c.nIn << " " << c.nOut << " " << c.inSpace << " " << c.outSpace << " " << c.hasGrid << " " << c.kind
        << " " << c.precision;
    // A circuit comes back exactly when CCInit returns 0.
    EXPECT_EQ(cc != nullptr, c.want == 0);
    CCFree(cc);
  }
}

// The rounding is half of 2 to the shift: 16384 is 2^14 for a shift of 15, and 4194304 is 2^22 for
// a shift of 23.
TEST(CircuitInit, StartsWithDefaultsForEachPrecision) {
  for (int precision = 1; precision <= 2; ++precision) {
    ColorCircuit* raw = nullptr;
    ASSERT_EQ(CCInit(&raw, 3, 3, 1, 1, 1, 2, precision), 0);
    CircuitPtr cc(raw);
    CCInfo info;
    ASSERT_EQ(CCGetInfo(raw, &info), 0);
    EXPECT_EQ(info.inDepth, 1);
    EXPECT_EQ(info.outDepth, 1);
    EXPECT_EQ(info.shift, precision == 1 ? 15 : 23);
    EXPECT_EQ(info.rounding, precision == 1 ? 16384 : 4194304);
    EXPECT_EQ(info.gridSize[0], 1);
    EXPECT_EQ(info.complete, 0);
    // A fresh circuit has grid size 1 and is not complete, so it does not validate yet.
    EXPECT_EQ(CCValidate(raw), -1);
  }
}

TEST(CircuitSamples, ChecksTheListAndKeepsOneCellForTwoSamples) {
  ColorCircuit* raw = nullptr;
  ASSERT_EQ(CCInit(&raw, 3, 3, 1, 1, 1, 2, 1), 0);
  CircuitPtr cc(raw);
  const uint16_t repeated[] = {0, 128, 128, 255};
  const uint16_t notFull[] = {0, 100, 254};
  const uint16_t notZero[] = {1, 100, 255};
  const uint16_t falling[] = {0, 200, 100, 255};
  // Refused in turn: 128 twice (not strictly rising), not ending at 255, not starting at 0,
  // falling, one sample, 257 samples, no list, and channel 3 of a three-channel circuit.
  EXPECT_EQ(CCSetChanSamples(raw, 0, 4, repeated), -1);
  EXPECT_EQ(CCSetChanSamples(raw, 0, 3, notFull), -1);
  EXPECT_EQ(CCSetChanSamples(raw, 0, 3, notZero), -1);
  EXPECT_EQ(CCSetChanSamples(raw, 0, 4, falling), -1);
  EXPECT_EQ(CCSetChanSamples(raw, 0, 1, notZero), -1);
  EXPECT_EQ(CCSetChanSamples(raw, 0, 257, repeated), -1);
  EXPECT_EQ(CCSetChanSamples(raw, 0, 2, nullptr), -1);
  EXPECT_EQ(CCSetChanSamples(raw, 3, 2, repeated), -1);  // no channel 3

  // 0, 255 on every channel: one cell, the corners of the cube.
  const uint16_t two[] = {0, 255};
  for (int c = 0; c < 3; ++c) ASSERT_EQ(CCSetChanSamples(raw, c, 2, two), 0);
  const uint16_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
  // Two samples per channel give 2^3 = 8 corners, entries 0 to 7; entry 7 is the all-high corner,
  // so only it is white.
  for (long e = 0; e < 8; ++e) ASSERT_EQ(CCSetDataTableValue(raw, e, e == 7 ? white : black), 0);
  EXPECT_EQ(CCValidate(raw), 0);
  // Entry 8 lies past the eight corners.
  EXPECT_EQ(CCSetDataTableValue(raw, 8, black), -1);
  const uint16_t three[] = {0, 100, 255};
  EXPECT_EQ(CCSetChanSamples(raw, 1, 3, three), -1);  // the table's size is fixed now
}

TEST(CircuitSamples, EarlyKindsGenerateEvenSamplesOfOneSize) {
  ColorCircuit* raw = nullptr;
  ASSERT_EQ(CCInit(&raw, 3, 3, 1, 1, 1, 1, 1), 0);
  CircuitPtr cc(raw);
  // For an early kind a null list asks the circuit to space the samples itself, in one of the
  // sizes 2, 3, 5, 9 or 17 only.
  EXPECT_EQ(CCSetChanSamples(raw, 0, 4, nullptr), -9);  // not 2, 3, 5, 9, 17
  ASSERT_EQ(CCSetChanSamples(raw, 0, 9, nullptr), 0);
  // Every channel must use the size chosen first: 17 after 9 is refused.
  EXPECT_EQ(CCSetChanSamples(raw, 1, 17, nullptr), -9);
  ASSERT_EQ(CCSetChanSamples(raw, 1, 9, nullptr), 0);
  uint16_t s[256];
  int n = 0;
  ASSERT_EQ(CCGetChanSamples(raw, 0, s, &n), 0);
  const uint16_t want[] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
  ASSERT_EQ(n, 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s[i], want[i]);
}

TEST(CircuitDepths, PathChoosesShiftAndRoundingAndResetsRanges) {
  // Each row holds the value passed to RandomCircuit, the output path depth, and the shift and
  // rounding expected afterwards.
  const int table[4][4] = {{1, 1, 15, 16384}, {1, 2, 7, 127}, {2, 1, 23, 0}, {2, 2, 15, 16384}};
  std::mt19937 rng(9);
  for (const auto& row : table) {
    RefCircuit r = RandomCircuit(rng, 3, 3, 1, row[0], 1, 1, false);
    ColorCircuit* raw = nullptr;
    ASSERT_EQ(BuildCircuit(r, 1, 1, &raw), 0);
    CircuitPtr cc(raw);
    ASSERT_EQ(CCSetPhysicalDataPath(raw, kCCSideOut, row[1]), 0);
    CCInfo info;
    CCGetInfo(raw, &info);
    EXPECT_EQ(info.shift, row[2]);
    EXPECT_EQ(info.rounding, row[3]);
    // The ranges are reset with the path, so the circuit still validates.
    EXPECT_EQ(CCValidate(raw), 0);
  }
  ColorCircuit* raw = nullptr;
  ASSERT_EQ(CCInit(&raw, 3, 3, 1, 1, 1, 2, 1), 0);
  CircuitPtr cc(raw);
  EXPECT_EQ(CCSetPhysicalDataPath(raw, kCCSideIn, 3), -1);
  EXPECT_EQ(CCSetPhysicalDataPath(raw, 2, 1), -1);
  EXPECT_EQ(CCSetChanRange(raw, kCCSideOut, 0, 10, 10), -1);  // low and high must differ
  EXPECT_EQ(CCSetChanRange(raw, kCCSideOut, 3, 0, 255), -1);
  // 70000 lies beyond the 16-bit range (65535).
  EXPECT_EQ(CCSetChanRange(raw, kCCSideIn, 0, 0, 70000), -1);
}

TEST(CircuitHandle, FollowsDepthChanges) {
  std::mt19937 rng(2);
  RefCircuit r = RandomCircuit(rng, 3, 3, 1, 2, 1, 1, false);
  ColorCircuit* raw = nullptr;
  ASSERT_EQ(BuildCircuit(r, 1, 1, &raw), 0);
  CCHandle* h = nullptr;
  ASSERT_EQ(CCHandleWrap(raw, &h), 0);
  EXPECT_EQ(h->precision, 2);
  EXPECT_EQ(h->inDepth, 1);
  // Both sides go to 16 bits before the evaluation below.
  ASSERT_EQ(CCHandleSetDepth(h, kCCSideIn, 2), 0);
  ASSERT_EQ(CCHandleSetDepth(h, kCCSideOut, 2), 0);
  EXPECT_EQ(h->inDepth, 2);
  EXPECT_EQ(h->outDepth, 2);
  uint16_t in[3] = {65535, 0, 40000}, out[3];
  ChannelRun ri{{in, in + 1, in + 2, nullptr}, 1, 3}, ro{{out, out + 1, out + 2, nullptr}, 1, 3};
  ASSERT_EQ(CCHandleEvaluate(h, 1, &ri, &ro), 0);
  r.inDepth = r.outDepth = 2;
  // The reference is given the same depths and a 16-bit output ceiling, so its results compare
  // value for value.
  for (int k = 0; k < 3; ++k) r.outHigh[k] = 65535;
  uint32_t px[3] = {65535, 0, 40000}, want[3];
  RefEvaluate(r, px, want);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], want[k]);
  CCHandleFree(h);
}

}  // namespace
