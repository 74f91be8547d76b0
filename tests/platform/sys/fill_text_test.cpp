// Texts from resources and files are filled, never used as formats: what a
// placeholder takes, and what hostile or mistranslated texts become.
#include <gtest/gtest.h>

#include <string>

#include "platform/sys/fill_text.h"

TEST(FillText, PlaceholdersTakeTheArgumentsInOrder) {
  char out[128];
  const struct {
    const char* pattern;
    std::string expected;
  } cases[] = {
      {"处理扫描线 %d （在图像文件 %s）", "处理扫描线 17 （在图像文件 a.tif）"},
      {"Vallo%06d.tmp", "Vallo000017.tmp"},
      {"错误 = %ld.", "错误 = 17."},
      {"100%% %s", "100% 17"},          // a number placed in %s
      {"%d%d%d%s%n%p", "17a.tif%n%p"},  // too many placeholders: empty; %n and %p copied
      {"%5d|%-4d|", "   17|a.tif|"},
      {"trailing %", "trailing %"},
      {"", ""},
  };
  for (const auto& c : cases) {
    FillText(out, sizeof out, c.pattern, {17, "a.tif"});
    EXPECT_EQ(std::string(out), c.expected) << c.pattern;
  }
}

TEST(FillText, CutsAtTheBufferAndReportsTheWholeLength) {
  char out[6];
  EXPECT_EQ(FillText(out, sizeof out, "%s and more", {"abc"}), 12u);
  EXPECT_STREQ(out, "abc a");
  EXPECT_EQ(FillText(out, sizeof out, nullptr, {}), 0u);
  EXPECT_STREQ(out, "");
}

TEST(FillText, CaretPlaceholdersTakeTheArgumentOfTheirIndex) {
  char out[64];
  const struct {
    const char* pattern;
    std::string expected;
  } cases[] = {
      {"Photoshop ^1 oder neuer", "Photoshop 3.0 oder neuer"},
      {"^2^0^1", "c" "a" "3.0"},
      {"^3 ^a ^", "^3 ^a ^"},  // only ^0 to ^2 are placeholders
      {"", ""},
  };
  for (const auto& c : cases) {
    FillCaretText(out, sizeof out, c.pattern, {"a", "3.0", "c"});
    EXPECT_EQ(std::string(out), c.expected) << c.pattern;
  }
  // Placeholders without an argument stay empty; the buffer cuts the text.
  FillCaretText(out, sizeof out, "[^2]", {"a"});
  EXPECT_STREQ(out, "[]");
  char small[4];
  EXPECT_EQ(FillCaretText(small, sizeof small, "v^1!", {"", "2.5.2"}), 7u);
  EXPECT_STREQ(small, "v2.");
}
