// Opening files to read: a regular file and a link to one open, and block
// when read as usual; a folder, FIFO, socket, device or missing path is
// refused at once with a message that names the path and says what it is.
#include "platform/sys/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/special_files.h"

namespace {

// Each test gets a scratch folder holding a twelve-byte regular file, a relative symlink to it,
// and whatever specialfiles::Make creates there.
class RegularFile : public testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test so the two tests never share a folder; it is wiped first so an
    // entry left by an earlier run cannot make symlink fail on an existing path.
    dir = std::filesystem::path(VALLO_BUILD_DIR) / "tests" / "scratch" /
          (std::string("RegularFile.") + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    file = (dir / "plain.txt").string();
    std::ofstream(file, std::ios::binary) << "twelve bytes";
    link = (dir / "link.txt").string();
    // The target is relative, so it resolves against the link's own folder and not the working
    // directory.
    ASSERT_EQ(::symlink("plain.txt", link.c_str()), 0);
    // The second test pairs these by index with folder, FIFO, socket and device, so it relies on
    // Make returning them in that order.
    ASSERT_TRUE(specialfiles::Make(dir.string(), "", &specials));
  }
  std::filesystem::path dir;
  std::string file, link;
  std::vector<specialfiles::Special> specials;
};

TEST_F(RegularFile, RegularFilesAndLinksToThemOpenBlockingForEveryMode) {
  for (const std::string& path : {file, link}) {
    for (bool update : {false, true}) {
      SCOPED_TRACE(path + (update ? " r+" : " r"));
      int kind = -1;
      // Preset to a non-empty value so the check below shows that a successful open clears the
      // message.
      std::string message = "stale";
      const int fd = SysOpenRegularFile(path.c_str(), update, &kind, &message);
      ASSERT_GE(fd, 0) << message;
      EXPECT_EQ(kind, kSysFileRegular);
      EXPECT_EQ(message, "");
      EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads must block again";
      EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "a module's child must not inherit it";
      EXPECT_EQ((::fcntl(fd, F_GETFL) & O_ACCMODE), update ? O_RDWR : O_RDONLY);
      char text[32] = {};
      // Twelve is the length of "twelve bytes"; read through the link, it shows the open followed
      // the link to its target.
      EXPECT_EQ(::read(fd, text, sizeof text), 12);
      ::close(fd);
    }
    for (const char* mode : {"rb", "r+b"}) {
      FILE* f = SysFopenRegularFile(path.c_str(), mode, nullptr, nullptr);
      ASSERT_NE(f, nullptr) << mode;
      char text[32] = {};
      EXPECT_EQ(std::fread(text, 1, sizeof text, f), 12u);
      std::fclose(f);
    }
  }
  EXPECT_EQ(SysFileKindOf(file.c_str()), kSysFileRegular);
  EXPECT_EQ(SysFileKindOf(link.c_str()), kSysFileRegular);
}

TEST_F(RegularFile, EverythingElseIsRefusedAtOnceNamingThePathAndWhatItIs) {
  struct Case {
    std::string path;
    int kind;
    std::string says;
  };
  // An empty path is also expected to be reported as missing.
  std::vector<Case> cases = {{(dir / "missing").string(), kSysFileMissing, "No such file"},
                             {"", kSysFileMissing, "No such file"}};
  const int kinds[] = {kSysFileFolder, kSysFileFifo, kSysFileSocket, kSysFileDevice};
  for (size_t i = 0; i < specials.size(); ++i)
    cases.push_back({specials[i].path, kinds[i], specials[i].what + (i == 1 ? " (named pipe)" : "") + ", not a regular file"});
  for (const Case& c : cases) {
    // Ways 0 and 1 open a descriptor read-only and for update; ways 2 and 3 use the stream opener
    // with "rb" and "r+b".
    for (int how = 0; how < 4; ++how) {
      SCOPED_TRACE(c.path + " way " + std::to_string(how));
      // In a child with a time limit: a reader that waits for a writer
      // would otherwise stop the whole suite.
      const int exit = specialfiles::ExitCodeWithin(20, [&] {
        int kind = -1;
        std::string message;
        bool refused = false;
        if (how < 2) {
          const int fd = SysOpenRegularFile(c.path.c_str(), how == 1, &kind, &message);
          refused = fd < 0;
        } else {
          FILE* f = SysFopenRegularFile(c.path.c_str(), how == 2 ? "rb" : "r+b", &kind, &message);
          refused = f == nullptr;
        }
        if (!refused) return 10;
        if (kind != c.kind) return 11;
        if (message.find(c.says) == std::string::npos) return 12;
        // rfind from position 0 is a prefix test: the message must begin with the path and ": ".
        // It is skipped for the empty path, which has nothing to name.
        if (!c.path.empty() && message.rfind(c.path + ": ", 0) != 0) return 13;
        return 0;
      });
      EXPECT_EQ(exit, 0) << "10 opened, 11 wrong kind, 12 or 13 wrong message, -1 hung";
    }
    // Classifying the path without opening it must give the same kind as the refused open
    // reported.
    EXPECT_EQ(SysFileKindOf(c.path.c_str()), c.kind);
  }
  // Only the two reading modes are offered.
  EXPECT_EQ(SysFopenRegularFile(file.c_str(), "wb", nullptr, nullptr), nullptr);
  // A null mode or a null path is refused, and null pointers for the kind and message outputs are
  // accepted.
  EXPECT_EQ(SysFopenRegularFile(file.c_str(), nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(SysOpenRegularFile(nullptr, false, nullptr, nullptr), -1);
}

}  // namespace
