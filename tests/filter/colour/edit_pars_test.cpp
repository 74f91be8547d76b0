// Edit record: resets by group, the flat form's layout, and the checks and
// group resets of loading it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "filter/colour/colour.h"
#include "test_log.h"

namespace {

// A quiet NaN fails every ordered comparison, so each NaN case below checks that a range test
// rejects it rather than treating it as "not out of range".
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Flat indices of a few fields.
constexpr int kIdxBins = 1, kIdxBlack = 81, kIdxGray = 82, kIdxWhite = 83, kIdxSaturation = 88;
// The hue block begins after linear (slot 0), twenty balance bins of four values (slots 1 to 80)
// and eight scalars (81 to 88). Each of the six entries takes 85 slots: five scalars plus twenty
// bins of four. Gamma therefore lands at 89 + 6 × 85 = 599.
constexpr int kIdxHue = 89, kHueStride = 85, kIdxGamma = 599, kIdxPrimaries = 603;
// Primaries follow gamma and its three white values (603 = 599 + 4). Then come the three balance
// targets after six primaries (609), three tone values (612) and the sharpen/noise block (615).
constexpr int kIdxTarget = 609, kIdxTone = 612, kIdxSharpen = 615;

class EditParsTest : public testing::Test {
 protected:
  // Every test starts from a flat array holding the stored defaults and then overwrites single
  // slots, so the slots a test writes are its only departures from the defaults.
  void SetUp() override {
    ASSERT_EQ(EditParsInit(&reference, nullptr), 0);
    flat.assign(kFlatCount, 0.0f);
    ASSERT_EQ(EditParsStoreFlat(&reference, flat.data(), kFlatCount), 0);
  }
  int Load(int count = kFlatCount) {
    // Filling with 0xA5 bytes makes any field the loader fails to write stand out, instead of
    // passing by matching a zero default.
    std::memset(&loaded, 0xA5, sizeof loaded);
    return EditParsLoadFlat(&loaded, flat.data(), count);
  }
  EditPars reference;
  EditPars loaded;
  std::vector<float> flat;
  // Constructed with the fixture, before SetUp runs, so the log is cleared and hooked for the
  // whole test and unhooked when the fixture is destroyed.
  LogCapture log;
};

TEST_F(EditParsTest, DefaultsAfterInit) {
  const EditPars& p = reference;
  EXPECT_EQ(p.linear, 0);
  EXPECT_FLOAT_EQ(p.grayPoint, 0.5f);
  EXPECT_FLOAT_EQ(p.whitePoint, 1.0f);
  for (int i = 0; i < kHueEntries; ++i) {
    // Six handles spaced 60 degrees apart starting at 0, with ids 6 to 11.
    EXPECT_FLOAT_EQ(p.hue[i].baseHue, 60.0f * i);
    EXPECT_EQ(p.hue[i].hueId, 6 + i);
  }
  EXPECT_EQ(p.balanceTablesValid, 1);
  // 51 / 255 = 0.2, so a freshly built balance table is the identity ramp.
  EXPECT_FLOAT_EQ(p.balanceTable[1][51], 0.2f);
  EXPECT_FLOAT_EQ(p.gammaTable[255], 1.0f);
  // The gamma table encodes k / 255 with exponent 1 / 2.2, the default working-space gamma.
  EXPECT_NEAR(p.gammaTable[51], std::pow(0.2f, 1.0f / 2.2f), 1e-6);
  EXPECT_EQ(p.sharpenNoise.sharpenAmount, 6);
  EXPECT_EQ(p.sharpenNoise.sharpenKeyChannel, -1);
  EXPECT_EQ(p.sharpenNoise.noiseRadius[1], 8);
  EXPECT_EQ(p.sharpenNoise.noiseRadius[2], 4);
  EXPECT_EQ(p.sharpenNoise.noiseLevel[2], 16);
  EXPECT_EQ(p.sharpenNoise.noiseShape, 4);
  EXPECT_EQ(ResetPars(nullptr, kGroupAll), -1);
}

TEST_F(EditParsTest, ResetTouchesOnlySelectedGroups) {
  EditPars p = reference;
  p.blackPoint = 0.2f;
  p.saturation = 0.9f;
  p.hue[2].hueShift = 30.0f;
  p.hue[2].hueId = 99;
  p.hue[3].brightness = 0.8f;
  p.toneRGB[0] = 0.7f;
  p.sharpenNoise.sharpenAmount = 12;
  // Shifting the first hue bit left by two selects entry 2 alone, as the untouched hue[3] below
  // confirms.
  ASSERT_EQ(ResetPars(&p, kGroupBlack | (kGroupHueFirst << 2)), 0);
  EXPECT_FLOAT_EQ(p.blackPoint, 0.0f);
  EXPECT_FLOAT_EQ(p.saturation, 0.9f);
  EXPECT_FLOAT_EQ(p.hue[2].hueShift, 0.0f);
  EXPECT_EQ(p.hue[2].hueId, 99) << "ids are only renumbered when all six entries reset";
  EXPECT_FLOAT_EQ(p.hue[3].brightness, 0.8f);
  EXPECT_FLOAT_EQ(p.toneRGB[0], 0.7f);
  ASSERT_EQ(ResetPars(&p, kGroupAll), 0);
  // A full reset renumbers ids as 6 + index, so entry 2 gets 8.
  EXPECT_EQ(p.hue[2].hueId, 8);
  EXPECT_FLOAT_EQ(p.toneRGB[0], 0.5f);
  EXPECT_EQ(p.sharpenNoise.sharpenAmount, 12) << "the sharpen/noise block has its own defaults";
}

TEST_F(EditParsTest, FlatLayoutGolden) {
  EditPars p = reference;
  p.linear = 1;
  p.balBin[1] = LumaBin{{0.1f, 0.2f, 0.3f}, 4};
  p.blackPoint = -0.25f;
  p.saturation = 0.75f;
  p.hue[1].baseHue = 61.0f;
  p.hue[1].hueBin[0].count = 3;
  p.refRGB.gamma = 1.8f;
  p.balanceTarget[1] = 45.0f;
  p.toneRGB[2] = 0.4f;
  p.sharpenNoise.sharpenOn = 1;
  p.sharpenNoise.noiseShape = 3;
  ASSERT_EQ(EditParsStoreFlat(&p, flat.data(), kFlatCount), 0);
  // Integer fields are stored as floats, so linear 1 reads back as 1.0f.
  EXPECT_EQ(flat[0], 1.0f);
  // Bin b occupies kIdxBins + 4b to kIdxBins + 4b + 3: three sums, then the count. Slot 5 is bin
  // 1's first sum and slot 8 its count of 4.
  EXPECT_EQ(flat[kIdxBins + 4], 0.1f);
  EXPECT_EQ(flat[kIdxBins + 7], 4.0f);
  EXPECT_EQ(flat[kIdxBlack], -0.25f);
  EXPECT_EQ(flat[kIdxSaturation], 0.75f);
  EXPECT_EQ(flat[kIdxHue], 0.0f);
  // Within a hue entry, offset 0 is baseHue and offset 4 the id. Bins start at offset 5, so offset
  // 8 is the count of bin 0.
  EXPECT_EQ(flat[kIdxHue + 4], 6.0f);
  EXPECT_EQ(flat[kIdxHue + kHueStride], 61.0f);
  EXPECT_EQ(flat[kIdxHue + kHueStride + 4], 7.0f);
  EXPECT_EQ(flat[kIdxHue + kHueStride + 8], 3.0f);
  EXPECT_EQ(flat[kIdxGamma], 1.8f);
  EXPECT_EQ(flat[kIdxPrimaries], 0.64f);
  EXPECT_EQ(flat[kIdxPrimaries + 5], 0.06f);
  EXPECT_EQ(flat[kIdxTarget + 1], 45.0f);
  EXPECT_EQ(flat[kIdxTone + 2], 0.4f);
  EXPECT_EQ(flat[kIdxSharpen], 1.0f);
  // Sharpen slots 1, 2 and 6 carry defaults checked in DefaultsAfterInit: amount 6, key channel -1
  // and noise radius 8.
  EXPECT_EQ(flat[kIdxSharpen + 1], 6.0f);
  EXPECT_EQ(flat[kIdxSharpen + 2], -1.0f);
  EXPECT_EQ(flat[kIdxSharpen + 6], 8.0f);
  EXPECT_EQ(flat[628], 3.0f);
  // Storing needs room for the full form, so a 609-slot buffer is refused with -1.
  EXPECT_EQ(EditParsStoreFlat(&p, flat.data(), 609), -1);

  // And back: the stored fields return, derived members restart.
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(loaded.linear, 1);
  EXPECT_EQ(loaded.balBin[1].count, 4);
  EXPECT_EQ(loaded.hue[1].hueBin[0].count, 3);
  // hueId comes back from its own slot, 7 for entry 1.
  EXPECT_EQ(loaded.hue[1].hueId, 7);
  EXPECT_EQ(loaded.refRGB.gamma, 1.8f);
  EXPECT_EQ(loaded.balanceTarget[1], 45.0f);
  EXPECT_EQ(loaded.sharpenNoise.noiseShape, 3);
  // The balance tables are not part of the flat form, so loading marks them stale.
  EXPECT_EQ(loaded.balanceTablesValid, 0);
}

TEST_F(EditParsTest, OldFormKeepsDefaultsOfNewerFields) {
  // These slots lie beyond the old form's length, so the values written here must not be read.
  flat[kIdxTarget] = 50.0f;
  flat[kIdxTone] = 0.9f;
  flat[kIdxSharpen + 1] = 20.0f;
  ASSERT_EQ(Load(kFlatCountOld), 0);
  EXPECT_EQ(loaded.balanceTarget[0], 0.0f);
  EXPECT_EQ(loaded.toneRGB[0], 0.5f);
  EXPECT_EQ(loaded.sharpenNoise.sharpenAmount, 6);
  // Only the old and full lengths load; lengths next to either, zero and negative counts all give
  // -8.
  for (int bad : {0, 608, 610, 628, 630, -1}) EXPECT_EQ(Load(bad), -8) << bad;
}

TEST_F(EditParsTest, WorkingSpaceFaultResetsEverything) {
  struct Case {
    int index;
    float value;
    int expected;
  };
  // Gamma is accepted from 0.5 to 5 inclusive. Gamma + 1 is the first white value and gamma + 3
  // the third. Primaries are checked for sign and NaN, and against the stricter limits noted
  // below.
  const Case cases[] = {
      {kIdxGamma, 0.49f, -9}, {kIdxGamma, 0.5f, 0},    {kIdxGamma, 5.0f, 0},
      {kIdxGamma, 5.01f, -9}, {kIdxGamma, kNaN, -9},   {kIdxGamma + 1, 0.09f, -9},
      {kIdxGamma + 3, 2.0f, 0}, {kIdxPrimaries + 2, -0.01f, -9}, {kIdxPrimaries + 4, kNaN, -9},
      // Stricter than a sign check: outside the diagram, or no matrix.
      {kIdxPrimaries + 3, 0.85f, -9}, {kIdxPrimaries + 1, 0.0f, -9},
  };
  for (const Case& c : cases) {
    // Calling SetUp again rebuilds reference and flat for each case. The log is not cleared, so
    // only its last line is checked.
    SetUp();
    // A valid non-default black point shows whether the rest of the record survived the
    // working-space check.
    flat[kIdxBlack] = 0.3f;
    flat[c.index] = c.value;
    EXPECT_EQ(Load(), c.expected) << c.index << " " << c.value;
    if (c.expected != 0) {
      EXPECT_EQ(loaded.blackPoint, 0.0f) << "whole record back at defaults";
      EXPECT_EQ(loaded.refRGB.gamma, 2.2f) << "and a usable working space";
      EXPECT_EQ(WorkingSpaceValidate(&loaded.refRGB), 0);
      ASSERT_FALSE(log.lines().empty());
      // rfind from position 0 can only match at the start, so this is a prefix test on the last
      // logged line.
      EXPECT_EQ(log.lines().back().rfind("refRGB 无效：", 0), 0u);
    } else {
      EXPECT_FLOAT_EQ(loaded.blackPoint, 0.3f);
    }
  }
}

TEST_F(EditParsTest, PrimariesRoundToFourDecimals) {
  // 0.64001 rounds to 0.64 and 0.33005 to 0.3301 at four decimals, so the loaded values compare
  // exactly.
  flat[kIdxPrimaries] = 0.64001f;
  flat[kIdxPrimaries + 1] = 0.33005f;
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(loaded.refRGB.primaries[0], 0.64f);
  EXPECT_EQ(loaded.refRGB.primaries[1], 0.3301f);
  // A negative value rounds to -0.1235 at the same four decimals.
  EXPECT_EQ(RoundPrimary(-0.12345f), -0.1235f);
}

TEST_F(EditParsTest, EachFaultResetsOnlyItsGroup) {
  // Colour balance: a negative count in bin 7; plus saturation 1.2.
  flat[kIdxBins + 7 * 4 + 3] = -1.0f;
  flat[kIdxBins + 2 * 4 + 3] = 5.0f;  // a good bin, lost with its group
  // Saturation above 1 faults a group of its own, which is reset to 0.5 on its own.
  flat[kIdxSaturation] = 1.2f;
  // Black -0.3 and white 1.7 are inside their ranges, so they survive next to the faulty groups.
  flat[kIdxBlack] = -0.3f;
  flat[kIdxWhite] = 1.7f;
  flat[kIdxHue + 1] = 25.0f;
  // Any group reset makes the load return -9, while the rest of the record is kept.
  ASSERT_EQ(Load(), -9);
  EXPECT_EQ(loaded.balBin[2].count, 0);
  EXPECT_EQ(loaded.balBin[7].count, 0);
  // Resetting the balance group leaves its tables valid, unlike a clean load, which leaves them
  // stale.
  EXPECT_EQ(loaded.balanceTablesValid, 1);
  EXPECT_EQ(loaded.saturation, 0.5f);
  EXPECT_FLOAT_EQ(loaded.blackPoint, -0.3f);
  EXPECT_FLOAT_EQ(loaded.whitePoint, 1.7f);
  EXPECT_FLOAT_EQ(loaded.hue[0].hueShift, 25.0f);
  ASSERT_EQ(log.lines().size(), 2u);
  // One line per faulty group, in layout order with bins before saturation; a bin line prints the
  // count first, then the three sums.
  EXPECT_EQ(log.lines()[0], "editPars balBin[7] pref invalid: -1 0.000000 0.000000 0.000000");
  EXPECT_EQ(log.lines()[1], "editPars saturation pref invalid: 1.200000");
}

TEST_F(EditParsTest, ScalarRangesAndNaN) {
  struct Case {
    int index;
    float value;
    bool ok;
  };
  // Black accepts -1 to 1, grey rejects anything below 0, and white accepts up to 2. Slots 84 and
  // 85 are two of the five scalars after white.
  const Case cases[] = {
      {kIdxBlack, -1.0f, true},   {kIdxBlack, 1.01f, false}, {kIdxGray, 0.0f, true},
      {kIdxGray, -0.01f, false},  {kIdxWhite, 2.0f, true},   {kIdxWhite, 2.01f, false},
      {kIdxBlack + 3, 1.0f, true}, {kIdxBlack + 4, kNaN, false}, {kIdxSaturation, kNaN, false},
  };
  for (const Case& c : cases) {
    SetUp();
    flat[c.index] = c.value;
    EXPECT_EQ(Load(), c.ok ? 0 : -9) << c.index << " " << c.value;
  }
}

TEST_F(EditParsTest, HueFaultResetsAllSixEntries) {
  struct Case {
    int offset;  // within entry 3
    float value;
  };
  // Offsets 0 to 3 are the entry's leading scalars, with base hue limited to 0 to 360. Offset 5 +
  // 4 × 4 is the first sum of bin 4, and + 3 its count.
  const Case cases[] = {{0, 400.0f}, {0, kNaN}, {2, 1.5f}, {3, -0.1f}, {1, kNaN}, {5 + 4 * 4 + 3, -2.0f},
                        {5 + 4 * 4, kNaN}};
  for (const Case& c : cases) {
    SetUp();
    flat[kIdxHue + 1] = 40.0f;                   // entry 0 shift, lost with the group
    flat[kIdxHue + 3 * kHueStride + c.offset] = c.value;
    flat[kIdxBlack] = 0.2f;
    // A fault in any one entry resets all six. Entry 0's shift and entry 3's base hue (3 × 60 =
    // 180) return to defaults, while black stays.
    EXPECT_EQ(Load(), -9) << c.offset;
    EXPECT_EQ(loaded.hue[0].hueShift, 0.0f);
    EXPECT_EQ(loaded.hue[3].baseHue, 180.0f);
    EXPECT_FLOAT_EQ(loaded.blackPoint, 0.2f);
  }
  SetUp();
  // 360 itself lies within the base-hue range.
  flat[kIdxHue + 3 * kHueStride] = 360.0f;
  EXPECT_EQ(Load(), 0);
}

TEST_F(EditParsTest, GuardsAgainstValuesTheEngineWouldRefuse) {
  flat[kIdxTarget] = 150.0f;  // chroma coefficient above 100
  flat[kIdxTone] = 1.5f;
  // A sharpen amount of 1000 is out of range, so that block falls back to its default amount of 6.
  flat[kIdxSharpen + 1] = 1000.0f;
  flat[kIdxBlack] = 0.1f;
  ASSERT_EQ(Load(), -9);
  EXPECT_EQ(loaded.balanceTarget[0], 0.0f);
  EXPECT_EQ(loaded.toneRGB[0], 0.5f);
  EXPECT_EQ(loaded.sharpenNoise.sharpenAmount, 6);
  EXPECT_FLOAT_EQ(loaded.blackPoint, 0.1f);
  // After the group resets, the loaded record passes EditParsValidate.
  EXPECT_EQ(EditParsValidate(&loaded), 0);
}

TEST_F(EditParsTest, HugeAndNaNCountsNeverOverflow) {
  // Bin 0's count slot (1 + 3) gets a value far beyond any int, and bin 2's count slot (1 + 8 + 3)
  // gets NaN.
  flat[kIdxBins + 3] = 1e30f;
  flat[kIdxBins + 4 * 2 + 3] = kNaN;
  EXPECT_EQ(Load(), -9);
  // Both faults reset the balance group, leaving bin 0's count at 0 and the record valid.
  EXPECT_EQ(loaded.balBin[0].count, 0);
  EXPECT_EQ(EditParsValidate(&loaded), 0);
}

}  // namespace
