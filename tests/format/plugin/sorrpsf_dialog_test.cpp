// The module's dialogs driven by automation scripts: the key prompt of a
// protected file (right key, wrong key, no key) and the options dialog
// (lossless, a bad quality corrected on OK, Cancel), with screenshots.
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "format/plugin/format_state.h"
#include "tests/format/plugin/sorrpsf_support.h"
#include "tests/support/pointer_sweep.h"

namespace sxftest {
namespace {

const host::DescriptorItem kEmbedded = Enum("Encd", "oEL7", "oEL0");
const host::DescriptorItem kLossless = Enum("Md  ", "oEL6", "oEL8");

class DialogTest : public ModuleTest {
 protected:
  // The module's windowing layer reads the script when its first dialog opens.
  void UseScript(const std::string& json) {
    const std::string path = Path("script.json");
    std::ofstream(path) << json;
    ::setenv("VALLO_AUTOMATION", path.c_str(), 1);
    ::setenv("VALLO_SCREENSHOT_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VALLO_AUTOMATION");
    ::unsetenv("VALLO_SCREENSHOT_DIR");
    ModuleTest::TearDown();
  }
};

TEST_F(DialogTest, KeyPromptRightWrongAndNoKey) {
  const host::Image image = hosttest::Photo("chelsea.png", 96, 80);
  ASSERT_EQ(Save(image, Path("k.sxf"), Script({kLossless, kEmbedded, Text("oELa", "secret"), Int("oELb", 25)})), 0);
  UseScript(R"({"dialogs": {"110": [[{"set": 1041, "text": "secret"}, {"click": 1}],
                                    [{"set": 1041, "text": "wrong"}, {"click": 1}],
                                    [{"click": 1}]]}})");
  host::Image back;
  host::FormatRun run;
  ASSERT_EQ(Open(Path("k.sxf"), back), 0);
  EXPECT_TRUE(back.samples == image.samples);
  EXPECT_EQ(Open(Path("k.sxf"), back), -kSxfWrongKey);
  ASSERT_EQ(Open(Path("k.sxf"), back, &run), 0);
  ASSERT_EQ(back.samples.size(), image.samples.size());
  EXPECT_FALSE(back.samples == image.samples);  // only the free quality without the key
  // Stopping at the free quality is no damage: the host hears nothing.
  EXPECT_TRUE(run.notices.empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "dialog_110.png"));
}

TEST_F(DialogTest, OptionsDialogLosslessCorrectionAndCancel) {
  const host::Image image = hosttest::Photo("chelsea.png", 64, 48);
  UseScript(R"({"dialogs": {"101": [
      [{"set": 1004, "check": 1}, {"set": 1036, "check": 1}, {"set": 1021, "text": "abc"}, {"click": 1},
       {"click": 1}],
      [{"set": 1003, "check": 1}, {"click": 1}],
      [{"click": 2}]]}})");
  host::FormatRun run;
  // First opening: "abc" is corrected to 100 on OK, the second OK accepts it.
  ASSERT_EQ(Save(image, Path("a.sxf"), Script({Int("Qlty", 40), kEmbedded}), plugInDialogDisplay, &run), 0);
  ASSERT_TRUE(run.recorded && Find(*run.recorded, "Qlty"));
  EXPECT_EQ(Find(*run.recorded, "Qlty")->integer, 100);
  EXPECT_TRUE(std::filesystem::exists(dir / "dialog_101.png"));
  // Second: lossless.
  ASSERT_EQ(Save(image, Path("b.sxf"), Script({Int("Qlty", 40), kEmbedded}), plugInDialogDisplay, &run), 0);
  ASSERT_TRUE(run.recorded);
  EXPECT_TRUE(Find(*run.recorded, "Md  "));
  host::Image back;
  ASSERT_EQ(Open(Path("b.sxf"), back), 0);
  EXPECT_TRUE(back.samples == image.samples);
  // Third: Cancel ends quietly with 200 and leaves no file.
  EXPECT_EQ(Save(image, Path("c.sxf"), Script({Int("Qlty", 40), kEmbedded}), plugInDialogDisplay), 200);
  EXPECT_FALSE(std::filesystem::exists(Path("c.sxf")));
}

// Real clicks at the centre of every control land on that control (Qt's
// hit testing picks it, not the script); Cancel, clicked last, ends it.
TEST_F(DialogTest, OptionsDialogTakesARealClickOnEveryControl) {
  using namespace pointer_sweep;
  const auto items = ReadTemplate(VALLO_SOURCE_DIR "/format/plugin/resources/dialogs/101.json");
  const std::string log = Path("log.txt");
  ::setenv("VALLO_AUTOMATION_LOG", log.c_str(), 1);
  UseScript(R"({"dialogs": {"101": [)" + ClickSteps(IdsExcept(items, {1, 2})) + ", " + ClickSteps({2}) + "]}}");
  const host::Image image = hosttest::Photo("chelsea.png", 64, 48);
  EXPECT_EQ(Save(image, Path("c.sxf"), Script({Int("Qlty", 40), kEmbedded}), plugInDialogDisplay), 200);
  ::unsetenv("VALLO_AUTOMATION_LOG");
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("dialog 101 ended with item 2"), std::string::npos) << text;
  const std::set<int> landed = ExpectClicksLand(ReadClicks(text, 101), items);
  for (int id : {2, 3, 1003, 1004, 1036, 1021, 1037, 1000, 1038, 1020, 1039, 1040, 1047})
    EXPECT_TRUE(landed.count(id)) << id << "\n" << text;
}

// A key of the longest length passes the options dialog, the key prompt
// and scripting alike; one character more is refused or cut off in each.
TEST_F(DialogTest, LongestKeyIsTheSameInEveryPath) {
  const std::string longest(size_t(kSxfMaxKeyText), 'k');
  const std::string tooLong = longest + "x";
  const host::Image image = hosttest::Photo("chelsea.png", 64, 48);
  EXPECT_EQ(Save(image, Path("s.sxf"), Script({kLossless, kEmbedded, Text("oELa", tooLong), Int("oELb", 25)}),
                 plugInDialogSilent),
            sorrpsf::kReportScriptParams);
  ASSERT_EQ(Save(image, Path("s.sxf"), Script({kLossless, kEmbedded, Text("oELa", longest), Int("oELb", 25)}),
                 plugInDialogSilent),
            0);
  UseScript(R"({"dialogs": {"101": [{"set": 1047, "check": 1}, {"set": 1041, "text": ")" + tooLong +
            R"("}, {"set": 1049, "text": "25"}, {"click": 1}],
                              "110": [{"set": 1041, "text": ")" + tooLong + R"("}, {"click": 1}]}})");
  host::FormatRun run;
  ASSERT_EQ(Save(image, Path("d.sxf"), Script({kLossless, kEmbedded}), plugInDialogDisplay, &run), 0);
  ASSERT_TRUE(run.recorded && Find(*run.recorded, "oELa"));
  EXPECT_EQ(Find(*run.recorded, "oELa")->bytes, longest);
  host::Image back;
  ASSERT_EQ(Open(Path("s.sxf"), back), 0);
  EXPECT_TRUE(back.samples == image.samples);
  const auto* state = reinterpret_cast<const sorrpsf::FormatState*>(dataWord);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(std::string(state->keyText), longest);
}

// plughost answers the key prompt with --key; a wrong key leaves no output.
TEST_F(DialogTest, PlughostOpenWithKey) {
  const std::string cmd = std::string(PLUGHOST_PATH) + " ";
  const std::string png = std::string(VALLO_TEST_DATA) + "/coffee.png";
  ASSERT_EQ(std::system((cmd + "save " SORRPSF_PATH " " + png + " -o " + Path("k.sxf") +
                         " --lossless --key 'Sesam öffne' --free-quality 10").c_str()),
            0);
  ASSERT_EQ(std::system((cmd + "open " SORRPSF_PATH " " + Path("k.sxf") + " -o " + Path("k.png") +
                         " --key 'Sesam öffne'").c_str()),
            0);
  host::Image a, b;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(png, a, error), 0);
  ASSERT_EQ(host::ReadImageFile(Path("k.png"), b, error), 0);
  EXPECT_TRUE(a.samples == b.samples);
  EXPECT_NE(std::system((cmd + "open " SORRPSF_PATH " " + Path("k.sxf") + " -o " + Path("w.png") +
                         " --key falsch 2>/dev/null").c_str()),
            0);
  EXPECT_FALSE(std::filesystem::exists(Path("w.png")));
}

}  // namespace
}  // namespace sxftest
