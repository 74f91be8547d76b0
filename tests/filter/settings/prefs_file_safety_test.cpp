// The preferences file under failure: a write cut short by a full disk
// (a file-size limit in a child process) leaves the previous file whole and
// no temporary behind, and a file that cannot be read is moved aside once so
// the next read starts again from the defaults.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filter/settings/prefs_load.h"
#include "filter/settings/settings.h"

namespace {

namespace fs = std::filesystem;

class PrefsFileSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(testing::TempDir()) / ("prefs_safety_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "prefs").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::vector<char> Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  int FileCount() const { return int(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
  fs::path dir;
  std::string path;
};

TEST_F(PrefsFileSafety, FailedWriteKeepsThePreviousFile) {
  PrefsRecord prefs;
  PrefsSetDefaults(&prefs);
  prefs.startWith = 2;
  ASSERT_EQ(PrefsWriteFile(nullptr, path.c_str(), &prefs), 0);
  const std::vector<char> before = Bytes(path);
  ASSERT_GT(before.size(), 200u);

  // The disk fills half-way through the next write.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{rlim_t(before.size() / 2), rlim_t(before.size() / 2)};
    setrlimit(RLIMIT_FSIZE, &limit);
    PrefsRecord changed;
    PrefsSetDefaults(&changed);
    changed.startWith = 3;
    _exit(PrefsWriteFile(nullptr, path.c_str(), &changed) != 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut-short write was not reported";
  EXPECT_EQ(Bytes(path), before);
  EXPECT_EQ(FileCount(), 1) << "a temporary was left behind";

  PrefsRecord back;
  PrefsSetDefaults(&back);
  ASSERT_EQ(PrefsReadFile(nullptr, path.c_str(), &back), 0);
  EXPECT_EQ(back.startWith, 2);
}

TEST_F(PrefsFileSafety, UnreadableFileIsSetAsideOnceThenDefaultsServe) {
  PrefsRecord prefs;
  PrefsSetDefaults(&prefs);
  prefs.startWith = 2;
  ASSERT_EQ(PrefsWriteFile(nullptr, path.c_str(), &prefs), 0);
  const std::vector<char> good = Bytes(path);
  const std::vector<std::vector<char>> damaged = {
      {},                                                        // empty
      std::vector<char>(good.begin(), good.begin() + 100),       // cut short
      [&] { auto v = good; v[3] = char(0x7F); return v; }(),     // entry type beyond 4
  };
  for (size_t n = 0; n < damaged.size(); ++n) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(damaged[n].data(), std::streamsize(damaged[n].size()));
    PrefsRecord read;
    PrefsSetDefaults(&read);
    EXPECT_NE(PrefsReadFile(nullptr, path.c_str(), &read), 0) << "case " << n;
    ASSERT_TRUE(fs::exists(path + ".damaged")) << "case " << n;
    EXPECT_EQ(Bytes(path + ".damaged"), damaged[n]) << "case " << n;
    // The next run gets a fresh file of defaults and keeps working.
    PrefsSetDefaults(&read);
    EXPECT_EQ(PrefsReadFile(nullptr, path.c_str(), &read), 0) << "case " << n;
    EXPECT_EQ(PrefsReadFile(nullptr, path.c_str(), &read), 0) << "case " << n;
    PrefsRecord defaults;
    PrefsSetDefaults(&defaults);
    EXPECT_EQ(read.startWith, defaults.startWith) << "case " << n;
    fs::remove(path + ".damaged");
  }
}

struct Shown {
  std::vector<std::string> notices, reports;
};
Shown gShown;

const PrefsServices kShowingServices = {
    nullptr,
    [](UiState*, int, const char* subject) { gShown.reports.push_back(subject); },
    [](UiState*, int id, char* buf, size_t size) {
      std::snprintf(buf, size, "%s", id == 3038 ? "damaged %s moved to %s" : "entry %d");
    },
};

// A run must not fail on a damaged file: one notice, the file set aside,
// the defaults used and written; the run after finds a good file.
TEST_F(PrefsFileSafety, RunGoesOnFromTheDefaultsAfterOneNotice) {
  PrefsRecord prefs;
  PrefsSetDefaults(&prefs);
  prefs.gridLevel = 3;
  ASSERT_EQ(PrefsWriteFile(nullptr, path.c_str(), &prefs), 0);
  const std::vector<char> good = Bytes(path);
  auto entryWithCount = [&good](uint8_t count) {
    auto v = good;
    v[7] = char(count);  // entry 0 must hold one value
    return v;
  };
  const struct {
    const char* name;
    std::vector<char> bytes;
  } cases[] = {
      {"empty", {}},
      {"garbage", std::vector<char>(64, 'x')},
      {"cut short", std::vector<char>(good.begin(), good.begin() + 100)},
      {"damaged entry", entryWithCount(2)},
  };
  PrefsSetServices(&kShowingServices);
  PrefsSetNotice([](UiState*, const char* text) { gShown.notices.push_back(text); });
  PrefsRecord defaults;
  PrefsSetDefaults(&defaults);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gShown = Shown{};
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(c.bytes.data(), std::streamsize(c.bytes.size()));
    PrefsRecord read = prefs;
    EXPECT_EQ(PrefsLoadForRun(nullptr, path.c_str(), &read), 0);
    EXPECT_EQ(std::memcmp(&read, &defaults, sizeof read), 0) << "not the defaults";
    ASSERT_EQ(gShown.notices.size(), 1u);
    EXPECT_EQ(gShown.notices[0], "damaged " + path + " moved to " + path + ".damaged");
    EXPECT_TRUE(gShown.reports.empty());
    EXPECT_EQ(Bytes(path + ".damaged"), c.bytes);
    gShown = Shown{};
    PrefsRecord again = prefs;
    EXPECT_EQ(PrefsLoadForRun(nullptr, path.c_str(), &again), 0);
    EXPECT_EQ(again.gridLevel, defaults.gridLevel) << "the defaults were not written";
    EXPECT_TRUE(gShown.notices.empty());
    fs::remove(path + ".damaged");
  }
  PrefsSetServices(nullptr);
  PrefsSetNotice(nullptr);
}

}  // namespace
