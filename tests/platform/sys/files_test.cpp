// Files the platform layer writes and keeps: a replacement reaches the
// target whole or not at all; temporaries kept by a module go when the
// process is ended by SIGTERM or SIGHUP (the host's own handler still runs
// after), and those of a run that was killed are removed by the next one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sys/replace_file.h"
#include "platform/sys/temp_registry.h"

namespace {

namespace fs = std::filesystem;

class SysFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(testing::TempDir()) / ("sys_files_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(SysFiles, KeptTemporariesGoOnEndSignalsAndTheHostHandlerStillRuns) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    const std::string marker = (dir / "host-handler-ran").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The host's handler, installed first, marks that it ran and ends the process.
      static std::string markerPath;
      markerPath = marker;
      struct sigaction host {};
      host.sa_handler = [](int s) {
        std::ofstream(markerPath) << "ran";
        ::signal(s, SIG_DFL);
        ::raise(s);
      };
      sigaction(sig, &host, nullptr);
      const std::string mine = SysTempName(dir.string(), "Help", 1, ".tmp");
      std::ofstream(mine) << "help";
      SysTempKeep(mine.c_str());
      ::raise(sig);
      _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(fs::exists(marker)) << "the handler installed before was not run";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "the kept temporary is still there";
    fs::remove(marker);
  }
  // Released, the file is no longer ours and the previous handler is back.
  struct sigaction before {};
  sigaction(SIGTERM, nullptr, &before);
  const std::string mine = SysTempName(dir.string(), "Help", 2, ".tmp");
  SysTempKeep(mine.c_str());
  SysTempRelease(mine.c_str());
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(SysFiles, StaleTemporariesOfEndedRunsAreRemovedOthersStay) {
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string dead = std::to_string(ended), alive = std::to_string(getppid()), self = std::to_string(getpid());
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {"Help" + dead + "-0.tmp", true},
      {"Help" + dead + "-17.tmp", true},
      {"Help" + alive + "-0.tmp", false},  // a live process's
      {"Help" + self + "-0.tmp", false},   // our own
      {"Help" + dead + "-0.tmp.keep", false},
      {"Help" + dead + ".tmp", false},
      {"Help" + dead + "-x.tmp", false},
      {"Other" + dead + "-0.tmp", false},
      {"notes.txt", false},
  };
  for (const auto& c : cases) std::ofstream(dir / c.name) << "x";
  fs::create_directory(dir / ("Help" + dead + "-5.tmp"));  // not a file
  EXPECT_EQ(SysTempRemoveStale(dir.string(), "Help", ".tmp"), 2);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / ("Help" + dead + "-5.tmp")));
}

TEST_F(SysFiles, ReplacementKeepsTheModeOfTheFileItReplaces) {
  const fs::path target = dir / "kept";
  std::ofstream(target) << "old";
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(SysReplaceWithBytes(target.c_str(), "new", 3), 0);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");
  EXPECT_NE(SysReplaceWithBytes((dir / "missing" / "file").c_str(), "x", 1), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
