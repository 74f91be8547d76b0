// Alerts on dialog 6000 (labels that grow their buttons, the Cancel button
// of one-button alerts) and the About box, with screenshots of both.
#include <gtest/gtest.h>

#include "tests/filter/ui/ui_test_support.h"

namespace {

// One snapshot of an alert's buttons: OK is item 1 and Cancel item 2, with the OK label and its
// drawn width for the layout checks.
struct Buttons {
  UiRect ok{}, cancel{};
  bool cancelVisible = false;
  int okTextWidth = 0;
  std::string okText;
};

// Called from the shown hook while the dialog is live, so the rectangles are the laid-out ones and
// not the resource's.
Buttons Read(UiWindow d) {
  Buttons b;
  Ui_Item_Rect_Get(d, 1, &b.ok);
  Ui_Item_Rect_Get(d, 2, &b.cancel);
  b.cancelVisible = GuiItemVisible(static_cast<GuiDialog*>(d), 2);
  char text[128];
  Ui_Item_Text_Get(d, 1, text, sizeof text);
  b.okText = text;
  Ui_Draw_TextWidth(d, text, &b.okTextWidth);
  return b;
}

TEST_F(UiDialogTest, WideOkLabelGrowsOkLeftAndMovesCancel) {
  Buttons plain, wide;
  // The first run keeps the default labels and records the layout every later comparison is
  // measured against.
  OnDialogShown([&](UiWindow d) { plain = Read(d); });
  Script(R"({"dialogs": {"6000": [{"click": 2}]}})");
  EXPECT_EQ(Ui_Alert_Confirm(state, "继续吗？"), 2);
  ASSERT_TRUE(plain.cancelVisible);

  const char* label = "坚持使用这些设定并继续处理图像";
  OnDialogShown([&](UiWindow d) { wide = Read(d); });
  Script(R"({"dialogs": {"6000": [{"screenshot": ")" + ScreenshotPath("alert_confirm.png") +
         R"("}, {"click": 1}]}})");
  EXPECT_EQ(Ui_Alert_Confirm(state, "RGB 工作区已被更改，您保存的设定可能无法生成所需的结果。", false, label), 1);
  EXPECT_EQ(wide.okText, label);
  // OK needs the label width plus 20 pixels; grow is what that adds to the default button. With a
  // 180-pixel label and a 70-pixel OK, grow is 130: OK keeps its right edge, its left moves 130 to
  // the left, and Cancel moves the whole 130 with it.
  int grow = wide.okTextWidth + 20 - (plain.ok.right - plain.ok.left);
  ASSERT_GT(grow, 0);
  EXPECT_EQ(wide.ok.right, plain.ok.right);
  EXPECT_EQ(wide.ok.left, plain.ok.left - grow);
  EXPECT_EQ(wide.cancel.left, plain.cancel.left - grow);
  EXPECT_EQ(wide.cancel.right, plain.cancel.right - grow);
  EXPECT_EQ(wide.ok.top, plain.ok.top);
}

TEST_F(UiDialogTest, ShortReplacementLabelKeepsTheLayout) {
  Buttons plain, relabelled;
  OnDialogShown([&](UiWindow d) { plain = Read(d); });
  Script(R"({"dialogs": {"6000": [{"click": 1}]}})");
  ASSERT_EQ(Ui_Alert_Stop(state, "出现问题"), kOk);
  // A one-button alert hides Cancel rather than removing it, so its slot stays item 2.
  EXPECT_FALSE(plain.cancelVisible);  // one-button alert
  OnDialogShown([&](UiWindow d) { relabelled = Read(d); });
  ASSERT_EQ(Ui_Alert_Note(state, "完成", false, "好"), kOk);
  EXPECT_EQ(relabelled.okText, "好");
  // A label shorter than the default does not shrink the button; the left edge stays where it was.
  EXPECT_EQ(relabelled.ok.left, plain.ok.left);
}

TEST_F(UiDialogTest, StopWithDetailShowsBothTextsAndTheStopIcon) {
  std::string message, detail;
  bool iconDrawn = false;
  OnDialogShown([&](UiWindow d) {
    char text[512];
    Ui_Item_Text_Get(d, 3, text, sizeof text);
    message = text;
    Ui_Item_Text_Get(d, 4, text, sizeof text);
    detail = text;
    UiRect icon;
    Ui_Item_Rect_Get(d, 5, &icon);
    uint8_t face[3], px[3];
    // The icon's bottom-left pixel is taken as the background; any pixel in the icon rectangle
    // that differs from it counts as drawn, and the row loop stops at the first one.
    Ui_Draw_PixelGet(d, icon.left, icon.bottom - 1, face);
    for (int v = icon.top; v < icon.bottom && !iconDrawn; ++v)
      for (int h = icon.left; h < icon.right; ++h) {
        Ui_Draw_PixelGet(d, h, v, px);
        if (px[0] != face[0] || px[1] != face[1] || px[2] != face[2]) iconDrawn = true;
      }
    GuiDialogScreenshot(static_cast<GuiDialog*>(d), ScreenshotPath("alert_stop_detail.png").c_str());
  });
  // Return triggers the default button, so the alert ends without a click.
  Script(R"({"dialogs": {"6000": [{"key": "return"}]}})");
  ASSERT_EQ(Ui_Alert_StopWithDetail(state, "读取文件出错 当 打开 a.txt.", "请确认文件未被损坏。"), kOk);
  EXPECT_EQ(message, "读取文件出错 当 打开 a.txt.");
  EXPECT_EQ(detail, "请确认文件未被损坏。");
  EXPECT_TRUE(iconDrawn);
}

TEST_F(UiDialogTest, AboutBoxShowsTitlePictureAndCloses) {
  char title[128] = "";
  bool pictureDrawn = false;
  OnDialogShown([&](UiWindow d) {
    GuiDialogTitle(static_cast<GuiDialog*>(d), title, sizeof title);
    UiRect pic;
    Ui_Item_Rect_Get(d, 3, &pic);
    uint8_t px[3];
    // Only the centre pixel of item 3 is tested; anything but pure white counts as the picture.
    Ui_Draw_PixelGet(d, (pic.left + pic.right) / 2, (pic.top + pic.bottom) / 2, px);
    pictureDrawn = !(px[0] == 255 && px[1] == 255 && px[2] == 255);
  });
  // The About box is dialog 6002; after the screenshot, a scripted mouse press on item 4 closes
  // it.
  Script(R"({"dialogs": {"6002": [{"screenshot": ")" + ScreenshotPath("about.png") + R"("}, {"mouse": 4}]}})");
  UiAboutInfo info{1000, 1000, "5.0", 1019, 3, false};
  ASSERT_EQ(Ui_About_Show(state, &info), kOk);
  EXPECT_STREQ(title, "关于 Kromiva Tintbay Pro");
  EXPECT_TRUE(pictureDrawn);
}

TEST_F(UiDialogTest, UnattendedAboutReturnsWithoutAScript) {
  GuiAutomationSetScript("");
  // On a real display the box waits for a person, so only a headless run can check the timeout.
  if (GuiHasDisplay()) GTEST_SKIP() << "a person could answer on this display";
  UiAboutInfo info{1000, 1000, "5.0", 1019, 3, false};
  uint32_t start = SysTickCount();
  EXPECT_EQ(Ui_About_Show(state, &info), kOk);
  // The difference is unsigned, so it stays correct even if the tick counter wraps during the
  // call.
  EXPECT_LT(SysTickCount() - start, 5000u);
}

}  // namespace
