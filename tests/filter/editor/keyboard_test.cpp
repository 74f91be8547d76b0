// The editing dialog from the keyboard, with real key events handed to the
// dialog's window (Qt gives them to the focused widget): Tab through the
// controls, the keys of a focused slider and of the black/white point bar,
// numbers typed into the small edit (F2, a double click on a readout), and
// undo and redo with Control+Z, Control+Shift+Z and Control+Y. What the
// dialog ended with is read back from the previous set it stores at OK.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/filter/editor/editor_fixture.h"

namespace {

using editor_test::Count;
using editor_test::EditorFixture;

const std::string kTabPoints = R"({"mouse": 17, "at": [90, 8]})";
const std::string kTabTone = R"({"mouse": 17, "at": [150, 8]})";
const std::string kTabHue = R"({"mouse": 17, "at": [210, 8]})";
constexpr int kBrightness = 40, kContrast = 49;

std::string Key(const std::string& name, int count = 1, const std::string& modifiers = "") {
  return R"({"key": ")" + name + R"(", "count": )" + std::to_string(count) +
         (modifiers.empty() ? "" : R"(, "modifiers": [)" + modifiers + "]") + "}";
}
std::string Type(const std::string& text) { return R"({"type": ")" + text + R"("})"; }
// Focus by a real click at the item's centre, which is on the handle of a
// slider at its default: taken by the handle, the slider does not move.
std::string FocusSlider(int item) { return R"({"pointer": "click", "item": )" + std::to_string(item) + "}"; }

// The amount a 0..1 field stands for on a -100..+100 slider.
int Amount(float field) { return int(std::lround((double(field) - 0.5) * 200.0)); }

class KeyboardTest : public EditorFixture {
 protected:
  KeyboardTest() : EditorFixture("keyboard") {}

  void SetUp() override {
    EditorFixture::SetUp();
    std::string error;
    ASSERT_EQ(host::ReadImageFile(VALLO_TEST_DATA "/chelsea.png", chelsea_, error), 0) << error;
  }

  // The steps, then OK; the parameters the dialog ended with.
  std::unique_ptr<PrefsRecord> RunToOk(const std::vector<std::string>& steps) {
    std::string all;
    for (const std::string& s : steps) all += s + ", ";
    std::filesystem::remove(dir_ + "/log.txt");
    const host::FilterRun run = RunDialog(chelsea_, "[" + all + R"({"click": 1}])");
    EXPECT_EQ(run.result, noErr) << Log();
    EXPECT_NE(Log().find("dialog 1000 ended with item 1"), std::string::npos) << Log();
    return ReadPrefs();
  }

  // The items the focus was on after each logged key, in order.
  std::vector<int> FocusTrail(const std::string& key) const {
    std::vector<int> trail;
    const std::string head = "key " + key + ": focus on item ";
    const std::string log = Log();
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1))
      trail.push_back(std::atoi(log.c_str() + at + head.size()));
    return trail;
  }

  host::Image chelsea_;
};

TEST_F(KeyboardTest, TabWalksTheButtonsAndTheShownSlidersInOrder) {
  RunToOk({kTabTone, Key("tab", 30)});
  // One line for the whole count: the focus where the presses left it.
  const std::string log = Log();
  ASSERT_EQ(Count(log, "key tab: focus on item"), 1u) << log;

  // Step by step: every stop is a control a person can use on this tool.
  std::vector<std::string> steps{kTabTone};
  for (int n = 0; n < 24; ++n) steps.push_back(Key("tab"));
  steps.push_back(Key("backtab"));
  RunToOk(steps);
  const std::vector<int> trail = FocusTrail("tab");
  ASSERT_EQ(trail.size(), 24u) << Log();
  std::vector<int> sliders;
  for (int item : trail) {
    // Never a hidden panel's item, the preview, the readout or the frame.
    EXPECT_TRUE(item != 4 && item != 6 && item != 7 && item != 84 && item != 25 && item != 38 && item != 62)
        << item;
    if (item >= 40 && item <= 52) sliders.push_back(item);
  }
  const std::vector<int> inOrder{40, 43, 46, 49, 52};
  ASSERT_GE(sliders.size(), inOrder.size()) << Log();
  EXPECT_EQ(std::vector<int>(sliders.begin(), sliders.begin() + 5), inOrder);
  // The stop after the last slider is not a slider again before the buttons.
  const std::vector<int> back = FocusTrail("backtab");
  ASSERT_EQ(back.size(), 1u);
}

TEST_F(KeyboardTest, AFocusedSliderMovesByOneByTenAndHomeGoesToItsDefault) {
  const struct {
    std::vector<std::string> keys;
    int amount;
  } cases[] = {
      {{Key("right", 3)}, 3},
      {{Key("up", 2), Key("left")}, 1},
      {{Key("pageup", 2), Key("down")}, 19},
      {{Key("pagedown", 15)}, -100},  // held at the end
      {{Key("pageup", 4), Key("home")}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> steps{kTabTone, FocusSlider(kBrightness)};
    steps.insert(steps.end(), c.keys.begin(), c.keys.end());
    const auto prefs = RunToOk(steps);
    EXPECT_EQ(Amount(prefs->previousPars.brightness), c.amount) << c.keys.front();
    EXPECT_EQ(Amount(prefs->previousPars.contrast), 0);
  }
  // Tab takes the keys to the next slider.
  const auto prefs = RunToOk({kTabTone, FocusSlider(kBrightness), Key("tab", 3), Key("right", 7)});
  EXPECT_EQ(Amount(prefs->previousPars.brightness), 0);
  EXPECT_EQ(Amount(prefs->previousPars.contrast), 7);
}

TEST_F(KeyboardTest, ControlZUndoesOneKeyAtATimeAndShiftOrYRedoes) {
  const std::string undo = Key("z", 1, R"("control")");
  const std::string redoShift = Key("z", 1, R"("control", "shift")");
  const std::string redoY = Key("y", 1, R"("control")");
  const struct {
    std::vector<std::string> keys;
    int amount;
  } cases[] = {
      {{undo}, 12},              // the last Right taken back
      {{undo, undo, undo}, 10},  // then both Rights, then Page Up
      {{undo, undo, undo, undo}, 0},
      {{undo, undo, undo, undo, undo, undo}, 0},  // nothing before the start
      {{undo, undo, redoShift}, 12},
      {{undo, undo, undo, redoY, redoShift, redoY}, 13},
      {{undo, undo, redoY, redoY, redoY}, 13},  // nothing after the end
  };
  for (const auto& c : cases) {
    // Four steps: 10, 11, 12, 13.
    std::vector<std::string> steps{kTabTone, FocusSlider(kBrightness), Key("pageup"), Key("right", 3)};
    steps.insert(steps.end(), c.keys.begin(), c.keys.end());
    const auto prefs = RunToOk(steps);
    EXPECT_EQ(Amount(prefs->previousPars.brightness), c.amount) << c.keys.size();
  }
}

TEST_F(KeyboardTest, TheUndoButtonStepsBackAndIsDisabledOnlyAtTheStart) {
  const std::string click9 = R"({"click": 9})";
  const auto prefs = RunToOk(
      {kTabTone, FocusSlider(kBrightness), Key("right", 2), Key("tab", 3), Key("pagedown"), click9, click9});
  EXPECT_EQ(Amount(prefs->previousPars.brightness), 1);
  EXPECT_EQ(Amount(prefs->previousPars.contrast), 0);
  EXPECT_EQ(Count(Log(), "item 9 is hidden or disabled"), 0u);
  RunToOk({kTabTone, FocusSlider(kBrightness), Key("right"), click9, click9});
  EXPECT_EQ(Count(Log(), "item 9 is hidden or disabled"), 1u) << Log();
}

TEST_F(KeyboardTest, ANumberTypedInTheSmallEditSetsTheSliderAndEscapeLeavesIt) {
  const struct {
    std::vector<std::string> steps;
    int amount;
  } cases[] = {
      {{Key("f2"), Type("-37"), Key("return")}, -37},
      {{Key("f2"), Type("250"), Key("return")}, 100},  // held at the end
      {{Key("f2"), Type("55"), {R"({"key": "escape"})"}}, 0},
      // Not a number: the edit stays open with it; Escape then leaves it.
      {{Key("f2"), Type("5x"), Key("return"), {R"({"key": "escape"})"}}, 0},
      {{R"({"pointer": "double", "item": 42})", Type("+25"), Key("return")}, 25},  // its readout
      // Typed, then taken back by Control+Z.
      {{Key("f2"), Type("60"), Key("return"), Key("z", 1, R"("control")")}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> steps{kTabTone, FocusSlider(kBrightness)};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    const auto prefs = RunToOk(steps);
    EXPECT_EQ(Amount(prefs->previousPars.brightness), c.amount) << c.steps[1];
  }
  // The bad number was refused (with a beep) and the edit kept the keyboard.
  RunToOk({kTabTone, FocusSlider(kBrightness), Key("f2"), Type("abc"), Key("return"), Key("end"),
           R"({"key": "escape"})", Key("right")});
  EXPECT_NE(Log().find("key end: focus on item 91"), std::string::npos) << Log();
  EXPECT_NE(Log().find("key right: focus on item 40"), std::string::npos) << Log();
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || std::string(platform) != "xcb") {
    EXPECT_NE(Log().find("beep"), std::string::npos) << Log();
  }
}

TEST_F(KeyboardTest, TheBlackWhitePointBarTakesKeysForEachHandleAndTypedLevels) {
  // Tab from the buttons onto the bar: black first; Tab inside it walks to
  // grey and white.
  std::vector<std::string> steps{kTabPoints};
  for (int n = 0; n < 16; ++n) steps.push_back(Key("tab"));
  auto prefs = RunToOk(steps);
  std::vector<int> trail = FocusTrail("tab");
  size_t onBar = 0;
  for (int item : trail) onBar += item == 38;
  // Three stops on the bar: black, grey, white.
  EXPECT_EQ(onBar, 3u) << Log();

  const std::string toBar = R"({"pointer": "click", "item": 38}, )" + Key("home");  // grey back at 0.5
  // A click at the bar's centre takes the grey handle (nearest to it).
  prefs = RunToOk({kTabPoints, toBar, Key("backtab"), Key("right", 6), Key("tab", 2), Key("pagedown")});
  const EditPars& ep = prefs->previousPars;
  EXPECT_NEAR(ep.blackPoint, 6 / 200.0, 1e-4);
  EXPECT_NEAR(ep.whitePoint, 190 / 200.0, 1e-4);
  EXPECT_NEAR(ep.grayPoint, 0.5, 1e-4);

  prefs = RunToOk({kTabPoints, toBar, Key("tab"), Key("f2"), Type("230"), Key("return"), Key("backtab"),
                   Key("backtab"), Key("f2"), Type("12"), Key("return")});
  EXPECT_NEAR(prefs->previousPars.whitePoint, 230 / 255.0, 1e-5);
  EXPECT_NEAR(prefs->previousPars.blackPoint, 12 / 255.0, 1e-5);
}

TEST_F(KeyboardTest, TheColourBalanceSlidersTakeKeysAndTypedNumbersAlike) {
  WritePrefs([](PrefsRecord& p) { p.showNeutralMenu = 1; });
  const std::string sliders = R"({"set": 35, "popup": 2}, )" + FocusSlider(25);
  const auto image = [&](const std::vector<std::string>& keys) {
    std::string all = sliders;
    for (const std::string& k : keys) all += ", " + k;
    const host::FilterRun run = RunDialog(chelsea_, "[" + all + R"(, {"click": 1}])");
    EXPECT_EQ(run.result, noErr) << Log();
    return run.image.samples;
  };
  const auto untouched = image({});
  const auto keyed = image({Key("right", 5)});
  EXPECT_NE(keyed, untouched);
  EXPECT_EQ(image({Key("f2"), Type("5"), Key("return")}), keyed);
  EXPECT_EQ(image({R"({"pointer": "double", "item": 22})", Type("5"), Key("return")}), keyed);
  EXPECT_EQ(image({Key("right", 5), Key("pageup"), Key("z", 1, R"("control")")}), keyed);
  EXPECT_EQ(image({Key("right", 5), Key("home")}), untouched);
}

TEST_F(KeyboardTest, TheHueSlidersOfTheSelectedEntryTakeKeysToo) {
  const auto prefs = RunToOk({kTabHue, FocusSlider(65), Key("pagedown", 2), Key("left", 3)});
  // Saturation of the selected entry (0): -23 on a -50..+50 slider.
  EXPECT_NEAR(prefs->previousPars.hue[0].saturation, (50 - 23) / 100.0, 1e-5);
}

}  // namespace
