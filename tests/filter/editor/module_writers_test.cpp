// Every file the filter module writes over an older one: a write cut short
// (a full disk, a file-size limit in a child process) leaves the old file
// whole and no temporary behind; a symbolic link is written through and
// stays a link; a new file gets 0666 less the umask.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "filter/editor/colour_files.h"
#include "filter/icc/icc_flow.h"
#include "filter/settings/settings.h"

namespace {

namespace fs = std::filesystem;

// Pairs a label, shown through SCOPED_TRACE, with a write function. Both tests loop over kWriters
// and call each write with version 1, then version 2.
struct Writer {
  const char* name;
  // Writes version 1 or 2 (different contents, the second larger) to path.
  std::function<int(const std::string& path, int version)> write;
};

// Resets all groups first, so only sharpenAmount differs between the versions (10 against 90). The
// save's status is returned as is, and the tests take 0 as success.
int WriteCustomSettings(const std::string& path, int version) {
  auto pars = std::make_unique<EditPars>();
  ResetPars(pars.get(), kGroupAll);
  pars->sharpenNoise.sharpenAmount = version == 1 ? 10 : 90;
  return CustomSettingsSave(pars.get(), path.c_str());
}

int WriteProfile(const std::string& path, int version) {
  IccHeaderParams header{1, 0, 0, 0, 0, 0};
  IccProfile profile{};
  // The description text is 8 or 200 characters long, which makes the version 2 profile larger
  // than version 1.
  const std::string text(version == 1 ? 8 : 200, 'p');
  if (IccProfileCreate(&profile, &header, text.c_str(), "c") != kOk) return kErrParam;
  const int status = IccSaveProfile(nullptr, &profile, path.c_str());
  IccProfileFree(&profile);
  return status;
}

const Writer kWriters[] = {
    {"define-colour",
     [](const std::string& path, int version) {
       const float positions[3] = {version == 1 ? 0.25f : 0.75f, 0.5f, 0.5f};
       return DefineColourWrite(path.c_str(), positions);
     }},
    {"preset-colour",
     [](const std::string& path, int version) {
       MemoryColour colour{};
       std::snprintf(colour.name, sizeof colour.name, "%s", version == 1 ? "a" : "a much longer name");
       return PresetColourWrite(path.c_str(), colour);
     }},
    {"custom settings", WriteCustomSettings},
    {"ICC profile", WriteProfile},
};

class ModuleWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps the directory apart from other test processes. Removing it first clears
    // anything left by an earlier run.
    dir = fs::path(testing::TempDir()) / ("module_writers_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Counts every entry in dir, so a temporary left beside the file raises the count above one.
  int FileCount() const { return int(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
  fs::path dir;
};

TEST_F(ModuleWriters, WriteCutShortKeepsTheOldFile) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const fs::path path = dir / "file";
    ASSERT_EQ(w.write(path.string(), 1), 0);
    const std::string before = Bytes(path);
    ASSERT_FALSE(before.empty());
    // Forks so the file-size limit and the ignored signal apply only to the child, not to the test
    // process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
      // child. The writer must then report that failure itself.
      signal(SIGXFSZ, SIG_IGN);
      // The limit is half of the version 1 size, for example 200 bytes when before is 400. Version
      // 2 is larger still, so its write is always cut short.
      const rlimit limit{rlim_t(before.size() / 2), rlim_t(before.size() / 2)};
      setrlimit(RLIMIT_FSIZE, &limit);
      // Exit status 0 means the writer returned an error. _exit skips atexit handlers, so the
      // child's copy of the test state is not torn down.
      _exit(w.write(path.string(), 2) != 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut-short write was not reported";
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(FileCount(), 1) << "a temporary was left behind";
    fs::remove(path);
  }
}

TEST_F(ModuleWriters, LinkIsWrittenThroughAndNewFilesFollowTheUmask) {
  // A umask of 027 turns 0666 into 0640 for a new file. The previous mask is restored after the
  // loop.
  const mode_t mask = umask(027);
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    fs::create_directories(dir / "real");
    const fs::path target = dir / "real" / "file", link = dir / "link";
    ASSERT_EQ(w.write(target.string(), 1), 0);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The relative target resolves against the link's own directory, dir.
    fs::create_symlink("real/file", link);
    ASSERT_EQ(w.write(link.string(), 2), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Bytes(link), Bytes(target));
    EXPECT_NE(Bytes(target).size(), 0u);
    // Exactly one entry in real means the file was replaced in place, with no temporary left next
    // to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);
    // A dangling link gets its file made where it points.
    fs::remove_all(dir / "real");
    fs::create_directories(dir / "real");
    ASSERT_EQ(w.write(link.string(), 1), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_regular_file(target));
    // The link lives in dir itself, so dir is rebuilt before the next writer.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  umask(mask);
}

}  // namespace
