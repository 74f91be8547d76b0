// Colour samples, the sample-size button, the pixel-value readout and the
// cursors of the editing dialog's preview, driven headless through the real
// module and the host library. The module runs with diagnostics on, so the
// readout writes each drawing to the debug log as its cells read.
#include "filter/editor/samples_readout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "filter/editor/preview.h"
#include "host/host.h"
#include "tests/filter/editor/editor_fixture.h"

namespace {

using editor_test::Count;
using editor_test::EditorFixture;
using editor_test::ProcessTempDir;

std::vector<std::string> LinesWith(const std::string& text, const std::string& what) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(what) != std::string::npos) out.push_back(line);
  return out;
}

// Image pixels with known colours: a gradient in the top left corner
// (red x * 8, green y * 8, blue 100), black and white patches along the
// bottom left, orange on the rest of the left half, sky blue on the right.
constexpr int kWidth = 240, kHeight = 160;
struct Patch {
  int x, y;  // a pixel well inside it
};
constexpr Patch kOrange{80, 70}, kBlue{180, 70}, kBlack{30, 140}, kWhite{90, 140};

host::Image TestImage() {
  host::Image im;
  im.width = kWidth;
  im.height = kHeight;
  im.allocate();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      int rgb[3] = {20, 180, 240};
      if (x < 40 && y < 40) {
        rgb[0] = x * 8, rgb[1] = y * 8, rgb[2] = 100;
      } else if (y >= 120 && x < 60) {
        rgb[0] = rgb[1] = rgb[2] = 10;
      } else if (y >= 120 && x < 120) {
        rgb[0] = rgb[1] = rgb[2] = 250;
      } else if (x < 120) {
        rgb[0] = 200, rgb[1] = 100, rgb[2] = 50;
      }
      for (int c = 0; c < 3; ++c) im.samples[im.index(x, y, c)] = uint16_t(rgb[c]);
    }
  return im;
}

class SamplesReadoutTest : public EditorFixture {
 protected:
  SamplesReadoutTest() : EditorFixture("samples") {}

  static void SetUpTestSuite() {
    EditorFixture::SetUpTestSuite();
    if (HasFatalFailure()) return;
    // Control and Shift held at the module's first call switch its
    // diagnostics on for the rest of the process.
    const std::string dir = ProcessTempDir("samples_diag");
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/script.json") << R"({"keys": ["control", "shift"], "messageBoxes": [1]})";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("VALLO_AUTOMATION", (dir + "/script.json").c_str(), 1);
    host::RunAbout(*module_);
    unsetenv("VALLO_AUTOMATION");
    std::filesystem::remove_all(dir);
  }

  // With diagnostics on, the module writes its count of blocks after every
  // call; none may be left.
  void ExpectNothingLeaked(const std::string& debugLog) const override {
    EXPECT_FALSE(std::regex_search(debugLog, std::regex("ul_nMallocs = [1-9]"))) << debugLog;
  }

  // The last drawing of the readout, as its cells read.
  std::string LastReadout() const {
    const auto lines = LinesWith(DebugLog(), "readout ");
    return lines.empty() ? "" : lines.back();
  }

  // Runs the dialog on the test image with these steps for dialog 1000 and
  // clears the logs first.
  host::FilterRun Run(const std::string& steps, const std::string& alertSteps = R"([{"click": 1}])") {
    std::filesystem::remove(dir_ + "/log.txt");
    std::filesystem::remove(dir_ + "/Vallohue/ValloDebug.txt");
    return RunDialog(TestImage(), steps, R"("6000": )" + alertSteps);
  }

  // Where image pixel (x, y) lies in the preview item: learnt once from
  // where a Shift-click placed its sample.
  std::string At(int x, int y) {
    if (!offsetKnown_) {
      Run(R"([{"mouse": 4, "at": [236, 264], "modifiers": ["shift"]}, {"click": 2}])");
      std::smatch m;
      const std::string debug = DebugLog();
      EXPECT_TRUE(std::regex_search(debug, m, std::regex("sample 1 at (\\d+),(\\d+)"))) << debug;
      offsetV_ = 264 - std::stoi(m[1]);
      offsetH_ = 236 - std::stoi(m[2]);
      offsetKnown_ = true;
    }
    return "[" + std::to_string(x + offsetH_) + ", " + std::to_string(y + offsetV_) + "]";
  }
  std::string ShiftClick(int x, int y) {
    return R"({"mouse": 4, "at": )" + At(x, y) + R"(, "modifiers": ["shift"]})";
  }
  std::string Hover(int x, int y) { return R"({"hover": 4, "at": )" + At(x, y) + "}"; }
  // Lets the items asked to redraw paint before the next step looks.
  static constexpr const char* kSettle = R"({"wait": 150}, )";

  static bool offsetKnown_;
  static int offsetH_, offsetV_;
};

bool SamplesReadoutTest::offsetKnown_ = false;
int SamplesReadoutTest::offsetH_ = 0;
int SamplesReadoutTest::offsetV_ = 0;

TEST_F(SamplesReadoutTest, ThreeShiftClicksGiveTwoSamplesAndOneAlertAndAMarkCanBeDraggedElsewhere) {
  const std::string shot = VALLO_BUILD_DIR "/screenshots/editor_samples_readout.png";
  std::filesystem::create_directories(VALLO_BUILD_DIR "/screenshots");
  Run("[" + ShiftClick(kOrange.x, kOrange.y) + ", " + ShiftClick(kBlue.x, kBlue.y) + ", " +
      ShiftClick(kWhite.x, kWhite.y) + ", " + kSettle + R"({"screenshot": ")" + shot + R"("}, )" +
      R"({"drag": 4, "path": [)" + At(kOrange.x, kOrange.y) + ", " + At(kBlack.x, kBlack.y) +
      R"(], "modifiers": ["shift"]}, )" + kSettle + R"({"click": 2}])");
  const std::string log = Log();
  EXPECT_EQ(Count(log, "dialog 6000 opened"), 1u) << log;
  const std::string debug = DebugLog();
  EXPECT_EQ(Count(debug, "sample 1 at"), 2u) << debug;  // placed, then moved
  EXPECT_EQ(Count(debug, "sample 2 at"), 1u) << debug;
  EXPECT_EQ(Count(debug, "sample 3"), 0u);
  // Sample #1 now reads the black patch, #2 still the blue one; the scope
  // covers all edits, so before is the image itself.
  const std::string readout = LastReadout();
  EXPECT_NE(readout.find("#1 R: 10/"), std::string::npos) << readout << debug;
  EXPECT_NE(readout.find("#2 R: 20/"), std::string::npos) << readout;
  EXPECT_NE(readout.find("G:180/"), std::string::npos) << readout;
  EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST_F(SamplesReadoutTest, MarkDroppedOutsideTheImageIsRemovedAndTheReadoutFallsBackToThePointer) {
  const std::string before = dir_ + "/before.png", after = dir_ + "/after.png";
  Run("[" + std::string(kSettle) + R"({"screenshot": ")" + before + R"("}, )" +
      ShiftClick(kOrange.x, kOrange.y) + R"(, {"drag": 4, "path": [)" + At(kOrange.x, kOrange.y) + ", " +
      At(kWidth + 20, kOrange.y) + R"(], "modifiers": ["shift"]}, )" + kSettle + R"({"screenshot": ")" +
      after + R"("}, {"click": 2}])");
  const std::string readout = LastReadout();
  EXPECT_EQ(readout.find("#1"), std::string::npos) << readout;
  EXPECT_NE(readout.find("readout pointer"), std::string::npos) << readout;
  // The exclusive-or mark went without a trace.
  host::Image a, b;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(before, a, error), 0) << error;
  ASSERT_EQ(host::ReadImageFile(after, b, error), 0) << error;
  ASSERT_EQ(a.samples.size(), b.samples.size());
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < a.samples.size(); ++i)
    if (a.samples[i] != b.samples[i] && !differing++) first = i / size_t(a.channels());
  EXPECT_EQ(differing, 0u) << "first at " << first % size_t(a.width) << "," << first / size_t(a.width);
}

TEST_F(SamplesReadoutTest, SampleSizeStepsBackAndForthFromTheStoredSizeAndIsStored) {
  const struct {
    int stored;
    int clicks;
    std::vector<int> sizes;
  } cases[] = {{2, 5, {1, 0, 1, 2, 1}}, {0, 3, {1, 2, 1}}, {1, 2, {2, 1}}};
  for (const auto& c : cases) {
    WritePrefs([](PrefsRecord&) {});
    auto prefs = ReadPrefs();
    prefs->sampleSize = c.stored;
    ASSERT_EQ(PrefsWriteFile(nullptr, PrefsPath().c_str(), prefs.get()), 0);
    std::string steps = "[" + ShiftClick(kOrange.x, kOrange.y) + ", ";
    for (int n = 0; n < c.clicks; ++n) steps += R"({"click": 6}, )";
    Run(steps + R"({"click": 2}])");
    std::vector<int> sizes;
    for (const std::string& line : LinesWith(DebugLog(), "sample size "))
      sizes.push_back(std::atoi(line.c_str() + line.find("sample size ") + 12));
    EXPECT_EQ(sizes, c.sizes) << c.stored;
    EXPECT_EQ(ReadPrefs()->sampleSize, c.sizes.back()) << c.stored;
  }
}

TEST_F(SamplesReadoutTest, SampleAtTheImageCornerAveragesOnlyPixelsInsideTheImage) {
  // The gradient's corner: red x * 8 and green y * 8. A 5 x 5 square is
  // shifted inwards to pixels 0..4 (mean 16); a single pixel reads 0.
  const struct {
    int size;
    const char* expected;
  } cases[] = {{2, "#1 R: 16/ 16 G: 16/ 16 B:100/100"},
               {1, "#1 R:  8/  8 G:  8/  8 B:100/100"},
               {0, "#1 R:  0/  0 G:  0/  0 B:100/100"}};
  for (const auto& c : cases) {
    auto prefs = ReadPrefs();
    prefs->sampleSize = c.size;
    ASSERT_EQ(PrefsWriteFile(nullptr, PrefsPath().c_str(), prefs.get()), 0);
    Run("[" + ShiftClick(0, 0) + ", " + kSettle + R"({"click": 2}])");
    const std::string readout = LastReadout();
    EXPECT_NE(readout.find(c.expected), std::string::npos) << c.size << ": " << readout;
  }
}

TEST_F(SamplesReadoutTest, ReadoutStepsThroughRgbCmykAndHsbForThePixelUnderThePointer) {
  // Orange (200, 100, 50): hue 20 degrees, saturation 75 %, brightness 78 %.
  std::string steps = "[" + Hover(kOrange.x, kOrange.y) + ", ";
  for (int n = 0; n < 4; ++n)
    steps += kSettle + std::string(R"({"click": 7}, )") + Hover(kOrange.x, kOrange.y) + ", ";
  Run(steps + kSettle + R"({"click": 2}])");
  std::vector<std::string> lines;
  for (const std::string& line : LinesWith(DebugLog(), "readout pointer"))
    if (line.find('/') != std::string::npos) lines.push_back(line);
  std::vector<std::string> modes;
  for (const std::string& line : lines) {
    const char* mode =
        line.find("R:200/") != std::string::npos ? "RGB"
        : line.find("H: 20/") != std::string::npos && line.find("S: 75/") != std::string::npos &&
                line.find("B: 78/") != std::string::npos
            ? "HSB"
        : line.find("C:") != std::string::npos && line.find("K:") != std::string::npos ? "CMYK"
                                                                                       : "other";
    if (modes.empty() || modes.back() != mode) modes.push_back(mode);
  }
  // The host offers colour services: RGB, CMYK, HSB, RGB, CMYK.
  const std::vector<std::string> expected = {"RGB", "CMYK", "HSB", "RGB", "CMYK"};
  EXPECT_EQ(std::vector<std::string>(modes.end() - std::min(modes.size(), expected.size()), modes.end()),
            expected)
      << DebugLog();
  EXPECT_EQ(ReadPrefs()->readoutMode, 2);
}

TEST_F(SamplesReadoutTest, WithoutTheHostsColourServicesTheReadoutStepsBetweenRgbAndHsbOnly) {
  WritePrefs([](PrefsRecord& p) { p.readoutMode = 2; });
  // Shown as RGB, then HSB, RGB, HSB: never CMYK.
  std::string steps = "[" + Hover(kOrange.x, kOrange.y) + ", ";
  for (int n = 0; n < 3; ++n)
    steps += kSettle + std::string(R"({"click": 7}, )") + Hover(kOrange.x, kOrange.y) + ", ";
  steps += kSettle + std::string(R"({"click": 2}])");
  std::filesystem::remove(dir_ + "/Vallohue/ValloDebug.txt");
  std::ofstream(dir_ + "/script.json") << R"({"dialogs": {"1000": )" << steps << "}}";
  setenv("VALLO_AUTOMATION", (dir_ + "/script.json").c_str(), 1);
  host::FilterOptions options;
  options.honourPipl = false;
  options.monitorSrgb = false;
  host::FilterSession session(*module_, TestImage(), options);
  session.record().colorServices = nullptr;
  ASSERT_EQ(session.call(filterSelectorParameters), noErr);
  ASSERT_EQ(session.call(filterSelectorPrepare), noErr);
  session.call(filterSelectorStart);
  unsetenv("VALLO_AUTOMATION");
  std::vector<std::string> valued;
  for (const std::string& line : LinesWith(DebugLog(), "readout pointer"))
    if (line.find('/') != std::string::npos) valued.push_back(line);
  ASSERT_FALSE(valued.empty()) << DebugLog();
  EXPECT_NE(valued.front().find("R:200/"), std::string::npos) << valued.front();
  EXPECT_NE(valued.back().find("H: 20/"), std::string::npos) << valued.back();
  for (const std::string& line : valued) EXPECT_EQ(line.find("C:"), std::string::npos) << line;
  EXPECT_EQ(ReadPrefs()->readoutMode, 1);
}

TEST_F(SamplesReadoutTest, CursorFollowsTheToolTheModifiersAndTheLightnessUnderThePointer) {
  // Sample size 1: the middle cursor of each group of three.
  WritePrefs([](PrefsRecord& p) { p.sampleSize = 1; });
  const auto tab = [](int offset) { return R"({"mouse": 17, "at": [)" + std::to_string(offset) + ", 8]}"; };
  const std::string outside = R"({"hover": 4, "at": [2, 2]})";
  const std::string shiftHover =
      R"({"hover": 4, "at": )" + At(kOrange.x, kOrange.y) + R"(, "modifiers": ["shift"]})";
  const std::string toolClick = R"({"mouse": 4, "at": )" + At(kOrange.x, kOrange.y) + "}";
  // The tool click is a neutral click: Undo takes it back, so that the later
  // tools see the orange as it is.
  const std::string undo = R"({"click": 9})";
  Run("[" + Hover(kOrange.x, kOrange.y) + ", " + toolClick + ", " + undo + ", " + outside + ", " +
      shiftHover + ", " + tab(70) + ", " + Hover(kBlack.x, kBlack.y) + ", " + Hover(kOrange.x, kOrange.y) +
      ", " + tab(200) + ", " + Hover(kBlue.x, kBlue.y) + ", " + tab(130) + ", " + Hover(kBlue.x, kBlue.y) +
      R"(, {"click": 2}])");
  std::vector<int> cursors;
  for (const std::string& line : LinesWith(Log(), "cursor ")) cursors.push_back(std::atoi(line.c_str() + 7));
  // Off the image the arrow; the arrows that come while the pointer goes to
  // the tabs are not the point here.
  ASSERT_GE(cursors.size(), 4u) << Log();
  EXPECT_EQ(cursors[3], 0) << Log();
  std::vector<int> shown;
  for (int c : cursors)
    if (c != 0) shown.push_back(c);
  // Neutral dropper, held down while it clicks; sample crosshair; tool 1:
  // black, then white dropper; tool 3: hollow dropper; tool 2: crosshair.
  const std::vector<int> expected = {1014, 1023, 1014, 1011, 1020, 1017, 1032, 1011};
  EXPECT_EQ(shown, expected) << Log();
}

// The clipping display, row by row, on the unedited image.
TEST_F(SamplesReadoutTest, TheEndOfTheDialogFreesThePreviewWithItsLogLines) {
  ASSERT_EQ(Run(R"([{"click": 2}])").result, userCanceledErr);
  const std::string log = DebugLog();
  size_t at = log.find("FreeTintbayParsStuff...");
  for (const char* line : {"  Freed BeforeCC and AfterCC", "  Canzoom", "  need to free image2", "  freed image2",
                           "  freed previewImage", "... FreeTintbayParsStuff done"}) {
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    at = log.find(std::string(line) + "\n", at);
    EXPECT_NE(at, std::string::npos) << line << "\n" << log;
  }
}

TEST(PreviewClipDisplay, WhiteShowsOnlyFullChannelsAndBlackOnlyEmptyOnes) {
  const uint8_t row[9] = {255, 254, 0, 1, 128, 255, 0, 0, 0};
  const struct {
    uint8_t white, black;
    uint8_t expected[9];
  } cases[] = {
      {1, 0, {255, 0, 0, 0, 0, 255, 0, 0, 0}},
      {0, 1, {255, 255, 0, 255, 255, 255, 0, 0, 0}},
      {0, 0, {255, 254, 0, 1, 128, 255, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto pars = std::make_unique<TintbayPars>();
    pars->showClipWhite = c.white;
    pars->showClipBlack = c.black;
    pars->previewOn = 0;  // before, and in the all-edits scope that is the image
    pars->beforeIsOriginal = 1;
    pars->channelDepth = 1;
    pars->shownWidth = 3;
    pars->shownHeight = 1;
    uint8_t in[9], out[9] = {};
    std::copy(std::begin(row), std::end(row), in);
    const EditPixels pixels{in, 9, out, 9};
    ASSERT_EQ(PreviewTransformRows(pars.get(), pixels), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 9), std::vector<uint8_t>(c.expected, c.expected + 9))
        << int(c.white) << int(c.black);
  }
}

}  // namespace
