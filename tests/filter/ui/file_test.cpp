// File choosers answered by the script: filters and default extensions of
// the save kinds, and the RGB profile chooser's header check, which puts
// the previous path back on any failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/filter/ui/ui_test_support.h"

namespace {

// Builds a 256-byte zeroed buffer, puts the 4-character device class at offset 12, the colour
// space at offset 16 and "acsp" at offset 36, then writes only the first `size` bytes. With size
// 40 the file still holds all three fields (bytes 0..39) but is shorter than the 128 written by
// default.
std::string WriteProfile(const char* name, const char* deviceClass, const char* space, size_t size = 128) {
  std::string path = std::string(VALLO_BUILD_DIR) + "/" + name;
  unsigned char header[256] = {};
  std::memcpy(header + 12, deviceClass, 4);
  std::memcpy(header + 16, space, 4);
  std::memcpy(header + 36, "acsp", 4);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(header, 1, size, f);
  std::fclose(f);
  return path;
}

// Display and scanner profiles are accepted. A printer class, a CMYK space and a 40-byte file are
// refused as unsupported, a missing file cannot be opened and a null answer cancels. After each
// refusal the path still holds the last accepted choice.
TEST_F(UiDialogTest, RgbProfileChooserChecksTheHeader) {
  std::string display = WriteProfile("ui_test_display.icc", "mntr", "RGB ");
  std::string scanner = WriteProfile("ui_test_scanner.icc", "scnr", "RGB ");
  std::string printer = WriteProfile("ui_test_printer.icc", "prtr", "RGB ");
  std::string cmyk = WriteProfile("ui_test_cmyk.icc", "mntr", "CMYK");
  std::string shortFile = WriteProfile("ui_test_short.icc", "mntr", "RGB ", 40);
  // Each chooser call takes the next answer of this list in order; the null entry is answered with
  // kErrCancel.
  Script(R"({"choosers": [")" + display + R"(", ")" + scanner + R"(", ")" + printer + R"(", ")" + cmyk +
         R"(", ")" + shortFile + R"(", "/nonexistent/x.icc", null]})");
  char path[kUiPathSize] = "";
  EXPECT_EQ(Ui_File_ChooseRgbProfile(state, path), kOk);
  EXPECT_EQ(display, path);
  EXPECT_EQ(Ui_File_ChooseRgbProfile(state, path), kOk);
  EXPECT_EQ(scanner, path);
  struct {
    int expected;
  } rest[] = {{kErrUnsupported}, {kErrUnsupported}, {kErrUnsupported}, {kErrOpen}, {kErrCancel}};
  for (const auto& r : rest) {
    EXPECT_EQ(Ui_File_ChooseRgbProfile(state, path), r.expected);
    EXPECT_EQ(scanner, path);  // the previous choice stays
  }
  // The profiles are written into the build directory, so they are removed once all the chooser
  // calls have read them.
  for (const std::string& p : {display, scanner, printer, cmyk, shortFile}) std::remove(p.c_str());
}

// The save kind decides the extension added to a bare answer: ".cc" for a colour configuration,
// ".icc" for an ICC profile. "notes.txt" already has its extension and comes back unchanged.
TEST_F(UiDialogTest, SaveChooserAddsTheKindsExtension) {
  Script(R"({"choosers": ["/tmp/settings", "/tmp/profile", "/tmp/notes.txt", "/tmp/folder"]})");
  // The old contents are replaced, not extended: "/tmp/old.cc" plays no part in the result.
  char path[kUiPathSize] = "/tmp/old.cc";
  EXPECT_EQ(Ui_File_ChooseToSave(state, "保存色彩配置", kUiSaveColorConfig, path), kOk);
  EXPECT_STREQ(path, "/tmp/settings.cc");
  EXPECT_EQ(Ui_File_ChooseToSave(state, "t", kUiSaveIccProfile, path), kOk);
  EXPECT_STREQ(path, "/tmp/profile.icc");
  EXPECT_EQ(Ui_File_ChooseToSave(state, "t", kUiSaveText, path), kOk);
  EXPECT_STREQ(path, "/tmp/notes.txt");
  // Kind 7 is refused before any answer is taken, so the folder chooser below still receives
  // "/tmp/folder".
  EXPECT_EQ(Ui_File_ChooseToSave(state, "t", 7, path), kErrParam);
  EXPECT_EQ(Ui_File_ChooseFolder(state, "t", path), kOk);
  // A folder comes back with a trailing slash.
  EXPECT_STREQ(path, "/tmp/folder/");
  EXPECT_EQ(Ui_File_ChooseToOpen(state, "t", path), kErrCancel);  // the script has no more answers
}

}  // namespace
