// The help window on the module's own help text, driven headless:
// screenshots of every topic, the window fitted to its text, the guide
// button's page, the "不再显示" box and the preference, missing files and
// topics.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "filter/editor/help_window.h"
#include "filter/settings/settings.h"
#include "tests/filter/ui/ui_test_support.h"
#include "tests/support/special_files.h"

namespace {

// Snapshot of help dialog 1002 as it first appeared; the defaults let a test tell a window that
// never showed (shown stays false, dontShowCheck stays -1) from a read one.
struct Layout {
  bool shown = false;
  // Filled by Read from the client area and from items 3 (text), 1 (OK), 4 (guide button) and 6
  // (the box).
  UiRect client{}, text{}, ok{}, guide{}, dontShow{};
  int outerWidth = 0, outerHeight = 0;
  bool dontShowVisible = false;
  int dontShowCheck = -1;
  // Height one more wrapped line adds, measured by Read; the pixel scan and the startup-guide size
  // check both depend on it.
  int lineGap = 0;
  // Starts false and any non-white pixel in the band from three to one line heights above the
  // item's bottom sets it.
  bool inkInLastLines = false;   // the text reaches down to the item's last lines
  bool bottomGapBlank = true;    // and nothing is cut off at its bottom
  std::string title;
};

// Reads every field from a live dialog; it is called from the shown callback, before any scripted
// step runs.
Layout Read(UiWindow d) {
  Layout l;
  l.shown = true;
  char title[256];
  // The title stays empty when GuiDialogTitle returns nonzero, which makes the English title check
  // fail rather than read garbage.
  if (GuiDialogTitle(static_cast<GuiDialog*>(d), title, sizeof title) == 0) l.title = title;
  Ui_Dlg_ClientRect_Get(d, &l.client);
  Ui_Dlg_Size_Get(d, &l.outerWidth, &l.outerHeight);
  Ui_Item_Rect_Get(d, 3, &l.text);
  Ui_Item_Rect_Get(d, 1, &l.ok);
  Ui_Item_Rect_Get(d, 4, &l.guide);
  Ui_Item_Rect_Get(d, 6, &l.dontShow);
  l.dontShowVisible = GuiItemVisible(static_cast<GuiDialog*>(d), 6);
  Ui_Item_Check_Get(d, 6, &l.dontShowCheck);
  // A 1-pixel-wide rect forces "x x" to wrap onto two lines while "x" takes one, so the difference
  // is one line's height: for example one = 16 and two = 32 gives lineGap 16.
  int one = 0, two = 0;
  UiRect narrow{0, 0, 1, 10};
  Ui_Draw_TextHeight(d, "x", &narrow, &one);
  Ui_Draw_TextHeight(d, "x x", &narrow, &two);
  l.lineGap = two - one;
  // Each paragraph is followed by one empty line: the last lineGap rows of
  // the item stay white, and the rows above them hold the last paragraph.
  for (int v = l.text.top; v < l.text.bottom; ++v) {
    for (int h = l.text.left; h < l.text.right; ++h) {
      uint8_t px[3];
      Ui_Draw_PixelGet(d, h, v, px);
      if (px[0] == 255 && px[1] == 255 && px[2] == 255) continue;
      if (v >= l.text.bottom - l.lineGap) l.bottomGapBlank = false;
      else if (v >= l.text.bottom - 3 * l.lineGap) l.inkInLastLines = true;
    }
  }
  return l;
}

// Each test gets a fresh copy of the module's help text in a temp file and prefs with the startup
// guide switched on.
class HelpWindowTest : public UiDialogTest {
 protected:
  void SetUp() override {
    UiDialogTest::SetUp();
    // Cleared again in TearDown before the base teardown, so reports never reach this fixture's
    // state after it is gone.
    Ui_Report_SetStateRef(&state);
    char folder[kUiPathSize];
    ASSERT_EQ(Ui_Path_SetToTempFolder(folder, sizeof folder), kOk);
    ASSERT_EQ(Ui_Path_SetToTempFile(state, folder, helpFile, sizeof helpFile), kOk);
    // Resource 1000 is the help text every test reads; EnglishHelpWindowTest sets VALLO_LANG
    // before this runs, and its prefix check shows the file then holds the English text.
    ASSERT_EQ(Ui_ResToFile(state, SysFourCC("LUsf"), 1000, helpFile), kOk);
    // With the guide on, the startup guide's box starts unticked;
    // DontShowAgainDecidesThePreference overrides this per case.
    prefs.showStartWizard = 1;
  }
  void TearDown() override {
    // Also removes the file ATopicTallerThanTheScreen rewrites.
    std::remove(helpFile);
    Ui_Report_SetStateRef(nullptr);
    UiDialogTest::TearDown();
  }
  // Opens `topic` with these steps for dialog 1002; the layout as the
  // window first showed.
  Layout Open(int topic, const std::string& steps, int* status) {
    Layout seen;
    // Only template 1002 is read, so an alert (6000) cannot overwrite the layout; if help never
    // shows, seen keeps shown == false.
    OnDialogShown([&](UiWindow d) {
      if (GuiDialogTemplateId(static_cast<GuiDialog*>(d)) == 1002) seen = Read(d);
    });
    // Any alert is answered with item 1 so an error path cannot leave the run waiting.
    Script(R"({"dialogs": {"1002": )" + steps + R"(, "6000": [{"click": 1}]}})");
    *status = Help_Show(state, helpFile, topic, &prefs);
    return seen;
  }
  char helpFile[kUiPathSize] = {};
  PrefsRecord prefs{};
};

// For example topic 2003 gives the path for help_2003.png.
std::string Shot(int topic) { return ScreenshotPath(("help_" + std::to_string(topic) + ".png").c_str()); }

// Fourteen topics, 2000 through 2013 inclusive, each opened, screenshotted and closed with OK.
TEST_F(HelpWindowTest, EveryTopicOpensSizedToItsText) {
  Layout first{};
  for (int topic = 2000; topic <= 2013; ++topic) {
    SCOPED_TRACE(topic);
    int status = -99;
    Layout l = Open(topic, R"([{"screenshot": ")" + Shot(topic) + R"("}, {"click": 1}])", &status);
    EXPECT_EQ(status, kOk);
    ASSERT_TRUE(l.shown);
    // Topic 2000's layout is the width reference for the later text topics.
    if (topic == 2000) first = l;
    EXPECT_GT(l.lineGap, 0);
    EXPECT_TRUE(l.inkInLastLines);
    EXPECT_TRUE(l.bottomGapBlank);
    // The bottom row sits under the text, inside the window.
    EXPECT_GE(l.ok.top, l.text.bottom);
    EXPECT_EQ(l.guide.top, l.ok.top);
    EXPECT_LE(l.ok.bottom, l.client.bottom);
    EXPECT_LE(l.ok.right, l.client.right);
    // Box 6 is shown on the startup guide and hidden on every other topic.
    EXPECT_EQ(l.dontShowVisible, topic == kHelpStartupGuide);
    if (topic != kHelpStartupGuide) {
      // Text topics keep the item's width; only the height follows the text.
      EXPECT_EQ(l.text.left, first.text.left);
      EXPECT_EQ(l.text.right, first.text.right);
      EXPECT_EQ(l.ok.right, first.ok.right);
    }
  }
}

// The English edition: its help text and pictures, the same fitting.
class EnglishHelpWindowTest : public HelpWindowTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp so the extracted help file is the English one. TearDown sets "zh"
    // afterwards rather than unsetting the variable.
    setenv("VALLO_LANG", "en", 1);
    HelpWindowTest::SetUp();
  }
  void TearDown() override {
    HelpWindowTest::TearDown();
    setenv("VALLO_LANG", "zh", 1);
  }
};

TEST_F(EnglishHelpWindowTest, EveryTopicOpensSizedToItsEnglishText) {
  std::ifstream in(helpFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // rfind with position 0 only matches at the start, so this is a prefix test.
  EXPECT_EQ(text.str().rfind("Kromiva Tintbay Pro Help", 0), 0u);
  for (int topic = 2000; topic <= 2013; ++topic) {
    SCOPED_TRACE(topic);
    int status = -99;
    Layout l = Open(topic, R"([{"screenshot": ")" + ScreenshotPath(("help_en_" + std::to_string(topic) + ".png").c_str()) +
                               R"("}, {"click": 1}])", &status);
    EXPECT_EQ(status, kOk);
    ASSERT_TRUE(l.shown);
    EXPECT_TRUE(l.inkInLastLines);
    EXPECT_TRUE(l.bottomGapBlank);
    EXPECT_GE(l.ok.top, l.text.bottom);
    EXPECT_LE(l.ok.bottom, l.client.bottom);
    EXPECT_EQ(l.title, "Kromiva Tintbay Pro Help");
  }
}

TEST_F(HelpWindowTest, StartupGuideFitsItsPicture) {
  int status = -99;
  // The overview gives the text-topic positions the guide's layout is compared with.
  Layout text = Open(kHelpOverview, R"([{"click": 1}])", &status);
  Layout guide = Open(kHelpStartupGuide, R"([{"screenshot": ")" + ScreenshotPath("help_startup_guide.png") +
                                             R"("}, {"click": 1}])",
                      &status);
  ASSERT_EQ(status, kOk);
  ASSERT_TRUE(guide.shown);
  // Picture 1017 is 560 x 356 and wider than the text item: the item takes
  // the picture's size plus one empty line.
  EXPECT_EQ(guide.text.right - guide.text.left, 560);
  EXPECT_EQ(guide.text.bottom - guide.text.top, 356 + guide.lineGap);
  // Positive only if the picture widened the item, which the right-anchored checks below rely on.
  const int widthGain = (guide.text.right - guide.text.left) - (text.text.right - text.text.left);
  ASSERT_GT(widthGain, 0);
  EXPECT_EQ(guide.ok.right - guide.client.right, text.ok.right - text.client.right);  // OK follows the right edge
  EXPECT_EQ(guide.guide.left, text.guide.left);                                      // button 4 only moves down
  EXPECT_EQ(guide.dontShow.left - guide.ok.left, text.dontShow.left - text.ok.left);
  // The box moves down by exactly as much as OK does.
  EXPECT_EQ(guide.dontShow.top, text.dontShow.top + (guide.ok.top - text.ok.top));
  EXPECT_TRUE(guide.dontShowVisible);
  EXPECT_EQ(guide.dontShowCheck, 0);  // the guide is on: the box starts unticked
}

TEST_F(HelpWindowTest, ATopicTallerThanTheScreenIsCutAtTheItemsBottom) {
  // Replaces the extracted help file with one topic of 200 paragraphs, far more than fits on a
  // screen.
  std::FILE* f = std::fopen(helpFile, "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("#2000 long\n", f);
  for (int n = 0; n < 200; ++n)
    std::fprintf(f, "?\n第 %d 段：一段很长的说明文字，会在窗口的宽度内自动换行，一直写到屏幕的底部以下。\n*\n", n);
  std::fputs("##\n", f);
  std::fclose(f);
  int status = -99;
  Layout l = Open(kHelpOverview, R"([{"screenshot": ")" + ScreenshotPath("help_long_topic.png") + R"("}, {"click": 1}])",
                  &status);
  EXPECT_EQ(status, kOk);
  ASSERT_TRUE(l.shown);
  UiRect screen;
  ASSERT_EQ(Ui_Screen_WorkArea(&screen), kOk);
  // The window's outer height is capped at the work area's height.
  EXPECT_EQ(l.outerHeight, screen.bottom - screen.top);
  EXPECT_GE(l.ok.top, l.text.bottom);
  EXPECT_LE(l.ok.bottom, l.client.bottom);
}

TEST_F(HelpWindowTest, DontShowAgainDecidesThePreference) {
  // before is the preference going in, after the expected preference once the window closes.
  struct Case {
    const char* name;
    int topic;
    uint8_t before;
    const char* steps;
    uint8_t after;
  };
  const Case cases[] = {
      {"ticked and OK", kHelpStartupGuide, 1, R"([{"click": 6}, {"click": 1}])", 0},
      {"ticked and closed", kHelpStartupGuide, 1, R"([{"click": 6}, {"end": 2}])", 0},
      {"ticked twice", kHelpStartupGuide, 1, R"([{"click": 6}, {"click": 6}, {"click": 1}])", 1},
      {"left alone", kHelpStartupGuide, 1, R"([{"click": 1}])", 1},
      {"unticked when already off", kHelpStartupGuide, 0, R"([{"set": 6, "check": 0}, {"click": 1}])", 1},
      {"already off, left alone", kHelpStartupGuide, 0, R"([{"click": 1}])", 0},
      {"hidden box on other topics", kHelpOverview, 1, R"([{"click": 6}, {"click": 1}])", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prefs.showStartWizard = c.before;
    int status = -99;
    Layout l = Open(c.topic, c.steps, &status);
    EXPECT_EQ(status, kOk);
    ASSERT_TRUE(l.shown);
    // The box starts ticked exactly when the guide is already off: before 1 gives 0, before 0
    // gives 1.
    EXPECT_EQ(l.dontShowCheck, c.before ? 0 : 1);
    // "ticked and closed" ends with item 2 yet still gives 0, so the box counts however the window
    // closes. In the "hidden box" case the click on item 6 is skipped, so 1 stays.
    EXPECT_EQ(prefs.showStartWizard, c.after);
  }
}

// Sets a variable for a scope and unsets it afterwards rather than restoring an earlier value.
// name_ is not copied, so the name must outlive the object, as the literals used here do.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(HelpWindowTest, GuideButtonLogsTheTopicsPageInAnAutomatedRun) {
  const std::string script = std::string(helpFile) + ".script.json", log = std::string(helpFile) + ".log";
  // An empty JSON script so that VALLO_AUTOMATION names an existing file.
  std::ofstream(script) << "{}";
  ScopedEnv automation("VALLO_AUTOMATION", script);
  ScopedEnv automationLog("VALLO_AUTOMATION_LOG", log);
  // Topic mapped to the string resource holding its page address; several topics share one page.
  const struct {
    int topic;
    int pageString;
  } cases[] = {{2000, 1048}, {2001, 1049}, {2004, 1052}, {2005, 1070}, {2006, 1069},
               {2007, 1048}, {2008, 1113}, {2009, 1130}, {2010, 1129}, {2013, 1129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    // Cleared per case so the find below can only match this case's entry.
    std::remove(log.c_str());
    int status = -99;
    Open(c.topic, R"([{"click": 4}, {"click": 1}])", &status);
    EXPECT_EQ(status, kOk);
    char address[kUiPathSize];
    Ui_ResToCString(state, c.pageString, address, sizeof address);
    EXPECT_EQ(std::string(address).rfind("https://www.vallohue.example/", 0), 0u);
    // The logged line must be exactly "open document " plus the address from the string resource,
    // ended by a newline.
    EXPECT_NE(ReadAll(log).find(std::string("open document ") + address + "\n"), std::string::npos) << ReadAll(log);
  }
  std::remove(script.c_str());
  std::remove(log.c_str());
}

TEST_F(HelpWindowTest, MissingFileOrTopicIsReportedAndShowsNothing) {
  std::string alert;
  bool helpShown = false;
  OnDialogShown([&](UiWindow d) {
    const int id = GuiDialogTemplateId(static_cast<GuiDialog*>(d));
    // Accumulates across all calls, so the final checks cover every failure path.
    helpShown |= id == 1002;
    if (id == 6000) {
      char text[512];
      // The alert's item 3 holds the message text.
      Ui_Item_Text_Get(d, 3, text, sizeof text);
      alert = text;
    }
  });
  Script(R"({"dialogs": {"1002": [{"click": 1}], "6000": [{"click": 1}]}})");

  EXPECT_EQ(Help_Show(state, "/nonexistent/help.txt", kHelpOverview, &prefs), kErrOpen);
  EXPECT_NE(alert.find("打开文件出错"), std::string::npos) << alert;
  EXPECT_NE(alert.find("/nonexistent/help.txt"), std::string::npos) << alert;

  alert.clear();
  // Topic 1999 is absent from the file, so the call fails with a format error instead of showing
  // an empty window.
  EXPECT_EQ(Help_Show(state, helpFile, 1999, &prefs), kErrFormat);
  EXPECT_NE(alert.find("数据格式出错"), std::string::npos) << alert;
  EXPECT_FALSE(helpShown);
  // Failed calls leave the preference as SetUp set it.
  EXPECT_EQ(prefs.showStartWizard, 1);
  // A null state is rejected before any file is read; no alert is checked.
  EXPECT_EQ(Help_Show(nullptr, helpFile, kHelpOverview, &prefs), kErrParam);

  // A help file that is a folder, a FIFO nobody writes to, a socket or a
  // device is an open error naming it, at once (an alarm ends the test
  // process should the read ever wait).
  const std::string dir = testing::TempDir() + "/help_special_" + std::to_string(::getpid());
  // The process id keeps parallel test processes apart, and removing the folder first clears
  // leftovers from an earlier run.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<specialfiles::Special> specials;
  ASSERT_TRUE(specialfiles::Make(dir, "", &specials));
  for (const specialfiles::Special& s : specials) {
    alert.clear();
    ::alarm(20);
    EXPECT_EQ(Help_Show(state, s.path.c_str(), kHelpOverview, &prefs), kErrOpen) << s.what;
    ::alarm(0);
    // The alert must name the special file's path.
    EXPECT_NE(alert.find(s.path), std::string::npos) << alert;
  }
  EXPECT_FALSE(helpShown);
  std::filesystem::remove_all(dir);
}

}  // namespace
