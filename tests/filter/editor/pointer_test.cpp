// Real clicks on the filter's dialogs: a pointer step at the centre of every
// control, delivered to the dialog's window so that Qt's own hit testing
// picks the widget, must land on that control and do what a click on it
// does. Controls covered by a frame stacked above them fail here although
// the by-id steps still reach them. Also: the Preview box switches the
// preview between the corrected and the original image with a real click.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/filter/editor/editor_fixture.h"
#include "tests/support/pointer_sweep.h"

namespace {

using editor_test::Count;
using editor_test::EditorFixture;
using pointer_sweep::ClickSteps;
using pointer_sweep::ExpectClicksLand;
using pointer_sweep::IdsExcept;
using pointer_sweep::ReadClicks;
using pointer_sweep::ReadTemplate;

std::string TemplatePath(int dialog) {
  return VALLO_SOURCE_DIR "/filter/resources/dialogs/" + std::to_string(dialog) + ".json";
}

std::string Join(std::initializer_list<std::string> steps) {
  std::string all;
  for (const std::string& s : steps) {
    if (s.empty()) continue;
    all += (all.empty() ? "" : ", ") + s;
  }
  return all;
}

// The tool tabs by id (their offsets inside the strip pick the tool).
std::string ToolTab(int tool) {
  static const int kAt[] = {20, 90, 150, 210};
  return R"({"mouse": 17, "at": [)" + std::to_string(kAt[tool]) + ", 8]}";
}

bool Contains(const std::set<int>& set, const std::set<int>& wanted, std::string* missing) {
  for (int id : wanted)
    if (!set.count(id)) *missing += " " + std::to_string(id);
  return missing->empty();
}

class PointerTest : public EditorFixture {
 protected:
  PointerTest() : EditorFixture("pointer") {}

  void SetUp() override {
    EditorFixture::SetUp();
    std::string error;
    ASSERT_EQ(host::ReadImageFile(VALLO_TEST_DATA "/chelsea.png", image_, error), 0) << error;
    WritePrefs([](PrefsRecord& p) { p.showPixelValues = 1; });
  }

  host::FilterRun Run(const std::string& steps) { return RunDialog(image_, "[" + steps + "]", otherDialogs_); }

  host::Image image_;
  std::string otherDialogs_;
};

TEST_F(PointerTest, EveryControlOfEachToolTakesARealClickAtItsCentre) {
  const auto items = ReadTemplate(TemplatePath(1000));
  // OK would filter and end the run; Cancel ends it last. The tab strip is
  // clicked once per pass, then the pass's own tool is chosen again. The
  // panel frame (84) has the panel's controls over its centre.
  const std::string sweep = ClickSteps(IdsExcept(items, {1, 2, 17, 84}));
  std::string steps;
  for (int tool = 0; tool < 4; ++tool)
    steps = Join({steps, ToolTab(tool), ClickSteps({17}), ToolTab(tool), sweep});
  const host::FilterRun run = Run(Join({steps, ClickSteps({2})}));
  EXPECT_EQ(run.result, userCanceledErr);
  const std::string log = Log();
  EXPECT_NE(log.find("dialog 1000 ended with item 2"), std::string::npos) << log;
  // The tone box opens the define-colour dialog; its Cancel takes the mark back.
  const std::set<int> landed = ExpectClicksLand(ReadClicks(log, 1000), items, {74});
  std::string missing;
  EXPECT_TRUE(Contains(landed,
                       {2, 3, 4, 5, 6, 7, 8, 10, 12, 13, 14, 15, 17, 35, 36, 37, 38, 57, 62, 74, 75, 76, 77, 78,
                        80, 81, 85, 86},
                       &missing))
      << "never clicked:" << missing << "\n"
      << log;
}

TEST_F(PointerTest, PreviewBoxShowsTheOriginalAndTheCorrectionWithARealClick) {
  const host::FilterRun run =
      Run(Join({ShotStep("plain.png"), R"({"click": 10})", ShotStep("corrected.png"), ClickSteps({5}),
                ShotStep("off.png"), ClickSteps({5}), ShotStep("on_again.png"), ClickSteps({2})}));
  EXPECT_EQ(run.result, userCanceledErr);
  const std::string log = Log();
  EXPECT_EQ(Count(log, ": item 5, check 1->0, reported 5"), 1u) << log;
  EXPECT_EQ(Count(log, ": item 5, check 0->1, reported 5"), 1u) << log;
  // The preview is the left part of the dialog, clear of the panel.
  const auto preview = [this](const std::string& name) {
    host::Image shot = Shot(name);
    std::vector<uint16_t> left;
    const int width = shot.width * 55 / 100;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) left.push_back(shot.samples[shot.index(x, y, c)]);
    return left;
  };
  const auto plain = preview("plain.png"), corrected = preview("corrected.png");
  ASSERT_FALSE(plain.empty());
  ASSERT_NE(plain, corrected) << "the automatic correction changed nothing to compare";
  EXPECT_EQ(preview("off.png"), plain);
  EXPECT_EQ(preview("on_again.png"), corrected);
}

// The other dialogs, each opened from the editing dialog the way a person
// opens it, swept, and closed by a real click on its last item.
TEST_F(PointerTest, EveryControlOfTheOtherDialogsTakesARealClickAtItsCentre) {
  const std::string hueTab = ToolTab(3);
  const struct Case {
    int dialog;
    std::string opener;  // steps of dialog 1000
    std::string others;  // more dialogs of the script
    int last;            // clicked after the sweep: it ends the dialog
    std::set<int> mustLand;
    bool guide;
  } cases[] = {
      {1002, "", "", 1, {1, 2, 3, 4}, true},
      {1005, R"({"click": 8})", "", 2, {2, 3, 4, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 20, 43, 44}, false},
      {1006, R"({"click": 8})", R"("1005": [{"click": 7}, {"click": 2}])", 2,
       {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18}, false},
      {1008, R"({"click": 85}, {"click": 87})", "", 2, {2, 3, 4, 6, 28, 29, 30}, false},
      {1009, hueTab + R"(, {"click": 75})", "", 2, {2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 18, 19, 20}, false},
      {1004,
       hueTab + R"(, {"mouse": 4, "at": [80, 240]}, {"hold": ["alt"]}, {"hover": 4, "at": [100, 100]}, )" +
           R"({"click": 69}, {"release": "all"})",
       "", 2, {2, 3, 4, 5, 10, 11, 13}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    using Tweak = void (*)(PrefsRecord&);
    const Tweak withGuide = [](PrefsRecord& p) {
      p.showPixelValues = 1;
      p.showStartWizard = 1;
    };
    const Tweak withoutGuide = [](PrefsRecord& p) { p.showPixelValues = 1; };
    WritePrefs(c.guide ? withGuide : withoutGuide);
    const size_t logBefore = Log().size();
    const auto items = ReadTemplate(TemplatePath(c.dialog));
    // OK, where it is not the last, would end the dialog early.
    const std::string sweep = ClickSteps(IdsExcept(items, {1, c.last}));
    const std::string closing = ClickSteps({c.last});
    const std::string dialogs = "\"" + std::to_string(c.dialog) + "\": [" + Join({sweep, closing}) + "]" +
                                (c.others.empty() ? "" : ", " + c.others);
    otherDialogs_ = dialogs;
    const host::FilterRun run = Run(Join({c.opener, ClickSteps({2})}));
    otherDialogs_.clear();
    EXPECT_EQ(run.result, userCanceledErr);
    const std::string log = Log().substr(logBefore);
    EXPECT_NE(log.find("dialog " + std::to_string(c.dialog) + " ended with item " + std::to_string(c.last)),
              std::string::npos)
        << log;
    const std::set<int> landed = ExpectClicksLand(ReadClicks(log, c.dialog), items);
    std::string missing;
    EXPECT_TRUE(Contains(landed, c.mustLand, &missing)) << "never clicked:" << missing << "\n" << log;
  }
}

TEST_F(PointerTest, AboutBoxClosesOnARealClickOnEitherPart) {
  // OK and Cancel lie outside the window: nobody can click them.
  const std::string script = dir_ + "/about.json";
  std::ofstream(script) << R"({"dialogs": {"6002": [[)" << ClickSteps({1, 2, 3}) << "], [" << ClickSteps({4})
                        << "]]}}";
  setenv("VALLO_AUTOMATION", script.c_str(), 1);
  EXPECT_EQ(host::RunAbout(*module_), noErr);
  EXPECT_EQ(host::RunAbout(*module_), noErr);
  unsetenv("VALLO_AUTOMATION");
  const std::string log = Log();
  const auto clicks = ReadClicks(log, 6002);
  const std::set<int> landed = ExpectClicksLand(clicks, ReadTemplate(TemplatePath(6002)));
  EXPECT_EQ(landed, (std::set<int>{3, 4})) << log;
  EXPECT_EQ(Count(log, "outside the dialog; nothing done"), 2u) << log;
  EXPECT_NE(log.find("dialog 6002 ended with item 3"), std::string::npos) << log;
  EXPECT_NE(log.find("dialog 6002 ended with item 4"), std::string::npos) << log;
}

// Nothing from the toolkit on standard error in a normal run: the large
// window (the dialog resized after it exists), the tools, the preferences.
TEST_F(PointerTest, NormalRunsSayNothingOnStandardError) {
  const std::string errPath = dir_ + "/stderr.txt";
  for (int large : {0, 1}) {
    SCOPED_TRACE(large);
    WritePrefs(large ? +[](PrefsRecord& p) { p.largeWindow = 1; } : nullptr);
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* err = std::fopen(errPath.c_str(), "w");
    ASSERT_TRUE(saved >= 0 && err);
    dup2(fileno(err), 2);
    otherDialogs_ = R"("1005": [{"click": 2}], "1008": [{"click": 2}])";
    const host::FilterRun run = Run(Join({ToolTab(1), ToolTab(2), ToolTab(3), ClickSteps({5}), R"({"click": 8})",
                                          R"({"click": 85}, {"click": 87})", ClickSteps({2})}));
    otherDialogs_.clear();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(err);
    EXPECT_EQ(run.result, userCanceledErr);
    EXPECT_EQ(editor_test::ReadAll(errPath), "");
  }
}

}  // namespace
