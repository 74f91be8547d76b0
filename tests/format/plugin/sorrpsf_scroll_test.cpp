// The options dialog's scroll bars, clicked by automation: each arrow click
// steps the paired edit by one within its limits, and a typed number moves
// the bar, which the next click then starts from.
#include <cstdlib>
#include <fstream>

#include "tests/format/plugin/sorrpsf_support.h"

namespace sxftest {
namespace {

const host::DescriptorItem kEmbedded = Enum("Encd", "oEL7", "oEL0");

class ScrollTest : public ModuleTest {
 protected:
  void UseScript(const std::string& json) {
    const std::string path = Path("script.json");
    std::ofstream(path) << json;
    ::setenv("VALLO_AUTOMATION", path.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VALLO_AUTOMATION");
    ModuleTest::TearDown();
  }
};

TEST_F(ScrollTest, QualityArrowsStepClampAndFollowTypedNumbers) {
  const host::Image image = hosttest::Photo("chelsea.png", 64, 48);
  const std::string shot = std::string(VALLO_BUILD_DIR) + "/screenshots/sorrpsf_options_scrolled.png";
  struct Case {
    const char* name;
    std::string steps;
    int quality;
  };
  const Case cases[] = {
      {"three clicks up from 75",
       R"([{"scroll": 1044, "arrow": "up", "count": 3}, {"screenshot": ")" + shot + R"("}, {"click": 1}])",
       78},
      {"clamped at 100",
       R"([{"set": 1021, "text": "98"}, {"scroll": 1044, "arrow": "up", "count": 5}, {"click": 1}])", 100},
      {"clamped at 1",
       R"([{"set": 1021, "text": "2"}, {"scroll": 1044, "arrow": "down", "count": 4}, {"click": 1}])", 1},
      // "abc" is no number: the click steps from where typing 40 left the bar.
      {"typed 40 moves the bar",
       R"([{"set": 1021, "text": "40"}, {"set": 1021, "text": "abc"}, {"scroll": 1044, "arrow": "up"}, {"click": 1}])",
       41},
      {"down from 75", R"([{"scroll": 1044, "arrow": "down", "count": 2}, {"click": 1}])", 73},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseScript(std::string(R"({"dialogs": {"101": )") + c.steps + "}}");
    host::FormatRun run;
    ASSERT_EQ(Save(image, Path("q.sxf"), Script({Int("Qlty", 75), kEmbedded}), plugInDialogDisplay, &run), 0);
    ASSERT_TRUE(run.recorded && Find(*run.recorded, "Qlty"));
    EXPECT_EQ(Find(*run.recorded, "Qlty")->integer, c.quality);
  }
  EXPECT_TRUE(std::filesystem::exists(shot));
}

// The ratio and free-quality bars step their own edits only.
TEST_F(ScrollTest, EveryBarStepsItsOwnEdit) {
  const host::Image image = hosttest::Photo("chelsea.png", 64, 48);
  UseScript(R"({"dialogs": {"101": [{"set": 1038, "check": 1}, {"scroll": 1046, "arrow": "up", "count": 2},
                                    {"scroll": 1044, "arrow": "up"}, {"click": 1}]}})");
  host::FormatRun run;
  ASSERT_EQ(Save(image, Path("r.sxf"), Script({Int("Rt  ", 10), kEmbedded}), plugInDialogDisplay, &run), 0);
  ASSERT_TRUE(run.recorded && Find(*run.recorded, "Rt  "));
  EXPECT_EQ(Find(*run.recorded, "Rt  ")->integer, 12);  // the disabled quality bar is not clicked
}

}  // namespace
}  // namespace sxftest
