// The preferences file under failure: a write cut short by a full disk
// (a file-size limit in a child process) leaves the previous file whole and
// no temporary behind, and a file that cannot be read is moved aside once so
// the next read starts again from the defaults.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

}  // namespace
