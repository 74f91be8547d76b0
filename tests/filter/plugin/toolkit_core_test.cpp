// The toolkit core the entry point stands on: paths, rectangles, the
// diagnostics log, resource strings and error alerts.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "filter/ui/ui.h"
#include "tests/filter/plugin/mini_host.h"

extern "C" const ValloResourceTable* ValloModuleResources(void);

namespace {

using minihost::Scratch;

struct StateOwner {
  UiState* state = nullptr;
  explicit StateOwner(int diagnostics = 0) {
    EXPECT_EQ(Ui_State_Open(&state, ValloModuleResources(), nullptr, 1000, diagnostics), kOk);
  }
  ~StateOwner() { Ui_State_Close(&state); }
};

TEST(ToolkitState, OpensWithNamesFromTheResourcesAndRejectsNonBooleanFlags) {
  StateOwner owner;
  EXPECT_STREQ(owner.state->appName, "Kromiva Tintbay Pro");
  EXPECT_STREQ(owner.state->prefFolderName, "Vallohue");
  UiState* state = nullptr;
  EXPECT_EQ(Ui_State_Open(&state, ValloModuleResources(), nullptr, 1000, 2), kErrParam);
  EXPECT_EQ(state, nullptr);
}

TEST(ToolkitPaths, TempFileNameSkipsExistingFilesAndReservesItsOwn) {
  Scratch scratch;
  const std::string folder = scratch.dir + "/";
  // Names carry the owner's process id, so that a later run can tell them apart.
  const std::string ours = folder + "Vallo" + std::to_string(getpid()) + "-";
  std::ofstream(ours + "0.tmp") << "x";
  std::ofstream(ours + "1.tmp") << "x";
  char out[256];
  ASSERT_EQ(Ui_Path_SetToTempFile(nullptr, folder.c_str(), out, sizeof out), kOk);
  EXPECT_EQ(std::string(out), ours + "2.tmp");
  // The name is taken as it is given, so a second caller cannot get it too.
  ASSERT_EQ(Ui_Path_SetToTempFile(nullptr, folder.c_str(), out, sizeof out), kOk);
  EXPECT_EQ(std::string(out), ours + "3.tmp");
  // The buffer must hold the folder and sixteen more characters.
  EXPECT_EQ(Ui_Path_SetToTempFile(nullptr, folder.c_str(), out, folder.size() + 10), kErrParam);
}

TEST(ToolkitPaths, NameAndExtensionOperations) {
  EXPECT_STREQ(Ui_Path_FileName("/a/b/c.txt"), "c.txt");
  EXPECT_STREQ(Ui_Path_FileName("plain"), "plain");
  char folder[256];
  EXPECT_STREQ(Ui_Path_FolderPart("/a/b/c.txt", folder), "/a/b/");
  EXPECT_STREQ(Ui_Path_FolderPart("plain", folder), "");
  const struct {
    const char* path;
    const char* ext;
    const char* set;
    const char* stripped;
  } cases[] = {
      {"/x/photo.tif", "cc", "/x/photo.cc", "/x/photo"},
      {"/x/photo", "icc", "/x/photo.icc", "/x/photo"},
      // A dot in a folder name is not an extension.
      {"/x.y/photo", "txt", "/x.y/photo.txt", "/x.y/photo"},
      {"/x/a.b.c", "txt", "/x/a.b.txt", "/x/a.b"},
  };
  for (const auto& c : cases) {
    char buf[256];
    std::strcpy(buf, c.path);
    EXPECT_EQ(Ui_Path_SetExtension(buf, sizeof buf, c.ext), kOk);
    EXPECT_STREQ(buf, c.set) << c.path;
    std::strcpy(buf, c.path);
    Ui_Path_StripExtension(buf);
    EXPECT_STREQ(buf, c.stripped) << c.path;
  }
  char small[8] = "ab";
  EXPECT_EQ(Ui_Path_SetExtension(small, sizeof small, "toolong"), kErrParam);
  EXPECT_STREQ(small, "ab");
}

TEST(ToolkitPaths, PreferenceFolderIsCreatedOrFallsBack) {
  Scratch scratch;
  char buf[256];
  ASSERT_EQ(Ui_Path_SetToPrefFolder(nullptr, buf, sizeof buf), kOk);
  EXPECT_EQ(std::string(buf), scratch.dir + "/config/Vallohue/");
  EXPECT_TRUE(std::filesystem::is_directory(buf));

  // A folder that cannot be created falls back to the temporary folder.
  std::ofstream(scratch.dir + "/blocker") << "a file, not a folder";
  setenv("XDG_CONFIG_HOME", (scratch.dir + "/blocker").c_str(), 1);
  setenv("TMPDIR", scratch.dir.c_str(), 1);
  ASSERT_EQ(Ui_Path_SetToPrefFolder(nullptr, buf, sizeof buf), kOk);
  EXPECT_EQ(std::string(buf), scratch.dir + "/");
  // So does a path too long for the buffer.
  setenv("XDG_CONFIG_HOME", (scratch.dir + "/config").c_str(), 1);
  char shortBuf[24];  // holds the temporary folder, not the preference folder
  ASSERT_EQ(Ui_Path_SetToPrefFolder(nullptr, shortBuf, sizeof shortBuf), kOk);
  EXPECT_EQ(std::string(shortBuf), scratch.dir + "/");
  char tiny[8];  // holds neither
  EXPECT_EQ(Ui_Path_SetToPrefFolder(nullptr, tiny, sizeof tiny), kErrSystem);
  unsetenv("TMPDIR");
}

TEST(ToolkitRects, InsetIntersectAndPointTests) {
  UiRect r{10, 10, 20, 30};
  Ui_Rect_Inset(&r, 2, 3);
  EXPECT_EQ((std::vector<int>{r.top, r.left, r.bottom, r.right}), (std::vector<int>{13, 12, 17, 28}));
  Ui_Rect_Inset(&r, 0, 5);  // collapses
  EXPECT_EQ((std::vector<int>{r.top, r.left, r.bottom, r.right}), (std::vector<int>{0, 0, 0, 0}));
  const UiRect a{0, 0, 10, 10}, b{5, 5, 15, 15}, c{10, 10, 20, 20};
  UiRect out;
  EXPECT_TRUE(Ui_Rect_Intersect(&a, &b, &out));
  EXPECT_EQ((std::vector<int>{out.top, out.left, out.bottom, out.right}), (std::vector<int>{5, 5, 10, 10}));
  EXPECT_FALSE(Ui_Rect_Intersect(&a, &c, &out));  // touching edges do not meet
  EXPECT_EQ((std::vector<int>{out.top, out.left, out.bottom, out.right}), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_TRUE(Ui_Rect_PtIn(&a, 0, 0));
  EXPECT_FALSE(Ui_Rect_PtIn(&a, 10, 5));
  EXPECT_FALSE(Ui_Rect_PtIn(&a, 5, 10));
  UiRect moved = a;
  Ui_Rect_Offset(&moved, 3, -2);
  EXPECT_EQ((std::vector<int>{moved.top, moved.left, moved.bottom, moved.right}), (std::vector<int>{-2, 3, 8, 13}));
}

TEST(ToolkitLog, WritesOnlyWhenTheFlagIsExactlyOne) {
  Scratch scratch;
  EXPECT_EQ(Ui_Debug_Log(0, "off"), kOk);
  EXPECT_EQ(Ui_Debug_Log(2, "not a boolean"), kOk);
  EXPECT_EQ(scratch.DebugLog(), "");
  EXPECT_EQ(Ui_Debug_Log(1, "first"), kOk);
  EXPECT_EQ(Ui_Debug_Logf(1, "second %d", 2), kOk);
  EXPECT_EQ(scratch.DebugLog(), "first\nsecond 2\n");
  EXPECT_EQ(Ui_Debug_Log(1, nullptr), kErrParam);
  EXPECT_NE(scratch.AutomationLog().find("Ui_Debug_Log: null msg"), std::string::npos);
}

TEST(ToolkitStrings, MissingStringIsEmptyAndLoggedUnderDiagnostics) {
  Scratch scratch;
  StateOwner owner(1);
  char buf[256] = "junk";
  EXPECT_STREQ(Ui_ResToCString(owner.state, 4242, buf, sizeof buf), "");
  EXPECT_NE(scratch.DebugLog().find("Ui_ResToCString, LoadString error = 4242"), std::string::npos);
  EXPECT_STREQ(Ui_ResToCString(owner.state, 3010, nullptr, 0), "读取首选项文件 %s");
  EXPECT_STREQ(Ui_ResToCString(nullptr, 3010, buf, sizeof buf), "?");
}

// A buffer smaller than the string gets as many whole characters as fit and
// nothing past its end; the string is seven three-byte characters, " %s".
TEST(ToolkitStrings, ShortBufferCutsOnAWholeCharacterAndStaysInside) {
  StateOwner owner;
  const struct {
    size_t size;
    const char* expected;
  } cases[] = {
      {1, ""},
      {3, ""},         // the first character needs 3 bytes and the terminator
      {4, "读"},
      {6, "读"},       // never the first two bytes of the second character
      {7, "读取"},
      {22, "读取首选项文件"},
      {24, "读取首选项文件 %"},
      {25, "读取首选项文件 %s"},
      {32, "读取首选项文件 %s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_STREQ(Ui_ResToCString(owner.state, kStrReadingPrefs, buf, c.size), c.expected);
    for (size_t i = c.size; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 'x') << "byte " << i << " written";
  }
  // Without a module the placeholder obeys the size too.
  char one[2] = {'x', 'x'};
  EXPECT_STREQ(Ui_ResToCString(nullptr, kStrReadingPrefs, one, 1), "");
  EXPECT_EQ(one[1], 'x');
}

TEST(ToolkitErrors, AlertsCarryTheCodeTextSubjectAndHint) {
  Scratch scratch;
  StateOwner owner;
  UiState* ref = owner.state;
  Ui_Report_SetStateRef(&ref);
  EXPECT_EQ(Ui_Report_Error(kErrCancel, "ignored", nullptr), kErrCancel);
  EXPECT_EQ(scratch.AutomationLog(), "");
  EXPECT_EQ(Ui_Report_Error(kErrNotFound, "读取首选项文件 x", nullptr), kErrNotFound);
  EXPECT_NE(scratch.AutomationLog().find("查找文件出错 当 读取首选项文件 x.\n\n请确认文件未被损坏。"), std::string::npos)
      << scratch.AutomationLog();
  EXPECT_EQ(Ui_Report_Error(-42, nullptr, nullptr), -42);
  EXPECT_NE(scratch.AutomationLog().find("发生未知错误"), std::string::npos);
  Ui_Report_SetStateRef(nullptr);
  // Without a state reference reports are silent.
  const std::string before = scratch.AutomationLog();
  EXPECT_EQ(Ui_Report_Error(kErrRead, "x", nullptr), kErrRead);
  EXPECT_EQ(scratch.AutomationLog(), before);
}

}  // namespace
