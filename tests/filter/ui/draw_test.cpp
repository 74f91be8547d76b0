// Drawing primitives on a live dialog's surface, checked pixel by pixel:
// the begin/end rule, the exclusive-or frame, the slider, icons that do not
// fit, Chinese text and the surface handed to displayPixels.
#include <gtest/gtest.h>

#include <cstdlib>

#include <vector>

#include "platform/pluginapi/pluginapi.h"
#include "tests/filter/ui/ui_test_support.h"

namespace {

using Pixels = std::vector<uint32_t>;

// Row by row over the rectangle with right and bottom excluded; each pixel is packed as 0xRRGGBB
// so that whole areas compare as vectors.
Pixels Grab(UiWindow d, const UiRect& r) {
  Pixels out;
  uint8_t rgb[3];
  for (int v = r.top; v < r.bottom; ++v)
    for (int h = r.left; h < r.right; ++h) {
      Ui_Draw_PixelGet(d, h, v, rgb);
      out.push_back(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
    }
  return out;
}

uint32_t At(UiWindow d, int h, int v) {
  // Seeded with non-black values so that a failed read cannot pass for black.
  uint8_t rgb[3] = {1, 2, 3};
  Ui_Draw_PixelGet(d, h, v, rgb);
  return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

// Components are 16 bits wide, so 0xFFFF is full intensity.
const UiColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};
const UiColor kBlack{0, 0, 0};
const UiColor kRed{0xFFFF, 0, 0};

class UiDrawTest : public UiDialogTest {
 protected:
  // Runs body inside dialog 7000 (white background) and closes it.
  void InDialog(std::function<void(UiWindow, const UiRect&)> body, const char* screenshot = nullptr) {
    // The body runs while the dialog is shown, with item 7's rectangle as the canvas; the scripted
    // end then closes the dialog with item 1.
    OnDialogShown([&](UiWindow d) {
      Ui_Draw_BgColor_Set(d, &kWhite);
      UiRect canvas{};
      ASSERT_EQ(Ui_Item_Rect_Get(d, 7, &canvas), kOk);
      body(d, canvas);
      if (screenshot) GuiDialogScreenshot(static_cast<GuiDialog*>(d), ScreenshotPath(screenshot).c_str());
    });
    Script(R"({"dialogs": {"7000": [{"end": 1}]}})");
    int item = 0;
    ASSERT_EQ(Ui_Dlg_RunModal(state, 7000, nullptr, nullptr, nullptr, &item), kOk);
    EXPECT_EQ(item, 1);
  }
};

TEST_F(UiDrawTest, PrimitivesOutsideBeginEndFailAndDrawNothing) {
  InDialog([](UiWindow d, const UiRect& c) {
    Pixels before = Grab(d, c);
    EXPECT_EQ(Ui_Draw_FillRect(d, &c, &kRed), kErrSystem);
    EXPECT_EQ(Ui_Draw_LineTo(d, c.right - 1, c.bottom - 1), kErrSystem);
    EXPECT_EQ(Ui_Draw_Text(d, "x", c.left, c.top, &kBlack, 0, 0), kErrSystem);
    EXPECT_EQ(Ui_Draw_XorFrame(d, &c, &c), kErrSystem);
    // The failed primitives must leave the canvas exactly as it was.
    EXPECT_EQ(Grab(d, c), before);
    EXPECT_EQ(Ui_Draw_Begin(d), kOk);
    EXPECT_EQ(Ui_Draw_Begin(d), kErrSystem);  // already begun
    EXPECT_EQ(Ui_Draw_FillRect(d, nullptr, &kRed), kErrParam);
    EXPECT_EQ(Ui_Draw_FillRect(nullptr, &c, &kRed), kErrParam);
    EXPECT_EQ(Ui_Draw_End(d), kOk);
    // Begin and End pair up once each; a repeated call in either direction fails.
    EXPECT_EQ(Ui_Draw_End(d), kErrSystem);  // released once
  });
}

TEST_F(UiDrawTest, LineToSetsItsEndPixelAndASinglePoint) {
  InDialog([](UiWindow d, const UiRect& c) {
    ASSERT_EQ(Ui_Draw_Begin(d), kOk);
    Ui_Draw_PenColor(d, &kBlack);
    Ui_Draw_MoveTo(d, c.left + 2, c.top + 2);
    Ui_Draw_LineTo(d, c.left + 12, c.top + 2);
    Ui_Draw_MoveTo(d, c.left + 20, c.top + 20);
    // A line whose start and end are the same point still sets that one pixel.
    Ui_Draw_LineTo(d, c.left + 20, c.top + 20);
    Ui_Draw_End(d);
    EXPECT_EQ(At(d, c.left + 2, c.top + 2), 0u);
    EXPECT_EQ(At(d, c.left + 12, c.top + 2), 0u);
    // Both end points are set, and nothing beyond them.
    EXPECT_EQ(At(d, c.left + 13, c.top + 2), 0xFFFFFFu);
    // The line is one pixel thick.
    EXPECT_EQ(At(d, c.left + 12, c.top + 3), 0xFFFFFFu);  // the step down is not drawn
    EXPECT_EQ(At(d, c.left + 20, c.top + 20), 0u);
    EXPECT_EQ(At(d, c.left + 20, c.top + 21), 0xFFFFFFu);
  });
}

TEST_F(UiDrawTest, ExclusiveOrFrameTwiceLeavesTheSurfaceUnchanged) {
  InDialog([](UiWindow d, const UiRect& c) {
    ASSERT_EQ(Ui_Draw_Begin(d), kOk);
    // Something to invert besides white.
    UiRect half = c;
    // The left half is painted red so that the frame inverts red as well as white.
    half.right = int16_t((c.left + c.right) / 2);
    Ui_Draw_FillRect(d, &half, &kRed);
    Pixels before = Grab(d, c);
    // The frame runs 10 pixels below the canvas, and the clip, inset by 2, cuts its bottom edge
    // off; its side edges show down to c.bottom - 3.
    UiRect frame{int16_t(c.top + 5), int16_t(c.left + 5), int16_t(c.bottom + 10), int16_t(c.right - 5)};
    UiRect clip = c;
    Ui_Rect_Inset(&clip, 2, 2);
    ASSERT_EQ(Ui_Draw_XorFrame(d, &frame, &clip), kOk);
    Pixels once = Grab(d, c);
    EXPECT_NE(once, before);
    // The frame is XORed with 0xC0C0C0, so red becomes 0x3FC0C0 and white becomes 0x3F3F3F.
    EXPECT_EQ(At(d, c.left + 5, c.top + 5), 0xFF0000u ^ 0xC0C0C0u);
    // With right exclusive at c.right - 5, c.right - 6 is the frame's right column.
    EXPECT_EQ(At(d, c.right - 6, c.bottom - 3), 0xFFFFFFu ^ 0xC0C0C0u);
    EXPECT_EQ(At(d, c.right - 6, c.bottom - 2), 0xFFFFFFu);  // outside the clip
    // The frame is one pixel wide, so the column next to it keeps its colour.
    EXPECT_EQ(At(d, c.right - 7, c.bottom - 3), 0xFFFFFFu);  // inside the frame
    ASSERT_EQ(Ui_Draw_XorFrame(d, &frame, &clip), kOk);
    // A second XOR cancels the first exactly.
    EXPECT_EQ(Grab(d, c), before);
    Ui_Draw_End(d);
  });
}

TEST_F(UiDrawTest, SliderAtZeroDrawsOnlyFrameCentreLineAndHandle) {
  InDialog([](UiWindow d, const UiRect& c) {
    // 101 pixels wide from left + 4, so centre is left + 54 and each half is 50 pixels.
    UiRect r{int16_t(c.top + 4), int16_t(c.left + 4), int16_t(c.top + 14), int16_t(c.left + 105)};
    ASSERT_EQ(Ui_Draw_Begin(d), kOk);
    ASSERT_EQ(Ui_Draw_Slider(d, &r, 0.0, 1.0, &kRed), kOk);
    int centre = (r.left + r.right) / 2;
    constexpr uint32_t kKnob = 0xFFFFFFu;
    const int reach = kSliderHandleReach;
    for (int v = r.top; v < r.bottom; ++v)
      for (int h = r.left; h < r.right; ++h) {
        // The handle sits on the centre line: framed, grey inside.
        const bool knob = std::abs(h - centre) <= reach;
        // At value 0 the bar has no length: only the outline, the centre line and the handle's
        // side edges are black.
        bool edge = v == r.top || v == r.bottom - 1 || h == r.left || h == r.right - 1 || h == centre ||
                    std::abs(h - centre) == reach;
        ASSERT_EQ(At(d, h, v), edge ? 0u : knob ? kKnob : 0xFFFFFFu) << h << "," << v;
      }
    // Half of the range reaches a quarter of the width to the right.
    ASSERT_EQ(Ui_Draw_Slider(d, &r, 0.5, 1.0, &kRed), kOk);
    int end = centre + 25;  // half width 50 * 0.5
    EXPECT_EQ(At(d, centre + 3, r.top + 5), 0xFF0000u);
    EXPECT_EQ(At(d, end, r.top + 5), 0u);
    // The handle is painted over the bar, so the knob colour replaces red there.
    EXPECT_EQ(At(d, end + 2, r.top + 5), kKnob);  // over the bar's red
    EXPECT_EQ(At(d, end - reach, r.top + 5), 0u);
    EXPECT_EQ(At(d, end - reach - 1, r.top + 5), 0xFF0000u);
    EXPECT_EQ(At(d, end + reach, r.top + 5), 0u);
    EXPECT_EQ(At(d, centre - 3, r.top + 5), 0xFFFFFFu);
    // At the full value the handle stays inside the slider.
    ASSERT_EQ(Ui_Draw_Slider(d, &r, 1.0, 1.0, &kRed), kOk);
    EXPECT_EQ(At(d, r.right - 1, r.top + 5), 0u);
    EXPECT_EQ(At(d, r.right - 4, r.top + 5), kKnob);
    // At the full value the handle is pulled in so that its right edge falls on the slider's
    // frame; its left frame lands 2 * reach + 1 pixels from the right edge.
    EXPECT_EQ(At(d, r.right - 2 * reach - 1, r.top + 5), 0u);  // its left frame
    EXPECT_EQ(At(d, r.right - 2 * reach - 2, r.top + 5), 0xFF0000u);
    // Negative values go left, rounded half away from zero.
    ASSERT_EQ(Ui_Draw_Slider(d, &r, -0.51, 1.0, &kRed), kOk);
    // -0.51 times 50 is -25.5, which rounds to -26, so the handle's centre line sits at centre -
    // 26.
    EXPECT_EQ(At(d, centre - 26, r.top + 5), 0u);
    EXPECT_EQ(At(d, centre - 10, r.top + 5), 0xFF0000u);
    Ui_Draw_End(d);
  });
}

TEST_F(UiDrawTest, DottedOutlineMarchesAndClipRegionsHoldBack) {
  InDialog([](UiWindow d, const UiRect& c) {
    ASSERT_EQ(Ui_Draw_Begin(d), kOk);
    UiRect r{int16_t(c.top + 2), int16_t(c.left + 2), int16_t(c.top + 12), int16_t(c.left + 22)};
    ASSERT_EQ(Ui_Draw_DottedRect(d, &r), kOk);
    // The dots alternate colour from pixel to pixel, but the starting colour is not fixed, so
    // either order is accepted.
    uint32_t first = At(d, r.left, r.top), second = At(d, r.left + 1, r.top);
    EXPECT_TRUE((first == 0u && second == 0xFFFFFFu) || (first == 0xFFFFFFu && second == 0u));
    ASSERT_EQ(Ui_Draw_DottedRect(d, &r), kOk);  // the next call swaps the colours
    EXPECT_EQ(At(d, r.left, r.top), second);
    EXPECT_EQ(At(d, r.left + 1, r.top), first);
    // A triangle clip: filling the canvas only touches the inside.
    const int16_t tri[] = {int16_t(c.left + 40), int16_t(c.top + 5), int16_t(c.left + 80), int16_t(c.top + 5),
                           int16_t(c.left + 40), int16_t(c.top + 45)};
    UiRegion* clip = Ui_Region_FromPolygon(tri, 3);
    ASSERT_NE(clip, nullptr);
    // A non-null seed proves the call writes nullptr when there was no clip before.
    UiRegion* previous = reinterpret_cast<UiRegion*>(1);
    ASSERT_EQ(Ui_Draw_SetClip(d, clip, &previous), kOk);
    EXPECT_EQ(previous, nullptr);
    Ui_Draw_FillRect(d, &c, &kRed);
    EXPECT_EQ(At(d, c.left + 45, c.top + 10), 0xFF0000u);
    EXPECT_EQ(At(d, c.left + 75, c.top + 40), 0xFFFFFFu);
    // The dotted outline lies outside the triangle, so the red fill leaves it alone.
    EXPECT_EQ(At(d, r.left, r.top), second);
    ASSERT_EQ(Ui_Draw_SetClip(d, nullptr, &previous), kOk);
    Ui_Region_Free(previous);
    Ui_Region_Free(clip);
    Ui_Draw_End(d);
  });
}

TEST_F(UiDrawTest, IconLargerThanItsRectangleIsNotDrawn) {
  InDialog([](UiWindow d, const UiRect& c) {
    ASSERT_EQ(Ui_Draw_Begin(d), kOk);
    UiRect small{c.top, c.left, int16_t(c.top + 20), int16_t(c.left + 20)};
    Pixels before = Grab(d, small);
    // The stop icon does not fit in 20 by 20, so the call fails with kErrFormat and draws nothing.
    EXPECT_EQ(Ui_Draw_Icon(d, kUiIconStop, &small, kUiAlignCenter, 1), kErrFormat);
    EXPECT_EQ(Grab(d, small), before);
    UiRect big{c.top, c.left, int16_t(c.top + 40), int16_t(c.left + 60)};
    EXPECT_EQ(Ui_Draw_Icon(d, kUiIconNote, &big, kUiAlignCenter, 1), kOk);
    // 40 high by 60 wide is 2400 pixels, compared against an all-white block.
    EXPECT_NE(Grab(d, big), Pixels(size_t(40 * 60), 0xFFFFFFu));
    Ui_Draw_End(d);
  });
}

TEST_F(UiDrawTest, ChineseTextIsDrawnWithTheDialogFont) {
  InDialog(
      [](UiWindow d, const UiRect& c) {
        int w1 = 0, w4 = 0;
        ASSERT_EQ(Ui_Draw_TextWidth(d, "色", &w1), kOk);
        ASSERT_EQ(Ui_Draw_TextWidth(d, "色彩校正", &w4), kOk);
        EXPECT_GT(w1, 5);
        // A run of four of these characters is about four times as wide as one; the 2 pixels allow
        // for rounding.
        EXPECT_NEAR(w4, 4 * w1, 2);
        int empty = -1;
        Ui_Draw_TextWidth(d, "", &empty);
        EXPECT_EQ(empty, 0);
        ASSERT_EQ(Ui_Draw_Begin(d), kOk);
        ASSERT_EQ(Ui_Draw_Text(d, "色彩校正", c.left + 4, c.top + 4, &kBlack, kUiAlignLeft, 0), kOk);
        UiRect box{int16_t(c.top + 4), int16_t(c.left + 4), int16_t(c.top + 20), int16_t(c.left + 4 + w4)};
        int dark = 0;
        // A pixel counts as dark when its blue byte is below 96.
        for (uint32_t p : Grab(d, box)) dark += (p & 0xFF) < 96;
        EXPECT_GT(dark, 40);  // real glyphs, not boxes of nothing
        // Word-wrapped text grows with the lines it needs.
        UiRect narrow{int16_t(c.top + 24), c.left, c.bottom, int16_t(c.left + w1 * 2 + 2)};
        int h = 0, hOne = 0;
        Ui_Draw_TextInRect(d, "色彩校正", &narrow, &kBlack, &h);
        UiRect wide = c;
        Ui_Draw_TextHeight(d, "色彩校正", &wide, &hOne);
        EXPECT_GE(h, 2 * hOne - 1);
        Ui_Draw_End(d);
      },
      "text_chinese.png");
}

TEST_F(UiDrawTest, DisplayPixelsContextWritesIntoTheSurface) {
  InDialog([](UiWindow d, const UiRect& c) {
    PIDrawContext ctx{};
    ASSERT_EQ(Ui_Draw_PixelContext(d, &ctx), kOk);
    ASSERT_EQ(ctx.format, PIDrawFormatXRGB32);
    ASSERT_GE(ctx.width, c.right);
    // The surface is XRGB32, so a row is rowBytes bytes and each pixel is one 32-bit word.
    auto* row = reinterpret_cast<uint32_t*>(ctx.pixels + ptrdiff_t(ctx.rowBytes) * (c.top + 3));
    row[c.left + 3] = 0xFF123456u;
    ctx.invalidate(ctx.owner, c.top + 3, c.left + 3, c.top + 4, c.left + 4);
    // The top byte is ignored, so 0xFF123456 reads back as 0x123456 once the one-pixel rectangle
    // is invalidated.
    EXPECT_EQ(At(d, c.left + 3, c.top + 3), 0x123456u);
  });
}

TEST_F(UiDrawTest, ImageBuffersAreCheckedAndBlitted) {
  InDialog([](UiWindow d, const UiRect& c) {
    // 5 pixels times 3 bytes is 15, padded to 16 per row; 3 rows give 48 bytes.
    UiRect r{0, 0, 3, 5};  // 5 wide, 3 high: rows padded from 15 to 16 bytes
    UiImageBuffer* img = nullptr;
    ASSERT_EQ(Ui_Image_Create(&r, &img), kOk);
    EXPECT_EQ(img->rowBytes, 16);
    EXPECT_EQ(img->byteSize, 48u);
    // The bytes are in blue, green, red order, so the first pixel reads back as 0x302010.
    img->data[0] = 0x10;  // blue, green, red
    img->data[1] = 0x20;
    img->data[2] = 0x30;
    UiRect at{int16_t(c.top + 2), int16_t(c.left + 2), int16_t(c.top + 5), int16_t(c.left + 7)};
    ASSERT_EQ(Ui_Draw_Begin(d), kOk);
    EXPECT_EQ(Ui_Draw_Image(d, img, &at), kOk);
    EXPECT_EQ(At(d, c.left + 2, c.top + 2), 0x302010u);
    // The untouched second pixel reads black, so the new buffer starts zeroed.
    EXPECT_EQ(At(d, c.left + 3, c.top + 2), 0u);
    img->rowBytes = 15;
    // 15, the unpadded row size, is rejected, and so are 4 components.
    EXPECT_EQ(Ui_Draw_Image(d, img, &at), kErrParam);
    img->rowBytes = 16;
    img->components = 4;
    EXPECT_EQ(Ui_Draw_Image(d, img, &at), kErrParam);
    Ui_Draw_End(d);
    Ui_Image_Free(&img);
    // Free also clears the caller's pointer.
    EXPECT_EQ(img, nullptr);
  });
}

}  // namespace
