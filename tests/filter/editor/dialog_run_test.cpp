// The editing dialog driven headless through the real module and the host
// library: how it ends, what OK, Alt and Control do, the tool tabs, undo,
// the linear box, and what the preview shows before and after zooming.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "filter/editor/edit_state.h"
#include "host/host.h"
#include "tests/filter/editor/editor_fixture.h"

namespace {

using editor_test::Count;
using editor_test::EditorFixture;
using editor_test::ReadAll;

int Sample(const host::Image& im, int x, int y, int c) { return im.samples[im.index(x, y, c)]; }

// Whether `part` (w x h from its (px, py)) appears in `shot` at (ox, oy).
bool MatchesAt(const host::Image& shot, const host::Image& part, int px, int py, int w, int h, int ox, int oy,
               int tolerance) {
  if (ox < 0 || oy < 0 || ox + w > shot.width || oy + h > shot.height) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(Sample(shot, ox + x, oy + y, c) - Sample(part, px + x, py + y, c)) > tolerance) return false;
  return true;
}

// Where the w x h block of `part` at (px, py) sits in the screenshot.
bool Find(const host::Image& shot, const host::Image& part, int px, int py, int w, int h, int tolerance, int* ox,
          int* oy) {
  for (int y = 0; y + h <= shot.height; ++y)
    for (int x = 0; x + w <= shot.width; ++x)
      if (MatchesAt(shot, part, px, py, w, h, x, y, tolerance)) {
        *ox = x;
        *oy = y;
        return true;
      }
  return false;
}

class EditDialogTest : public EditorFixture {
 protected:
  EditDialogTest() : EditorFixture("editor") {}

  void SetUp() override {
    EditorFixture::SetUp();
    std::string error;
    ASSERT_EQ(host::ReadImageFile(VALLO_TEST_DATA "/chelsea.png", chelsea_, error), 0) << error;
  }

  // Besides the blocks: no call went beyond what it told the host.
  void ExpectNothingLeaked(const std::string& debugLog) const override {
    EditorFixture::ExpectNothingLeaked(debugLog);
    EXPECT_EQ(debugLog.find("Over max"), std::string::npos) << debugLog;
  }

  // steps: the JSON list of steps for dialog 1000; extra: more script members.
  host::FilterRun Run(const host::Image& image, const std::string& steps, const std::string& extra = "",
                      std::optional<Rect> selection = std::nullopt) {
    return RunDialog(image, steps, otherDialogs_, extra, selection);
  }

  // One of the shipped actions replayed on the cat photograph without a dialog.
  host::FilterRun Replay(const std::string& actionName) const {
    host::ActionFile action;
    std::string error;
    host::FilterRun replay;
    EXPECT_EQ(host::LoadActionFile(VALLO_SOURCE_DIR "/scripts/actions/" + actionName, action, error), 0) << error;
    host::FilterOptions options;
    options.replay = action.descriptor;
    options.playInfo = plugInDialogDontDisplay;
    options.monitorSrgb = false;
    options.honourPipl = false;
    host::RunFilter(*module_, chelsea_, options, replay);
    return replay;
  }

  std::string otherDialogs_;  // more members of "dialogs": the steps of dialogs opened from 1000
  host::Image chelsea_;
};

TEST_F(EditDialogTest, OkWithResetParametersGivesThePixelsOfTheResetReplay) {
  const host::FilterRun dialog = Run(chelsea_, R"([{"click": 1}])");
  ASSERT_EQ(dialog.result, noErr) << dialog.message;
  ASSERT_TRUE(dialog.changed);

  const host::FilterRun replay = Replay("reset.json");
  ASSERT_EQ(replay.result, noErr) << replay.message;
  EXPECT_EQ(dialog.image.samples, replay.image.samples);
}

// What each button, check box and picture does, in the interface language.
TEST_F(EditDialogTest, EveryButtonCheckBoxAndPictureHasATooltipInTheInterfaceLanguage) {
  const int items[] = {1, 2, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 34, 66, 67, 68, 69, 70,
                       71, 72, 73, 74, 78, 79, 80, 81, 82, 83, 85, 86, 87};
  const struct {
    const char* lang;
    bool chinese;
    const char* okTip;
  } languages[] = {{"zh", true, "应用校正并关闭（Alt+单击：切换确定按钮的操作）"},
                   {"en", false, "Apply the correction and close (Alt-click: change what OK does)"}};
  for (const auto& l : languages) {
    SCOPED_TRACE(l.lang);
    setenv("VALLO_LANG", l.lang, 1);
    const host::FilterRun run = Run(chelsea_, R"([{"tooltips": true}, {"click": 2}])");
    setenv("VALLO_LANG", "zh", 1);
    const std::string log = Log();
    EXPECT_NE(log.find("tooltip 1: " + std::string(l.okTip) + "\n"), std::string::npos) << log;
    for (int item : items) {
      const std::string key = "dialog 1000: tooltip " + std::to_string(item) + ": ";
      const size_t at = log.rfind(key);
      ASSERT_NE(at, std::string::npos) << item << "\n" << log;
      const std::string tip = log.substr(at + key.size(), log.find('\n', at) - at - key.size());
      EXPECT_FALSE(tip.empty()) << item;
      bool cjk = false;
      for (unsigned char c : tip) cjk = cjk || (c >= 0xE3 && c <= 0xE9);
      EXPECT_EQ(cjk, l.chinese) << item << ": " << tip;
    }
  }
}

TEST_F(EditDialogTest, EscapeCancelsOnceAndStillWritesTheDialogPreferences) {
  // KeenColor mode is switched on, then Escape; the box's state is kept.
  const host::FilterRun run = Run(chelsea_, R"([{"click": 15}, {"key": "escape"}, {"wait": 400}, {"click": 2}])");
  EXPECT_EQ(run.result, userCanceledErr);
  EXPECT_FALSE(run.changed);
  EXPECT_EQ(ReadPrefs()->keenColorMode, 1);
  const std::string log = Log();
  EXPECT_NE(log.find("dialog 1000 ended with item 2"), std::string::npos) << log;
  // The cancel came from the key: the later steps never ran.
  EXPECT_EQ(log.find("no more script steps"), std::string::npos) << log;
}

TEST_F(EditDialogTest, StartupGuideOpensUntilDoNotShowAgainIsTicked) {
  WritePrefs([](PrefsRecord& p) { p.showStartWizard = 1; });
  const auto guideOpenings = [this] { return Count(Log(), "dialog 1002 ended"); };
  // Closed with the box left unticked: the guide comes again next time.
  otherDialogs_ = R"("1002": [[{"click": 1}]])";
  EXPECT_EQ(Run(chelsea_, R"([{"click": 2}])").result, userCanceledErr);
  EXPECT_EQ(guideOpenings(), 1u);
  EXPECT_EQ(ReadPrefs()->showStartWizard, 1);
  // "不再显示" ticked: the preference goes off and the next dialog opens without the guide.
  otherDialogs_ = R"("1002": [[{"set": 6, "check": 1}, {"click": 1}]])";
  EXPECT_EQ(Run(chelsea_, R"([{"click": 2}])").result, userCanceledErr);
  EXPECT_EQ(guideOpenings(), 2u);
  EXPECT_EQ(ReadPrefs()->showStartWizard, 0);
  otherDialogs_.clear();
  EXPECT_EQ(Run(chelsea_, R"([{"click": 2}])").result, userCanceledErr);
  EXPECT_EQ(guideOpenings(), 2u) << Log();
}

TEST_F(EditDialogTest, AltClickOnOkCyclesTheActionAndKeepsTheDialogOpen) {
  const struct {
    int clicks;
    int action;
  } cases[] = {{1, 1}, {3, 3}, {4, 0}};
  for (const auto& c : cases) {
    std::string steps = "[";
    for (int n = 0; n < c.clicks; ++n) steps += R"({"click": 1, "modifiers": ["alt"]}, )";
    steps += R"({"click": 2}])";
    const host::FilterRun run = Run(chelsea_, steps);
    EXPECT_EQ(run.result, userCanceledErr) << c.clicks;
    // Cancel was still there to press: OK never closed the dialog.
    EXPECT_EQ(Log().find("hidden or disabled"), std::string::npos) << c.clicks;
    EXPECT_EQ(ReadPrefs()->okAction, c.action) << c.clicks;
    WritePrefs();
    std::filesystem::remove(dir_ + "/log.txt");
  }
}

TEST_F(EditDialogTest, ControlClickOnOkWritesTheConfigurationOfTheEditAndStaysOpen) {
  WritePrefs([](PrefsRecord& p) { p.okAction = 3; });
  const std::string file = dir_ + "/edit.cc";
  const host::FilterRun run =
      Run(chelsea_, R"([{"click": 1, "modifiers": ["control"]}, {"click": 2}])", "\"choosers\": [\"" + file + "\"]");
  EXPECT_EQ(run.result, userCanceledErr);
  EXPECT_FALSE(run.changed);
  // The host hears which file was written, so it need not call the run cancelled.
  ASSERT_EQ(run.notices.size(), 1u);
  EXPECT_EQ(run.notices[0].code, kValloNoticeFileWritten);
  EXPECT_EQ(run.notices[0].detail, file);

  // The same edit compiled here: reset parameters in the default space.
  auto prefs = std::make_unique<PrefsRecord>();
  PrefsSetDefaults(prefs.get());
  auto pars = std::make_unique<TintbayPars>();
  pars->channelDepth = 1;
  WorkingSpace ws;
  WorkingSpaceDefault(&ws);
  ASSERT_EQ(EditStateInit(pars.get(), *prefs, ws), kOk);
  CCHandle* cc = nullptr;
  ASSERT_EQ(EditStateBuildTransform(pars.get(), kGroupAll, 1, 1, &cc), kOk);
  const std::string expected = dir_ + "/expected.cc";
  FileSpec spec{};
  ASSERT_EQ(FileSpecSetPath(&spec, expected.c_str()), 0);
  ASSERT_EQ(CCWriteFile(cc->circuit, &spec), 0);
  CCHandleFree(cc);
  EditStateFreeStuff(pars.get(), nullptr);
  const std::string written = ReadAll(file);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written, ReadAll(expected));
}

TEST_F(EditDialogTest, CustomSettingsAreChosenWithAltAndSavedFromTheDialog) {
  // Alt-click on Custom loads the shipped warm edit; OK then gives what the
  // custom replay gives.
  const std::string saved = dir_ + "/savedPars.txt";
  const host::FilterRun dialog =
      Run(chelsea_, R"([{"click": 12, "modifiers": ["alt"]}, {"click": 14}, {"click": 1}])",
          "\"choosers\": [\"" VALLO_SOURCE_DIR "/scripts/actions/warm.txt\", \"" + saved + "\"]");
  ASSERT_EQ(dialog.result, noErr);
  const host::FilterRun replay = Replay("custom.json");
  ASSERT_EQ(replay.result, noErr) << replay.message;
  EXPECT_NE(dialog.image.samples, chelsea_.samples);
  EXPECT_EQ(dialog.image.samples, replay.image.samples);
  // The saved file is the warm edit again, and the choice is remembered.
  auto fromFile = std::make_unique<EditPars>();
  auto warm = std::make_unique<EditPars>();
  ASSERT_EQ(CustomSettingsLoad(fromFile.get(), saved.c_str()), 0);
  ASSERT_EQ(CustomSettingsLoad(warm.get(), VALLO_SOURCE_DIR "/scripts/actions/warm.txt"), 0);
  EXPECT_FLOAT_EQ(fromFile->brightness, warm->brightness);
  EXPECT_EQ(std::memcmp(fromFile->balanceTarget, warm->balanceTarget, sizeof warm->balanceTarget), 0);
  EXPECT_STREQ(ReadPrefs()->customName, "warm.txt");
}

TEST_F(EditDialogTest, AltClickOnCustomAsksOnceAboutAnotherWorkingSpace) {
  // The warm edit, stored as if made in another RGB working space.
  auto other = std::make_unique<EditPars>();
  ASSERT_EQ(CustomSettingsLoad(other.get(), VALLO_SOURCE_DIR "/scripts/actions/warm.txt"), 0);
  other->refRGB.gamma = 1.8f;
  const std::string file = dir_ + "/otherSpacePars.txt";
  ASSERT_EQ(CustomSettingsSave(other.get(), file.c_str()), 0);
  const host::FilterRun reset = Run(chelsea_, R"([{"click": 1}])");
  const struct {
    int answer;
    bool applied;
  } cases[] = {{1, true}, {2, false}};
  for (const auto& c : cases) {
    WritePrefs();
    std::filesystem::remove(dir_ + "/log.txt");
    otherDialogs_ = R"("6000": [{"click": )" + std::to_string(c.answer) + "}]";
    const host::FilterRun run = Run(chelsea_, R"([{"click": 12, "modifiers": ["alt"]}, {"click": 1}])",
                                    "\"choosers\": [\"" + file + "\"]");
    otherDialogs_.clear();
    ASSERT_EQ(run.result, noErr);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "dialog 6000 ended"), 1u) << log;
    EXPECT_EQ(run.image.samples != reset.image.samples, c.applied) << c.answer;
  }
}

TEST_F(EditDialogTest, TabOffsetsSelectTheTools) {
  // After each tab click, one probe per panel: the hidden ones are logged.
  const int offsets[] = {10, 65, 66, 124, 125, 183, 184, 240};
  const int expectedTool[] = {0, 0, 1, 1, 2, 2, 3, 3};
  const int probes[4] = {34, 36, 41, 72};  // one item of each tool's panel
  std::string steps = "[";
  for (int off : offsets) {
    steps += R"({"mouse": 17, "at": [)" + std::to_string(off) + ", 8]}, ";
    for (int p : probes) steps += (p == 36 ? R"({"mouse": )" : R"({"click": )") + std::to_string(p) + "}, ";
  }
  steps += R"({"click": 2}])";
  Run(chelsea_, steps);
  std::istringstream log(Log());
  std::vector<int> hidden;
  for (std::string line; std::getline(log, line);) {
    const size_t at = line.find(": item ");
    if (at != std::string::npos && line.find("hidden or disabled") != std::string::npos)
      hidden.push_back(std::atoi(line.c_str() + at + 7));
  }
  ASSERT_EQ(hidden.size(), std::size(offsets) * 3);
  for (size_t n = 0; n < std::size(offsets); ++n) {
    for (int k = 0; k < 3; ++k)
      EXPECT_NE(hidden[n * 3 + k], probes[expectedTool[n]]) << "offset " << offsets[n];
  }
}

TEST_F(EditDialogTest, LinearBoxOnlyForSixteenBitImages) {
  host::Image deep = chelsea_;
  deep.depth = 16;
  for (auto& s : deep.samples) s = uint16_t(s * 257);
  for (const host::Image* image : {&chelsea_, &deep}) {
    std::filesystem::remove(dir_ + "/log.txt");
    const host::FilterRun run = Run(*image, R"([{"click": 16}, {"click": 1}])");
    ASSERT_EQ(run.result, noErr);
    const bool refused = Log().find("item 16 is hidden or disabled") != std::string::npos;
    EXPECT_EQ(refused, image->depth == 8);
  }
}

TEST_F(EditDialogTest, UndoIsDisabledAtOpenAndTakesBackOneChange) {
  const host::FilterRun reset = Run(chelsea_, R"([{"click": 1}])");
  const host::FilterRun keen = Run(chelsea_, R"([{"click": 10}, {"click": 1}])");
  std::filesystem::remove(dir_ + "/log.txt");
  const host::FilterRun undone = Run(chelsea_, R"([{"click": 9}, {"click": 10}, {"click": 9}, {"click": 9}, {"click": 1}])");
  ASSERT_EQ(undone.result, noErr);
  EXPECT_NE(keen.image.samples, reset.image.samples);
  EXPECT_EQ(undone.image.samples, reset.image.samples);
  // Disabled at open and again after the one undo.
  const std::string log = Log();
  EXPECT_EQ(Count(log, "item 9 is hidden or disabled"), 2u) << log;
}

TEST_F(EditDialogTest, PreviewIsTheImageThroughTheTransformAndBeforeItWithPreviewOff) {
  // KeenColor parameters, so the transform visibly changes the photograph;
  // the photograph fits the preview, so it is shown unreduced.
  WritePrefs([](PrefsRecord& p) { p.startWith = 0; });
  const host::FilterRun run =
      Run(chelsea_, "[" + ShotStep("on.png") + R"(, {"click": 5}, )" + ShotStep("off.png") + R"(, {"click": 5}, {"click": 1}])");
  ASSERT_EQ(run.result, noErr);
  ASSERT_NE(run.image.samples, chelsea_.samples);
  const host::Image on = Shot("on.png"), off = Shot("off.png");
  int x = 0, y = 0;
  // The filtered image is the photograph through the same transform.
  ASSERT_TRUE(Find(on, run.image, 0, 0, 16, 16, 0, &x, &y));
  EXPECT_TRUE(MatchesAt(on, run.image, 0, 0, run.image.width, run.image.height, x, y, 0));
  // Preview off in the all-edits scope: the untouched photograph.
  EXPECT_TRUE(MatchesAt(off, chelsea_, 0, 0, chelsea_.width, chelsea_.height, x, y, 1));
}

TEST_F(EditDialogTest, LargeWindowGrowsTheDialogAndItsPreviewWithinTheWorkArea) {
  host::Image astronaut;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(VALLO_TEST_DATA "/astronaut.png", astronaut, error), 0) << error;
  ASSERT_EQ(Run(astronaut, "[" + ShotStep("normal.png") + R"(, {"click": 2}])").result, userCanceledErr);
  WritePrefs([](PrefsRecord& p) { p.largeWindow = 1; });
  const host::FilterRun run = Run(astronaut, "[" + ShotStep("large.png") + R"(, {"click": 1}])");
  ASSERT_EQ(run.result, noErr);
  const host::Image normal = Shot("normal.png"), large = Shot("large.png");
  // The photograph is wider than the normal preview and no taller: the
  // window grows in width only, as far as the photograph or the work area.
  EXPECT_GT(large.width, normal.width);
  EXPECT_LE(large.width - normal.width, astronaut.width);
  EXPECT_EQ(large.height, normal.height);
}

TEST_F(EditDialogTest, AltClickZoomsToOneToOneAndBackAtBothDepthsAndWithASelection) {
  host::Image astronaut;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(VALLO_TEST_DATA "/astronaut.png", astronaut, error), 0) << error;
  host::Image deep = astronaut;
  deep.depth = 16;
  for (auto& v : deep.samples) v = uint16_t(v * 257);
  const struct {
    const host::Image* image;
    std::optional<Rect> selection;
  } cases[] = {{&astronaut, std::nullopt}, {&deep, std::nullopt}, {&astronaut, Rect{20, 6, 500, 506}}};
  for (const auto& c : cases) {
    const std::string click = R"({"mouse": 4, "at": [200, 200], "modifiers": ["alt"]})";
    const std::string hoverAlt = R"({"hover": 4, "at": [210, 200], "modifiers": ["alt"]})";
    const std::string hoverControl = R"({"hover": 4, "at": [200, 210], "modifiers": ["control"]})";
    std::filesystem::remove(dir_ + "/log.txt");
    const host::FilterRun run =
        Run(*c.image, "[" + ShotStep("reduced.png") + ", " + hoverAlt + ", " + click + ", " + ShotStep("zoomed.png") +
                          ", " + hoverAlt + ", " + hoverControl + ", " + click + ", " + ShotStep("back.png") +
                          R"(, {"click": 2}])",
            "", c.selection);
    // The pointer over the photograph: magnifier plus, then minus and the
    // hand once zoomed in.
    const std::string log = Log();
    const size_t plus = log.find("cursor 1008"), minus = log.find("cursor 1009"), hand = log.find("cursor 1037");
    EXPECT_TRUE(plus != std::string::npos && plus < minus && minus < hand && hand != std::string::npos) << log;
    EXPECT_EQ(run.result, userCanceledErr);
    const host::Image reduced = Shot("reduced.png"), zoomed = Shot("zoomed.png"), back = Shot("back.png");
    // A 48-pixel block from the middle of the photograph appears at 1:1 only
    // while zoomed in (compared with the 8-bit original at both depths).
    int x = 0, y = 0;
    EXPECT_TRUE(Find(zoomed, astronaut, 232, 232, 48, 48, 2, &x, &y)) << c.image->depth << (c.selection ? " selection" : "");
    EXPECT_FALSE(Find(reduced, astronaut, 232, 232, 48, 48, 2, &x, &y)) << c.image->depth << (c.selection ? " selection" : "");
    // The preview is the reduced view again (the readout beside it shows
    // the values under the pointer, which moved).
    const int previewWidth = reduced.width * 318 / 520;
    EXPECT_TRUE(MatchesAt(back, reduced, 0, 0, previewWidth, reduced.height, 0, 0, 0))
        << c.image->depth << (c.selection ? " selection" : "");
  }
}

TEST_F(EditDialogTest, ControlDragPansTheOneToOneView) {
  host::Image astronaut;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(VALLO_TEST_DATA "/astronaut.png", astronaut, error), 0) << error;
  // Zoomed in at the left edge, then dragged 20 pixels to the left: the view
  // scrolls 20 image pixels to the right.
  const host::FilterRun run =
      Run(astronaut, R"([{"mouse": 4, "at": [60, 200], "modifiers": ["alt"]}, )" + ShotStep("before.png") +
                         R"(, {"drag": 4, "path": [[200, 200], [190, 200], [180, 200]], "modifiers": ["control"]}, )" +
                         ShotStep("after.png") + R"(, {"click": 2}])");
  EXPECT_EQ(run.result, userCanceledErr);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(Find(Shot("before.png"), astronaut, 232, 232, 48, 48, 2, &x0, &y0));
  ASSERT_TRUE(Find(Shot("after.png"), astronaut, 232, 232, 48, 48, 2, &x1, &y1));
  EXPECT_EQ(x1, x0 - 20);
  EXPECT_EQ(y1, y0);
}

TEST_F(EditDialogTest, ZoomedPreviewIsSharpenedAndDenoisedAsThePassWill) {
  host::Image astronaut;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(VALLO_TEST_DATA "/astronaut.png", astronaut, error), 0) << error;
  for (int box : {85, 86}) {
    const host::FilterRun run =
        Run(astronaut, "[{\"click\": " + std::to_string(box) +
                           R"(}, {"mouse": 4, "at": [200, 200], "modifiers": ["alt"]}, )" + ShotStep("zoomed.png") +
                           R"(, {"click": 1}])");
    ASSERT_EQ(run.result, noErr);
    const host::Image zoomed = Shot("zoomed.png");
    // A block well inside the shown region: the same pixels the pass wrote,
    // and not those of the untouched photograph.
    int x = 0, y = 0;
    EXPECT_TRUE(Find(zoomed, run.image, 232, 232, 48, 48, 0, &x, &y)) << box;
    EXPECT_FALSE(Find(zoomed, astronaut, 232, 232, 48, 48, 1, &x, &y)) << box;
  }
}

TEST_F(EditDialogTest, SaveCustomWritesTheFileOfTheEdit) {
  const std::string saved = dir_ + "/resetPars.txt";
  Run(chelsea_, R"([{"click": 14}, {"click": 2}])", "\"choosers\": [\"" + saved + "\"]");
  // The same reset parameters written here.
  auto prefs = ReadPrefs();
  auto pars = std::make_unique<TintbayPars>();
  pars->channelDepth = 1;
  WorkingSpace ws;
  WorkingSpaceDefault(&ws);
  ASSERT_EQ(EditStateInit(pars.get(), *prefs, ws), kOk);
  const std::string expected = dir_ + "/expectedPars.txt";
  ASSERT_EQ(CustomSettingsSave(&pars->editPars, expected.c_str()), 0);
  EditStateFreeStuff(pars.get(), nullptr);
  const std::string written = ReadAll(saved);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written, ReadAll(expected));
}

TEST_F(EditDialogTest, PreferencesOpenFromTheDialogAndOnlyOkChangesThemAndTheDialog) {
  // Item 15 of the preferences hides the pixel values; the sample-size
  // button (6) of the editing dialog goes with them at once. The editing
  // dialog writes its own preferences as it closes: without the preferences
  // dialog, that file is what Cancel there must leave.
  const std::string steps = R"({"click": 6}, {"click": 2}])";
  Run(chelsea_, "[" + steps);
  const std::string unchanged = ReadAll(PrefsPath());
  ASSERT_FALSE(unchanged.empty());
  const struct {
    int button;
    bool applied;
  } cases[] = {{2, false}, {1, true}};
  for (const auto& c : cases) {
    WritePrefs();
    std::filesystem::remove(dir_ + "/log.txt");
    otherDialogs_ = R"("1005": [{"click": 15}, {"click": )" + std::to_string(c.button) + "}]";
    const host::FilterRun run = Run(chelsea_, R"([{"click": 8}, )" + steps);
    otherDialogs_.clear();
    EXPECT_EQ(run.result, userCanceledErr);
    const std::string log = Log();
    EXPECT_NE(log.find("dialog 1005 ended with item " + std::to_string(c.button)), std::string::npos) << log;
    EXPECT_EQ(log.find("item 6 is hidden or disabled") != std::string::npos, c.applied) << log;
    if (c.applied)
      EXPECT_EQ(ReadPrefs()->showPixelValues, 0);
    else
      EXPECT_EQ(ReadAll(PrefsPath()), unchanged);
  }
}

TEST_F(EditDialogTest, SharpenNoiseSettingsChangeTheEditOnlyWithOk) {
  host::Image astronaut;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(VALLO_TEST_DATA "/astronaut.png", astronaut, error), 0) << error;
  host::Image deep = astronaut;
  deep.depth = 16;
  for (auto& v : deep.samples) v = uint16_t(v * 257);
  // The photograph that fits the preview is shown 1:1 and sharpened there;
  // the larger one is read through the host's 1:1 requests (at both depths)
  // and shown reduced. A failed read would end the settings with the block
  // put back.
  for (const host::Image* image : {&chelsea_, &astronaut, &deep}) {
    const bool oneToOne = image == &chelsea_;
    WritePrefs();
    const host::FilterRun plain = Run(*image, R"([{"click": 85}, {"click": 1}])");
    ASSERT_EQ(plain.result, noErr);
    const int32_t plainAmount = ReadPrefs()->previousPars.sharpenNoise.sharpenAmount;
    ASSERT_NE(plainAmount, 24);
    // The largest amount from the start, without the settings dialog.
    WritePrefs([](PrefsRecord& p) {
      p.sharpenNoise.sharpenOn = 1;
      p.sharpenNoise.sharpenAmount = 24;
    });
    const host::FilterRun started = Run(*image, R"([{"click": 1}])");
    ASSERT_EQ(started.result, noErr);
    ASSERT_NE(started.image.samples, plain.image.samples);
    for (int button : {1, 2}) {
      WritePrefs();
      std::filesystem::remove(dir_ + "/log.txt");
      otherDialogs_ = R"("1008": [{"drag": 6, "path": [[2, 5], [400, 5]]}, {"click": )" + std::to_string(button) + "}]";
      const host::FilterRun run = Run(*image, "[{\"click\": 85}, " + ShotStep("before.png") +
                                                  R"(, {"click": 87}, )" + ShotStep("after.png") +
                                                  R"(, {"click": 1}])");
      otherDialogs_.clear();
      ASSERT_EQ(run.result, noErr) << button;
      EXPECT_NE(Log().find("dialog 1008 ended with item " + std::to_string(button)), std::string::npos) << Log();
      EXPECT_EQ(run.image.samples, (button == 1 ? started : plain).image.samples) << button << " " << oneToOne;
      EXPECT_EQ(ReadPrefs()->previousPars.sharpenNoise.sharpenAmount, button == 1 ? 24 : plainAmount)
          << button;
      // The preview shows the view it showed before, sharpened anew at 1:1.
      const bool changed = Shot("before.png").samples != Shot("after.png").samples;
      EXPECT_EQ(changed, oneToOne && button == 1) << button << " " << oneToOne;
    }
  }
}

// A host that serves the preview and then refuses further requests.
host::FilterSession* gRefusingSession = nullptr;
int gRequestsServed = 0;
OSErr gRefusal = noErr;
OSErr RefuseAfterThePreview() {
  // The reduced read takes two requests; the zoom that follows is refused.
  return ++gRequestsServed > 2 ? gRefusal : gRefusingSession->advanceState();
}

TEST_F(EditDialogTest, HostRefusingARequestEndsTheDialogWithItsCodeAndLeaksNothing) {
  host::Image astronaut;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(VALLO_TEST_DATA "/astronaut.png", astronaut, error), 0) << error;
  std::ofstream(dir_ + "/script.json")
      << R"({"dialogs": {"1000": [{"mouse": 4, "at": [200, 200], "modifiers": ["alt"]}, {"click": 1}]}})";
  setenv("VALLO_AUTOMATION", (dir_ + "/script.json").c_str(), 1);
  for (OSErr refusal : {memFullErr, userCanceledErr}) {
    host::FilterOptions options;
    options.honourPipl = false;
    host::FilterSession session(*module_, astronaut, options);
    gRefusingSession = &session;
    gRequestsServed = 0;
    gRefusal = refusal;
    session.record().advanceState = RefuseAfterThePreview;
    ASSERT_EQ(session.call(filterSelectorParameters), noErr);
    ASSERT_EQ(session.call(filterSelectorPrepare), noErr);
    EXPECT_EQ(session.call(filterSelectorStart), refusal);
    // OK was never pressed: the refused zoom ended the dialog.
    EXPECT_NE(Log().find("dialog 1000 ended with item 2"), std::string::npos) << Log();
    std::filesystem::remove(dir_ + "/log.txt");
    gRefusingSession = nullptr;
  }
  unsetenv("VALLO_AUTOMATION");
}

}  // namespace
