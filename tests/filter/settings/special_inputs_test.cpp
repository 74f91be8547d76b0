// The module's file readers given a folder, a FIFO nobody writes to, a
// socket or a device where a file belongs (a chooser or a preference can
// name any path): the stream layer refuses to open them for reading, custom
// settings Load reports an open error and changes nothing, and the
// preferences read keeps the defaults. Each runs in a child with a time
// limit, so a reader that waits on the FIFO fails instead of hanging.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "filter/base/status.h"
#include "filter/base/stream.h"
#include "filter/settings/settings.h"
#include "tests/support/special_files.h"

namespace {

namespace fs = std::filesystem;

class SpecialInputs : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(testing::TempDir()) / ("special_inputs_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(specialfiles::Make(dir.string(), "", &specials));
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  std::vector<specialfiles::Special> specials;
};

constexpr int kSeconds = 20;

TEST_F(SpecialInputs, StreamsOpenForReadingOnlyRegularFiles) {
  for (const specialfiles::Special& s : specials) {
    for (const char* mode : {"rb", "r+b"}) {
      const int exit = specialfiles::ExitCodeWithin(kSeconds, [&] {
        FileSpec spec;
        FileStream stream;
        if (FileSpecSetPath(&spec, s.path.c_str()) != kOk) return 20;
        const int status = StreamOpen(&stream, &spec, mode);
        if (status == kOk) StreamClose(&stream);
        return status == kErrOpen ? 0 : 10;
      });
      EXPECT_EQ(exit, 0) << s.what << " " << mode << ": 10 opened, -1 hung";
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(s.path))) << s.what << " was replaced";
  }
  // An update stream still makes a missing file, and reads a regular one.
  const std::string made = (dir / "made").string();
  FileSpec spec;
  FileStream stream;
  ASSERT_EQ(FileSpecSetPath(&spec, made.c_str()), kOk);
  ASSERT_EQ(StreamOpen(&stream, &spec, "r+b"), kOk);
  ASSERT_EQ(StreamWrite(&stream, "abc", 3), kOk);
  ASSERT_EQ(StreamClose(&stream), kOk);
  ASSERT_EQ(StreamOpen(&stream, &spec, "rb"), kOk);
  char back[3] = {};
  EXPECT_EQ(StreamRead(&stream, back, 3), kOk);
  EXPECT_EQ(std::string(back, 3), "abc");
  StreamClose(&stream);
}

TEST_F(SpecialInputs, CustomSettingsLoadReportsAnOpenErrorAndKeepsTheRecord) {
  for (const specialfiles::Special& s : specials) {
    const int exit = specialfiles::ExitCodeWithin(kSeconds, [&] {
      auto pars = std::make_unique<EditPars>();
      if (EditParsInit(pars.get(), nullptr) != 0) return 20;
      pars->brightness = 0.625f;
      const int status = CustomSettingsLoad(pars.get(), s.path.c_str());
      if (status != kErrOpen) return 10;
      return pars->brightness == 0.625f ? 0 : 11;
    });
    EXPECT_EQ(exit, 0) << s.what << ": 10 not an open error, 11 record changed, -1 hung";
  }
}

TEST_F(SpecialInputs, PreferencesThatAreNotAFileLeaveTheDefaults) {
  for (const specialfiles::Special& s : specials) {
    if (s.what == "device") continue;  // the module's own folder holds no devices
    const int exit = specialfiles::ExitCodeWithin(kSeconds, [&] {
      PrefsRecord prefs, defaults;
      PrefsSetDefaults(&prefs);
      PrefsSetDefaults(&defaults);
      PrefsReadFile(nullptr, s.path.c_str(), &prefs);
      return prefs.startWith == defaults.startWith && prefs.okAction == defaults.okAction ? 0 : 10;
    });
    EXPECT_EQ(exit, 0) << s.what << ": 10 not the defaults, -1 hung";
  }
}

}  // namespace
