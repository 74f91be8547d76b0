// The colour balance, black/white point and brightness/contrast panels of
// the editing dialog, driven headless through the real module: what their
// controls write into the parameters (read back from the previous set the
// dialog stores at OK) and what the filtered pixels then are. Screenshots
// of each panel go to build/screenshots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "filter/editor/edit_state.h"
#include "filter/editor/panel_common.h"
#include "host/host.h"
#include "tests/filter/editor/editor_fixture.h"

namespace {

using editor_test::EditorFixture;
using editor_test::PureBluePixels;

// The tabs of the tool strip, by a point inside each.
const std::string kTabBalance = R"({"mouse": 17, "at": [20, 8]})";
const std::string kTabPoints = R"({"mouse": 17, "at": [90, 8]})";
const std::string kTabTone = R"({"mouse": 17, "at": [150, 8]})";

std::string Drag(int item, int fromX, int toX, int y = 4) {
  return "{\"drag\": " + std::to_string(item) + ", \"path\": [[" + std::to_string(fromX) + ", " +
         std::to_string(y) + "], [" + std::to_string((fromX + toX) / 2) + ", " + std::to_string(y) + "], [" +
         std::to_string(toX) + ", " + std::to_string(y) + "]]}";
}

class PanelsTest : public EditorFixture {
 protected:
  PanelsTest() : EditorFixture("panels") {}

  void SetUp() override {
    EditorFixture::SetUp();
    std::string error;
    ASSERT_EQ(host::ReadImageFile(VALLO_TEST_DATA "/chelsea.png", chelsea_, error), 0) << error;
  }

  // The parameters the dialog ended with (stored as the previous set at OK).
  std::unique_ptr<EditPars> EndedWith() const {
    auto pars = std::make_unique<EditPars>(ReadPrefs()->previousPars);
    EXPECT_EQ(EditParsUpdateDerived(pars.get()), 0);
    return pars;
  }

  host::FilterRun Run(const std::string& steps) { return RunDialog(chelsea_, "[" + steps + "]"); }

  // Every output pixel is the input through the parameters' chain, within
  // the transform grid's interpolation error.
  void ExpectPixelsOf(const host::FilterRun& run, EditPars* ep, int tolerance = 3) const {
    ASSERT_EQ(run.image.samples.size(), chelsea_.samples.size());
    int worst = 0;
    for (int y = 0; y < chelsea_.height; y += 7)
      for (int x = 0; x < chelsea_.width; x += 7) {
        float in[3], out[3];
        for (int c = 0; c < 3; ++c) in[c] = chelsea_.samples[chelsea_.index(x, y, c)] / 255.0f;
        ASSERT_EQ(ApplyCorrection(ep, kGroupAll, in, out), 0);
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(int(std::lround(out[c] * 255.0f)) -
                                           int(run.image.samples[run.image.index(x, y, c)])));
      }
    EXPECT_LE(worst, tolerance);
  }

  host::Image chelsea_;
};

TEST(SliderValueAt, BothEndsReachTheRangeOnOddAndEvenWidths) {
  const struct {
    int width, x, range, value;
  } cases[] = {
      {201, 100, 100, 0},  {201, -50, 100, -100}, {201, 500, 100, 100}, {201, 150, 100, 50},
      {201, 50, 100, -50}, {200, 0, 100, -100},   {200, 199, 100, 100}, {200, 100, 100, 0},
      {200, 250, 50, 50},  {200, 2, 50, -49},
  };
  for (const auto& c : cases) {
    const UiRect r{0, 10, 10, int16_t(10 + c.width)};
    EXPECT_EQ(SliderValueAt(r, 10 + c.x, c.range), c.value) << c.width << " " << c.x;
  }
}

TEST_F(PanelsTest, SlidersDraggedPastTheirEndsStopAtPlusOrMinusOneHundred) {
  WritePrefs([](PrefsRecord& p) { p.showNeutralMenu = 1; });
  const std::string sliderMode = R"({"set": 35, "popup": 2})";
  const struct {
    std::string prepare;
    int item;
    int toX;
    const char* what;
  } cases[] = {
      {kTabTone, 40, 2000, "brightness +100"},     {kTabTone, 40, -2000, "brightness -100"},
      {kTabTone, 52, -2000, "saturation -100"},    {sliderMode, 25, 2000, "cyan-red +100"},
      {sliderMode, 27, -2000, "yellow-blue -100"},
  };
  for (const auto& c : cases) {
    const host::FilterRun run = Run(c.prepare + ", " + Drag(c.item, 60, c.toX) + R"(, {"click": 1})");
    ASSERT_EQ(run.result, noErr) << c.what;
    auto ep = EndedWith();
    const float end = c.toX > 0 ? 1.0f : 0.0f;
    if (c.item == 40) {
      EXPECT_EQ(ep->brightness, end) << c.what;
    }
    if (c.item == 52) {
      EXPECT_EQ(ep->saturation, end) << c.what;
    }
    if (c.item == 25 || c.item == 27) {
      // One neutral colour: the complement of the positions (0.5 for the
      // sliders left alone).
      int bins = 0;
      for (const LumaBin& bin : ep->balBin) {
        if (!bin.count) continue;
        ++bins;
        const int channel = c.item == 25 ? 0 : 2;
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(bin.sum[k], k == channel ? 1.0f - end : 0.5f) << c.what;
      }
      EXPECT_EQ(bins, 1) << c.what;
    }
    ExpectPixelsOf(run, ep.get());
  }
}

TEST_F(PanelsTest, ExtremeSlidersGiveTheirPlainResults) {
  // Brightness +100 turns every non-black sample white; saturation -100
  // leaves greys; cyan-red +100 reddens the cat.
  const host::FilterRun bright = Run(kTabTone + ", " + Drag(40, 60, 2000) + R"(, {"click": 1})");
  const host::FilterRun grey = Run(kTabTone + ", " + Drag(52, 60, -2000) + R"(, {"click": 1})");
  WritePrefs([](PrefsRecord& p) { p.showNeutralMenu = 1; });
  const host::FilterRun red = Run(R"({"set": 35, "popup": 2}, )" + Drag(25, 60, 2000) + R"(, {"click": 1})");
  ASSERT_EQ(bright.result, noErr);
  ASSERT_EQ(grey.result, noErr);
  ASSERT_EQ(red.result, noErr);
  double redIn = 0, redOut = 0, blueIn = 0, blueOut = 0;
  for (int y = 0; y < chelsea_.height; ++y)
    for (int x = 0; x < chelsea_.width; ++x) {
      for (int c = 0; c < 3; ++c)
        if (chelsea_.samples[chelsea_.index(x, y, c)] > 8) {
          ASSERT_GE(bright.image.samples[bright.image.index(x, y, c)], 250) << x << "," << y;
        }
      const int r = grey.image.samples[grey.image.index(x, y, 0)],
                g = grey.image.samples[grey.image.index(x, y, 1)],
                b = grey.image.samples[grey.image.index(x, y, 2)];
      ASSERT_LE(std::max({r, g, b}) - std::min({r, g, b}), 3) << x << "," << y;
      redIn += chelsea_.samples[chelsea_.index(x, y, 0)];
      redOut += red.image.samples[red.image.index(x, y, 0)];
      blueIn += chelsea_.samples[chelsea_.index(x, y, 2)];
      blueOut += red.image.samples[red.image.index(x, y, 2)];
    }
  EXPECT_GT(redOut - redIn, 0.03 * 255 * chelsea_.width * chelsea_.height);
  EXPECT_LT(blueOut, blueIn);
}

TEST_F(PanelsTest, BlackHandleReachesTwentyPixelsPastTheBarAndStopsFivePixelsBeforeGrey) {
  // The bar is 201 pixels (w = 200) under the histogram; a mouse down at the
  // item's left edge takes the black handle. Grey sits at the middle.
  const struct {
    int toX;
    float black;
  } cases[] = {{-500, -20.0f / 200.0f}, {1000, 95.0f / 200.0f}};
  for (const auto& c : cases) {
    const host::FilterRun run = Run(kTabPoints + ", " + Drag(38, 0, c.toX, 14) + R"(, {"click": 1})");
    ASSERT_EQ(run.result, noErr);
    auto ep = EndedWith();
    EXPECT_FLOAT_EQ(ep->blackPoint, c.black) << c.toX;
    EXPECT_FLOAT_EQ(ep->grayPoint, 0.5f);
    EXPECT_FLOAT_EQ(ep->whitePoint, 1.0f);
    ExpectPixelsOf(run, ep.get());
  }
}

TEST_F(PanelsTest, AltDragOfTheWhitePointEndsWithTheNormalPreview) {
  // The white handle dragged left with Alt (clipping shown while it moves):
  // after the release the preview is the filtered image again.
  const std::string altDrag = R"({"drag": 38, "path": [[1000, 14], [200, 14]], "modifiers": ["alt"]})";
  const host::FilterRun run =
      Run(kTabPoints + ", " + altDrag + ", " + ShotStep("released.png") + R"(, {"click": 1})");
  ASSERT_EQ(run.result, noErr);
  auto ep = EndedWith();
  EXPECT_LT(ep->whitePoint, 1.0f);
  // Released: the preview shows the filtered image again, not the clipping.
  const host::Image shot = Shot("released.png");
  int x = 0, y = 0;
  bool found = false;
  for (y = 0; y + 8 <= shot.height && !found; ++y)
    for (x = 0; x + 8 <= shot.width && !found; ++x) {
      bool all = true;
      for (int dy = 0; dy < 8 && all; ++dy)
        for (int dx = 0; dx < 8 && all; ++dx)
          for (int c = 0; c < 3 && all; ++c)
            all = std::abs(int(shot.samples[shot.index(x + dx, y + dy, c)]) -
                           int(run.image.samples[run.image.index(100 + dx, 100 + dy, c)])) <= 0;
      found = all;
    }
  EXPECT_TRUE(found);
}

TEST_F(PanelsTest, KeenColorModeReanalysesTheLaterToolsWhenBrightnessMoves) {
  // Both runs open with KeenColor parameters; one leaves KeenColor mode
  // before moving brightness, so its later tools keep their analysis.
  WritePrefs([](PrefsRecord& p) { p.startWith = 0; });
  const std::string drag = Drag(40, 60, 170);
  const host::FilterRun plain = Run(R"({"click": 15}, )" + kTabTone + ", " + drag + R"(, {"click": 1})");
  ASSERT_EQ(plain.result, noErr);
  auto plainPars = EndedWith();
  WritePrefs([](PrefsRecord& p) { p.startWith = 0; });
  const host::FilterRun keen = Run(kTabTone + ", " + drag + R"(, {"click": 1})");
  ASSERT_EQ(keen.result, noErr);
  auto keenPars = EndedWith();
  EXPECT_EQ(keenPars->brightness, plainPars->brightness);
  EXPECT_GT(keenPars->brightness, 0.75f);
  // Saturation is the later tool the analysis sets by default.
  EXPECT_NE(keenPars->saturation, plainPars->saturation);
  ExpectPixelsOf(keen, keenPars.get());
}

TEST_F(PanelsTest, NeutralClickAddsASampleAndFlashesItsRegion) {
  WritePrefs([](PrefsRecord& p) { p.showSampleArea = 1; });
  const host::FilterRun reset = Run(R"({"click": 1})");
  const host::FilterRun run =
      Run(R"({"mouse": 4, "at": [150, 150]}, )" + ShotStep("flash.png") + R"(, {"click": 1})");
  ASSERT_EQ(run.result, noErr);
  auto ep = EndedWith();
  int samples = 0;
  for (const LumaBin& bin : ep->balBin) samples += bin.count;
  EXPECT_GT(samples, 0);
  EXPECT_NE(run.image.samples, reset.image.samples);
  ExpectPixelsOf(run, ep.get());
  // The preview right after the click paints the region pure blue.
  EXPECT_GT(PureBluePixels(Shot("flash.png")), 0);
}

TEST_F(PanelsTest, EyedropperSetsThePointNearestTheClickedLightness) {
  // From reset points (0, 0.5, 1), a click into the preview: one of the
  // three points takes a new value and the output follows it.
  const host::FilterRun run = Run(kTabPoints + R"(, {"mouse": 4, "at": [150, 150]}, {"click": 1})");
  ASSERT_EQ(run.result, noErr);
  auto ep = EndedWith();
  const int moved = (ep->blackPoint != 0.0f) + (ep->grayPoint != 0.5f) + (ep->whitePoint != 1.0f);
  EXPECT_EQ(moved, 1);
  ExpectPixelsOf(run, ep.get());
}

TEST_F(PanelsTest, ModePopupResetsTheBalanceAndSwitchingToolsClosesTheCurvePanel) {
  WritePrefs([](PrefsRecord& p) { p.showNeutralMenu = 1; });
  const host::FilterRun reset = Run(R"({"click": 1})");
  // A neutral sample, then slider mode: the sample is gone.
  const host::FilterRun run = Run(R"({"mouse": 4, "at": [150, 150]}, {"set": 35, "popup": 2}, {"click": 1})");
  ASSERT_EQ(run.result, noErr);
  auto ep = EndedWith();
  for (const LumaBin& bin : ep->balBin) EXPECT_EQ(bin.count, 0);
  EXPECT_EQ(run.image.samples, reset.image.samples);

  // The curve panel takes clicks while open; after a visit to another tool
  // it is closed (the automation refuses hidden items).
  std::filesystem::remove(dir_ + "/log.txt");
  const std::string probe = R"({"mouse": 56, "at": [10, 10]})";
  Run(kTabTone + R"(, {"mouse": 55, "at": [8, 40]}, )" + probe + ", " + kTabPoints + ", " + kTabTone + ", " +
      probe + R"(, {"click": 2})");
  const std::string log = Log();
  const size_t first = log.find("item 56 is hidden or disabled");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("item 56 is hidden or disabled", first + 1), std::string::npos) << log;
}

TEST_F(PanelsTest, SwitchingTheNeutralMenuOffReturnsTheBalanceToMarkingNeutrals) {
  WritePrefs([](PrefsRecord& p) { p.showNeutralMenu = 1; });
  // Slider mode, then the menu switched off and on again in the preferences:
  // the panel is the neutral one both times (cast display 18, no slider 25).
  const std::string otherDialogs =
      R"("1005": [[{"set": 17, "check": 0}, {"click": 1}], [{"set": 17, "check": 1}, {"click": 1}]])";
  const host::FilterRun run = RunDialog(chelsea_,
                                        R"([{"set": 35, "popup": 2}, )" + GeometryStep("sliders.json") +
                                            R"(, {"click": 8}, )" + GeometryStep("off.json") +
                                            R"(, {"click": 8}, )" + GeometryStep("on.json") + R"(, {"click": 2}])",
                                        otherDialogs);
  ASSERT_EQ(run.result, userCanceledErr);
  EXPECT_TRUE(VisibleIn("sliders.json", 25));
  EXPECT_FALSE(VisibleIn("sliders.json", 18));
  for (const char* name : {"off.json", "on.json"}) {
    EXPECT_TRUE(VisibleIn(name, 18)) << name;
    EXPECT_FALSE(VisibleIn(name, 25)) << name;
  }
  EXPECT_FALSE(VisibleIn("off.json", 35));
  EXPECT_TRUE(VisibleIn("on.json", 35));
}

TEST_F(PanelsTest, TheDefineColourDialogAppliesASliderAtOnceEvenWithoutLiveSliders) {
  // The neutral colour's C-R slider at +60; a press at its centre (0) and
  // the dialog ended before any release: the colour was taken at the press.
  WritePrefs([](PrefsRecord& p) {
    p.liveSliders = 0;
    p.neutralColour[0] = 0.8f;
  });
  const host::FilterRun run = RunDialog(chelsea_, R"([{"click": 34}, {"click": 2}])",
                                        R"("1009": [{"pointer": "press", "item": 8}, {"end": 1}])");
  ASSERT_EQ(run.result, userCanceledErr);
  EXPECT_NEAR(ReadPrefs()->neutralColour[0], 0.5f, 0.01f);  // the centre pixel of an even width: -1
}

TEST_F(PanelsTest, TheSampleAreaFlashAtOneToOneKeepsTheSharpening) {
  // The photograph fits the preview, so it is shown 1:1 and sharpened there;
  // the blue flash after a neutral click leaves the sharpening on.
  const auto showSampleArea = [](PrefsRecord& p) { p.showSampleArea = 1; };
  const std::string click = R"({"mouse": 4, "at": [150, 150]}, )";
  WritePrefs(showSampleArea);
  ASSERT_EQ(Run(R"({"click": 85}, )" + click + ShotStep("sharp.png") + R"(, {"click": 2})").result, userCanceledErr);
  WritePrefs(showSampleArea);  // the first run stored its sharpening
  ASSERT_EQ(Run(click + ShotStep("plain.png") + R"(, {"click": 2})").result, userCanceledErr);
  const host::Image sharp = Shot("sharp.png"), plain = Shot("plain.png");
  EXPECT_GT(PureBluePixels(sharp), 0);
  EXPECT_EQ(PureBluePixels(sharp), PureBluePixels(plain));
  ASSERT_EQ(sharp.samples.size(), plain.samples.size());
  // Left of the panel: the preview differs where sharpening changed pixels.
  int differing = 0;
  for (int y = 0; y < sharp.height; ++y)
    for (int x = 0; x < sharp.width / 2; ++x)
      differing += sharp.samples[sharp.index(x, y, 1)] != plain.samples[plain.index(x, y, 1)];
  EXPECT_GT(differing, 100);
}

// The histogram's area in a screenshot: the rows and columns filled with
// its light grey (53248), with the black columns standing on its bottom.
struct HistogramArea {
  int left = -1, right = -1, top = -1, bottom = -1;
};
HistogramArea FindHistogram(const host::Image& shot) {
  HistogramArea a;
  for (int y = 0; y < shot.height; ++y) {
    int first = -1, last = -1, n = 0;
    for (int x = 0; x < shot.width; ++x) {
      const bool fill = shot.samples[shot.index(x, y, 0)] == 208 &&
                        shot.samples[shot.index(x, y, 1)] == 208 && shot.samples[shot.index(x, y, 2)] == 208;
      if (!fill) continue;
      if (first < 0) first = x;
      last = x;
      ++n;
    }
    if (n < 20) continue;
    if (a.top < 0) a.top = y, a.left = first, a.right = last;
    a.bottom = y;
    a.left = std::min(a.left, first);
    a.right = std::max(a.right, last);
  }
  return a;
}

TEST_F(PanelsTest, HistogramFollowsTheToolsAheadAfterTheDialogButtons) {
  // KeenColor for all tools changes the colour balance, which the histogram
  // of the black/white point tool is taken after.
  const host::FilterRun run = Run(kTabPoints + ", " + ShotStep("before.png") + R"(, {"click": 10}, )" +
                                  ShotStep("after.png") + R"(, {"click": 2})");
  EXPECT_EQ(run.result, userCanceledErr);
  const host::Image before = Shot("before.png"), after = Shot("after.png");
  const HistogramArea a = FindHistogram(before), b = FindHistogram(after);
  ASSERT_GE(a.top, 0);
  EXPECT_EQ(a.right - a.left + 1, 201);
  EXPECT_EQ(b.left, a.left);
  // Column heights: black pixels counted up from the area's bottom row.
  const auto heights = [](const host::Image& shot, const HistogramArea& area) {
    std::vector<int> h;
    for (int x = area.left; x <= area.right; ++x) {
      int n = 0;
      for (int y = area.bottom + 1; y-- > 0 && shot.samples[shot.index(x, y, 0)] == 0;) ++n;
      h.push_back(n);
    }
    return h;
  };
  const std::vector<int> hb = heights(before, a), ha = heights(after, a);
  EXPECT_GT(*std::max_element(hb.begin(), hb.end()), 0);
  EXPECT_NE(hb, ha);
}

TEST_F(PanelsTest, ScreenshotsOfEachPanel) {
  WritePrefs([](PrefsRecord& p) {
    p.showNeutralMenu = 1;
    p.startWith = 0;  // KeenColor parameters: the controls show values
  });
  const std::string out = VALLO_BUILD_DIR "/screenshots/";
  std::filesystem::create_directories(out);
  const auto shot = [&out](const char* name) { return "{\"screenshot\": \"" + out + name + "\"}"; };
  const host::FilterRun run =
      Run(R"({"mouse": 4, "at": [150, 150]}, )" + shot("panel_balance_neutral.png") +
          R"(, {"set": 35, "popup": 2}, )" + Drag(25, 60, 120) + ", " + shot("panel_balance_sliders.png") +
          ", " + kTabPoints + ", " + shot("panel_points.png") + ", " + kTabTone + ", " + Drag(49, 60, 130) +
          R"(, {"mouse": 55, "at": [8, 40]}, )" + shot("panel_tone_curve.png") + R"(, {"click": 1})");
  ASSERT_EQ(run.result, noErr);
  for (const char* name :
       {"panel_balance_neutral.png", "panel_balance_sliders.png", "panel_points.png", "panel_tone_curve.png"})
    EXPECT_TRUE(std::filesystem::exists(out + name)) << name;
  EXPECT_EQ(Log().find("hidden or disabled"), std::string::npos) << Log();
}

}  // namespace
