// The hue tool's panel and its colour dialogs driven headless through the
// real module and the host library: picking a hue in the preview, the
// preset buttons, the ring, the toning controls with the define-colour
// dialog, and the preset-colour dialog with its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "filter/editor/edit_state.h"
#include "host/host.h"
#include "tests/filter/editor/editor_fixture.h"

namespace {

using editor_test::Count;
using editor_test::EditorFixture;
using editor_test::PureBluePixels;
using editor_test::ReadAll;

// Left half a light orange (a skin tone), right half mid grey; square, so
// the reduced preview spans the preview item's width.
host::Image OrangeAndGrey() {
  host::Image im;
  im.width = im.height = 800;
  im.allocate();
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      const uint16_t orange[3] = {214, 150, 118}, grey[3] = {128, 128, 128};
      for (int c = 0; c < 3; ++c) im.samples[im.index(x, y, c)] = x < im.width / 2 ? orange[c] : grey[c];
    }
  return im;
}

// Steps of dialog 1000: the hue tool's tab, a click on the orange half, on the grey half.
const std::string kHueTab = R"({"mouse": 17, "at": [240, 8]})";
const std::string kPickOrange = R"({"mouse": 4, "at": [80, 240]})";
// The left part of the dialog's screenshots that holds the preview and the panel.
constexpr int kPreviewAndPanelWidth = 700;
const std::string kPickGrey = R"({"mouse": 4, "at": [400, 240]})";

class HuePanelTest : public EditorFixture {
 protected:
  HuePanelTest()
      : EditorFixture(std::string("hue_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
  }

  static void SetUpTestSuite() {
    EditorFixture::SetUpTestSuite();
    std::filesystem::create_directories(VALLO_BUILD_DIR "/screenshots");
  }

  void SetUp() override {
    EditorFixture::SetUp();
    image_ = OrangeAndGrey();
  }

  // steps: the steps of dialog 1000; others: more members of "dialogs".
  host::FilterRun Run(const std::string& steps, const std::string& others = "",
                      const std::string& extra = "") {
    std::filesystem::remove(dir_ + "/log.txt");
    WritePrefs(prefsTweak_);
    return RunDialog(image_, "[" + steps + "]", others, extra);
  }

  static std::string KeptShot(const std::string& name) {
    return "{\"screenshot\": \"" VALLO_BUILD_DIR "/screenshots/" + name + "\"}";
  }

  host::Image image_;
  void (*prefsTweak_)(PrefsRecord&) = nullptr;  // applied before every run
};

// Where two screenshots differ, for the failure message.
std::string DiffBox(const host::Image& a, const host::Image& b, int width) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  int left = a.width, right = -1, top = a.height, bottom = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < std::min(width, a.width); ++x)
      for (int c = 0; c < 3; ++c)
        if (a.samples[a.index(x, y, c)] != b.samples[b.index(x, y, c)]) {
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
          bottom = std::max(bottom, y);
        }
  return right < 0 ? "same"
                   : "differs in x " + std::to_string(left) + ".." + std::to_string(right) + ", y " +
                         std::to_string(top) + ".." + std::to_string(bottom);
}

int SamplesIn(const HueEntry& e) {
  int n = 0;
  for (const LumaBin& b : e.hueBin) n += b.count;
  return n;
}

TEST_F(HuePanelTest, PickingANearGreyPixelWarnsAndLeavesTheEntriesAlone) {
  const host::FilterRun reset = Run(R"({"click": 1})");
  ASSERT_EQ(reset.result, noErr);

  const host::FilterRun grey = Run(kHueTab + ", " + kPickGrey + R"(, {"click": 1})");
  ASSERT_EQ(grey.result, noErr);
  EXPECT_EQ(Count(Log(), "dialog 6000 ended"), 1u) << Log();
  EXPECT_EQ(grey.image.samples, reset.image.samples);
  auto prefs = ReadPrefs();
  for (const HueEntry& e : prefs->previousPars.hue) {
    EXPECT_EQ(SamplesIn(e), 0);
    EXPECT_EQ(e.hueShift, 0.0f);
  }
  // Undo stayed disabled: the refused pick is no change to take back.
  EXPECT_NE(Log().find("dialog 1000 ended"), std::string::npos);

  // The orange half gives a hue without a warning.
  const host::FilterRun orange = Run(kHueTab + ", " + kPickOrange + R"(, {"click": 1})");
  ASSERT_EQ(orange.result, noErr);
  EXPECT_EQ(Count(Log(), "dialog 6000"), 0u) << Log();
  prefs = ReadPrefs();
  int sampled = 0;
  for (const HueEntry& e : prefs->previousPars.hue) sampled += SamplesIn(e) > 0;
  EXPECT_EQ(sampled, 1);
}

TEST_F(HuePanelTest, APickShowsTheSampledRegionInBlueWhenTheSampleAreaIsShown) {
  prefsTweak_ = [](PrefsRecord& p) { p.showSampleArea = 1; };
  const host::FilterRun run =
      Run(kHueTab + ", " + kPickOrange + ", " + ShotStep("pick.png") + R"(, {"click": 1})");
  ASSERT_EQ(run.result, noErr);
  // The orange half grows into one region: a large blue area, not a dot.
  EXPECT_GT(PureBluePixels(Shot("pick.png")), 10000);
}

TEST_F(HuePanelTest, APresetIsUsableOnlyAfterAPickAndThenChangesTheOutput) {
  // Before any pick the preset button refuses the click.
  const host::FilterRun early = Run(kHueTab + R"(, {"click": 66}, {"click": 1})");
  ASSERT_EQ(early.result, noErr);
  EXPECT_NE(Log().find("item 66 is hidden or disabled"), std::string::npos) << Log();

  const host::FilterRun picked = Run(kHueTab + ", " + kPickOrange + R"(, {"click": 1})");
  ASSERT_EQ(picked.result, noErr);
  const auto pickedPrefs = ReadPrefs();
  const host::FilterRun preset = Run(kHueTab + ", " + kPickOrange + R"(, {"click": 66}, )" +
                                     KeptShot("hue_panel_preset.png") + R"(, {"click": 1})");
  ASSERT_EQ(preset.result, noErr);
  EXPECT_EQ(Log().find("item 66 is hidden or disabled"), std::string::npos) << Log();
  EXPECT_NE(preset.image.samples, picked.image.samples);
  // The memory colour moved the picked entry; its saturation stays in 0.3..0.7.
  const auto prefs = ReadPrefs();
  bool moved = false;
  for (int i = 0; i < kHueEntries; ++i) {
    const HueEntry& e = prefs->previousPars.hue[i];
    if (!SamplesIn(e)) continue;
    EXPECT_GE(e.saturation, 0.3f);
    EXPECT_LE(e.saturation, 0.7f);
    moved = std::fabs(e.hueShift - pickedPrefs->previousPars.hue[i].hueShift) > 0.01f ||
            std::fabs(e.brightness - pickedPrefs->previousPars.hue[i].brightness) > 0.001f;
  }
  EXPECT_TRUE(moved);
}

TEST_F(HuePanelTest, DraggingAnOuterMarkerShiftsThatEntryAndSelectsIt) {
  const host::FilterRun reset = Run(R"({"click": 1})");
  // Entry 1's target sits at 60 degrees; dragged to 80 degrees (x right, y up
  // from the ring's centre at 69 pixels).
  const host::FilterRun run =
      Run(kHueTab + R"(, {"drag": 57, "path": [[110, 15], [87, 7]]}, {"hover": 73}, )" +
          KeptShot("hue_panel_ring.png") + R"(, {"click": 1})");
  ASSERT_EQ(run.result, noErr);
  const auto prefs = ReadPrefs();
  EXPECT_NEAR(prefs->previousPars.hue[1].hueShift, 20.0f, 1.5f);
  EXPECT_NE(run.image.samples, reset.image.samples);
}

// The selected entry's sliders, dragged past either end, stop at 0 and 1;
// the other entries keep their values.
TEST_F(HuePanelTest, SelectedEntrySlidersStopAtTheirEnds) {
  const struct {
    int item;
    int toX;
    float HueEntry::*field;
    float expected;
  } cases[] = {{62, -500, &HueEntry::brightness, 0.0f}, {65, 2000, &HueEntry::saturation, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    const host::FilterRun run =
        Run(kHueTab + R"(, {"drag": )" + std::to_string(c.item) + R"(, "path": [[20, 4], [)" +
            std::to_string(c.toX) + R"(, 4]]}, {"click": 1})");
    ASSERT_EQ(run.result, noErr);
    const auto prefs = ReadPrefs();
    const HueEntry* hue = prefs->previousPars.hue;
    EXPECT_EQ(hue[0].*c.field, c.expected);
    for (int n = 1; n < 6; ++n) EXPECT_EQ(hue[n].*c.field, 0.5f) << n;
  }
}

TEST_F(HuePanelTest, DefineColourCancelRestoresThePreviewAndOkKeepsTheTone) {
  const host::FilterRun reset = Run(R"({"click": 1})");
  ASSERT_EQ(reset.result, noErr);
  // The swatch opens the tone colour as it is; the box desaturates first and
  // takes that back when the tone stays neutral.
  for (int opener : {75, 74}) {
    for (int button : {2, 1}) {
      const std::string define =
          R"("1009": [{"drag": 8, "path": [[60, 5], [150, 5], [170, 5]]}, {"drag": 10, "path": [[60, 5], [10, 5]]}, )" +
          KeptShot("define_colour_tone.png") + R"(, {"click": )" + std::to_string(button) + "}]";
      const host::FilterRun run =
          Run(kHueTab + ", " + ShotStep("before.png") + R"(, {"click": )" + std::to_string(opener) + "}, " +
                  ShotStep("after.png") + R"(, {"click": 1})",
              define);
      ASSERT_EQ(run.result, noErr) << opener << " " << button;
      EXPECT_NE(Log().find("dialog 1009 ended with item " + std::to_string(button)), std::string::npos)
          << Log();
      const host::Image before = Shot("before.png"), after = Shot("after.png");
      // The preview and the hue panel (Undo, below them, is enabled by the change).
      const bool same = DiffBox(before, after, kPreviewAndPanelWidth) == "same";
      const auto prefs = ReadPrefs();
      const float* tone = prefs->previousPars.toneRGB;
      if (button == 2) {
        EXPECT_TRUE(same) << opener << " " << DiffBox(before, after, kPreviewAndPanelWidth);
        EXPECT_EQ(run.image.samples, reset.image.samples) << opener;
        EXPECT_EQ(tone[0], 0.5f);
        for (const HueEntry& e : prefs->previousPars.hue) EXPECT_EQ(e.saturation, 0.5f) << opener;
      } else {
        EXPECT_FALSE(same) << opener;
        EXPECT_NE(run.image.samples, reset.image.samples) << opener;
        EXPECT_GT(tone[0], 0.9f);
        EXPECT_LT(tone[2], 0.3f);
        for (const HueEntry& e : prefs->previousPars.hue)
          EXPECT_EQ(e.saturation, opener == 74 ? 0.0f : 0.5f) << opener;
      }
    }
  }
}

TEST_F(HuePanelTest, PickerAndFilesSetTheToneColourAndADamagedFileChangesNothing) {
  const std::string good = dir_ + "/good.txt", damaged = dir_ + "/damaged.txt",
                    saved = dir_ + "/MyToneColor.txt";
  const struct {
    const char* steps;  // of dialog 1009, before its OK
    std::string extra;
    float tone[3];
    size_t alerts;
  } cases[] = {
      {R"({"click": 17})", R"("colorPicks": [[255, 0, 128]])", {1.0f, 0.0f, 128 / 255.0f}, 0},
      {R"({"click": 18})", "\"choosers\": [\"" + good + "\"]", {1.0f, 0.5f, 0.0f}, 0},
      {R"({"click": 18})", "\"choosers\": [\"" + damaged + "\"]", {0.5f, 0.5f, 0.5f}, 1},
      {R"({"click": 18}, {"click": 19})",
       "\"choosers\": [\"" + good + "\", \"" + saved + "\"]",
       {1.0f, 0.5f, 0.0f},
       0},
  };
  for (const auto& c : cases) {
    std::ofstream(good) << "100 0 -100\n";
    std::ofstream(damaged) << "101 0 0\n";
    const host::FilterRun run = Run(kHueTab + R"(, {"click": 75}, {"click": 1})",
                                    std::string(R"("1009": [)") + c.steps + R"(, {"click": 1}])", c.extra);
    ASSERT_EQ(run.result, noErr) << c.steps;
    EXPECT_EQ(Count(Log(), "dialog 6000 ended"), c.alerts) << c.steps << Log();
    const auto prefs = ReadPrefs();
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(prefs->previousPars.toneRGB[k], c.tone[k], 1e-6f) << c.steps << " " << k;
  }
  // The saved file is the loaded one again.
  EXPECT_EQ(ReadAll(saved), "100 0 -100\n");
}

TEST_F(HuePanelTest, AltClickOnAPresetDefinesItFromTheHueEntryAndSavesItsFile) {
  const std::string file = dir_ + "/Orange.txt";
  const std::string preset =
      R"("1004": [{"set": 10, "text": "Orange"}, {"set": 11, "text": "O"}, {"click": 13}, )" +
      KeptShot("preset_colour.png") + R"(, {"click": 6}, {"click": 1}])";
  const host::FilterRun run =
      Run(kHueTab + ", " + kPickOrange +
              R"(, {"hold": ["alt"]}, {"hover": 4, "at": [100, 100]}, {"click": 69}, {"release": "all"}, )" +
              KeptShot("hue_panel.png") + R"(, {"click": 1})",
          preset, "\"choosers\": [\"" + file + "\"]");
  ASSERT_EQ(run.result, noErr);
  EXPECT_NE(Log().find("dialog 1004 ended with item 1"), std::string::npos) << Log();
  const auto prefs = ReadPrefs();
  const MemoryColour& m = prefs->memoryColours[3];
  EXPECT_EQ(m.enabled, 1);
  EXPECT_STREQ(m.name, "Orange");
  EXPECT_STREQ(m.tag, "O");
  // An orange: a hue between red and yellow, clearly coloured.
  EXPECT_GT(m.hueAngle, 20.0f);
  EXPECT_LT(m.hueAngle, 90.0f);
  EXPECT_GT(m.chroma, 5.0f);
  const std::string written = ReadAll(file);
  EXPECT_EQ(written.rfind("1 ", 0), 0u) << written;
  EXPECT_NE(written.find(" Orange\nO\n"), std::string::npos) << written;
}

}  // namespace
