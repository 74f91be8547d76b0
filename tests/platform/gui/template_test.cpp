// Dialog templates: the JSON schema the resource folders use, and the
// rejection of templates that would build a broken dialog.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gui/gui.h"

namespace {

// Hands a NUL-terminated string to GuiTemplateParse with its strlen length; why, when given,
// receives the reason for a refusal.
int Parse(const char* json, GuiTemplate* t, std::string* why = nullptr) {
  return GuiTemplateParse(json, std::strlen(json), t, why);
}

TEST(GuiTemplate, ReadsDialogAndItems) {
  GuiTemplate t;
  // A rect is x, y, width, height, so the OK button's [203, 72, 50, 14] gives x 203 and height 14.
  // The title is UTF-8 text, and the two button styles combine into one bit set.
  ASSERT_EQ(Parse(R"({"id": 6000, "title": "提示", "size": [260, 92],
      "font": {"face": "Tahoma", "points": 9}, "style": ["centered"],
      "items": [
        {"id": 1, "kind": "button", "text": "确定", "rect": [203, 72, 50, 14], "style": ["default", "notify"]},
        {"id": 2, "kind": "edit", "rect": [1, 2, 3, 4], "limit": 12},
        {"id": 3, "kind": "combo", "rect": [0, 0, 10, 10], "entries": ["a", "b"]},
        {"id": 4, "kind": "picture", "rect": [0, 0, 7, 6], "bitmap": 1012}
      ]})",
                  &t),
            0);
  EXPECT_EQ(t.id, 6000);
  EXPECT_EQ(t.title, "提示");
  EXPECT_EQ(t.width, 260);
  EXPECT_EQ(t.fontPoints, 9);
  // The dialog's single "centered" style sets only GuiDlgCentered.
  EXPECT_EQ(t.style, unsigned(GuiDlgCentered));
  ASSERT_EQ(t.items.size(), 4u);
  EXPECT_EQ(t.items[0].kind, GuiItemButton);
  EXPECT_EQ(t.items[0].style, unsigned(GuiStyleDefault | GuiStyleNotify));
  EXPECT_EQ(t.items[0].x, 203);
  EXPECT_EQ(t.items[0].height, 14);
  EXPECT_EQ(t.items[1].limit, 12);
  EXPECT_EQ(t.items[2].entries.size(), 2u);
  EXPECT_EQ(t.items[3].bitmap, 1012);
}

TEST(GuiTemplate, RejectsBrokenTemplates) {
  // Each template is refused with -8 and a reason. The cases are text that is not JSON, a
  // top-level array, a missing size, a zero size, the unknown kind "slider", item id 0, a rect of
  // three numbers, a negative width, the unknown style "shiny", a repeated item id, and a text
  // that is a number.
  const char* cases[] = {
      "not json",
      "[1, 2]",
      R"({"id": 1})",                                          // no size
      R"({"id": 1, "size": [0, 10]})",                         // empty
      R"({"id": 1, "size": [10, 10], "items": [{"id": 1, "kind": "slider", "rect": [0, 0, 1, 1]}]})",
      R"({"id": 1, "size": [10, 10], "items": [{"id": 0, "kind": "button", "rect": [0, 0, 1, 1]}]})",
      R"({"id": 1, "size": [10, 10], "items": [{"id": 1, "kind": "button", "rect": [0, 0, 1]}]})",
      R"({"id": 1, "size": [10, 10], "items": [{"id": 1, "kind": "button", "rect": [0, 0, -1, 1]}]})",
      R"({"id": 1, "size": [10, 10], "items": [{"id": 1, "kind": "button", "rect": [0, 0, 1, 1], "style": ["shiny"]}]})",
      R"({"id": 1, "size": [10, 10], "items": [{"id": 1, "kind": "button", "rect": [0, 0, 1, 1]},
                                                {"id": 1, "kind": "edit", "rect": [0, 0, 1, 1]}]})",
      R"({"id": 1, "size": [10, 10], "items": [{"id": 1, "kind": "button", "text": 5, "rect": [0, 0, 1, 1]}]})",
  };
  for (const char* json : cases) {
    GuiTemplate t;
    std::string why;
    EXPECT_EQ(Parse(json, &t, &why), -8) << json;
    EXPECT_FALSE(why.empty()) << json;
  }
}

TEST(GuiTemplate, LoadsFromAResourceTable) {
  const char json[] = R"({"id": 12, "size": [10, 10]})";
  // One resource of type "DLG " with number 12 holds the template's JSON bytes, without the
  // trailing NUL.
  ValloResource items[] = {{SysFourCC("DLG "), 12, "", reinterpret_cast<const unsigned char*>(json),
                            uint32_t(sizeof json - 1)}};
  ValloResourceTable table{1, items, "zh"};
  GuiTemplate t;
  EXPECT_EQ(GuiTemplateLoad(&table, 12, &t), 0);
  EXPECT_EQ(t.id, 12);
  // A number with no resource gives -7, and a null table gives -1.
  EXPECT_EQ(GuiTemplateLoad(&table, 13, &t), -7);
  EXPECT_EQ(GuiTemplateLoad(nullptr, 12, &t), -1);
}

}  // namespace
