// A normal interactive run says nothing on standard error: plughost's filter
// driven through the editing dialog and the dialogs it opens (preferences,
// sharpen/noise settings, a window resize) ends with OK, status 0 and an
// empty standard error, whatever Qt platform the environment selects
// (offscreen under ctest; the X server when run under scripts/with-xvfb).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/host/plughost_cli_support.h"

namespace {

class QuietRun : public hosttest::PlughostRun {};

TEST_F(QuietRun, AFilterRunThroughItsDialogsWritesNothingToStandardError) {
  const std::string config = path("config"), runtime = path("runtime");
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(runtime);
  chmod(runtime.c_str(), 0700);  // as a login session has it
  const std::string script = path("script.json");
  std::ofstream(script) << R"({"dialogs": {
    "1000": [{"resize": [900, 640]}, {"wait": 300}, {"click": 8}, {"click": 85}, {"click": 87},
             {"screenshot": ")" << path("shot.png") << R"("}, {"click": 1}],
    "1005": [{"set": 11, "check": 0}, {"click": 1}],
    "1008": [{"click": 30}, {"drag": 6, "path": [[10, 7], [40, 7], [60, 7]]}, {"click": 1}]}})";
  const std::string photo = Photo("in.png", 800, 600);
  const auto r = Run("filter " + Q(TINTBAY_PATH) + " " + Q(photo) + " -o " + Q(path("out.png")) +
                         " --ui-script " + Q(script) + " --ui-log " + Q(path("log.txt")) + " --no-progress",
                     "export XDG_CONFIG_HOME=" + Q(config) + " XDG_RUNTIME_DIR=" + Q(runtime), 120);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The run went where the script led it.
  const std::string log = Slurp(path("log.txt"));
  for (const char* step : {"dialog 1005 ended with item 1", "dialog 1008 ended with item 1",
                           "dialog 1000 ended with item 1", "dialog 1000: resized to "})
    EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;
  EXPECT_TRUE(std::filesystem::exists(path("out.png")));
}

}  // namespace
