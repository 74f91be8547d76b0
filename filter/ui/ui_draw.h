// Drawing in a dialog: a drawing port opened with Ui_Draw_Begin and closed
// with Ui_Draw_End, and primitives in dialog client coordinates. Every
// primitive returns kErrParam for a null argument and kErrSystem outside
// begin/end (or when the windowing layer fails); it draws nothing then.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/ui/ui_core.h"

struct PIDrawContext;  // platform/pluginapi/pluginapi.h
struct UiRegion;       // a clip region

// Alignment: horizontal 0 left, 1 centre, 2 right; vertical 1 centre,
// 4 bottom, anything else top (the text-line form: 0 top, 1 centre, 2 bottom).
enum : int { kUiAlignLeft = 0, kUiAlignCenter = 1, kUiAlignRight = 2, kUiAlignTop = 0, kUiAlignBottom = 4 };
enum : int { kUiPenCopy = 0, kUiPenXor = 1 };

int Ui_Draw_Begin(UiWindow dialog);  // kErrSystem when already begun
int Ui_Draw_End(UiWindow dialog);

int Ui_Draw_BgColor_Get(UiWindow dialog, UiColor* color);
// Turns custom colours on; the dialog and its controls take the colour.
int Ui_Draw_BgColor_Set(UiWindow dialog, const UiColor* color);

// A 1-pixel pen of the colour; dotted while the pen mode is exclusive-or.
int Ui_Draw_PenColor(UiWindow dialog, const UiColor* color);
int Ui_Draw_PenMode(UiWindow dialog, int mode);  // 1 exclusive-or, else copy
int Ui_Draw_MoveTo(UiWindow dialog, int h, int v);
// Line to (h, v) including that pixel; the pen stays at (h, v).
int Ui_Draw_LineTo(UiWindow dialog, int h, int v);

int Ui_Draw_EraseRect(UiWindow dialog, const UiRect* r);
int Ui_Draw_FillRect(UiWindow dialog, const UiRect* r, const UiColor* color);
int Ui_Draw_FrameRect(UiWindow dialog, const UiRect* r, const UiColor* color);
int Ui_Draw_FillOval(UiWindow dialog, const UiRect* r, const UiColor* color);
int Ui_Draw_FrameOval(UiWindow dialog, const UiRect* r, const UiColor* color);
// Marching outline: black on white and white on black at alternate calls.
int Ui_Draw_DottedRect(UiWindow dialog, const UiRect* r);
// Exclusive-or light grey frame of r, each edge clipped to clip; twice erases it.
int Ui_Draw_XorFrame(UiWindow dialog, const UiRect* r, const UiRect* clip);
int Ui_Draw_EraseOutside(UiWindow dialog, const UiRect* outer, const UiRect* inner);
// Mid-grey frame around item, open at the top for the label of item - 1.
int Ui_Draw_GroupFrame(UiWindow dialog, int item);
// kind 0 stop, 1 caution, 2 note, else an icon resource; kErrFormat when it
// does not fit.
int Ui_Draw_Icon(UiWindow dialog, int kind, const UiRect* r, int halign, int valign);
int Ui_Draw_Picture(UiWindow dialog, int pictureId, const UiRect* r, int halign, int valign);
// The picture's size as a rectangle with its top left at (h, v).
int Ui_Draw_PictureSize(UiWindow dialog, int pictureId, int h, int v, UiRect* out);

// Text with the dialog font, transparent background.
int Ui_Draw_Text(UiWindow dialog, const char* text, int h, int v, const UiColor* color, int halign, int valign);
int Ui_Draw_TextWidth(UiWindow dialog, const char* text, int* width);
int Ui_Draw_TextHeight(UiWindow dialog, const char* text, const UiRect* r, int* height);
int Ui_Draw_TextInRect(UiWindow dialog, const char* text, const UiRect* r, const UiColor* color, int* height);
int Ui_Draw_TextLineInRect(UiWindow dialog, const char* text, const UiRect* r, const UiColor* color, int halign,
                           int valign);

// Clip regions: previous (optional) receives the region that was set (or
// null for none); the caller frees it. A null region clears the clip.
UiRegion* Ui_Region_FromRect(const UiRect* r);
UiRegion* Ui_Region_FromPolygon(const int16_t* points, int count);  // count (h, v) pairs, alternate fill
void Ui_Region_Free(UiRegion* region);
int Ui_Draw_SetClip(UiWindow dialog, const UiRegion* region, UiRegion** previous);

// 24-bit image buffer: blue, green, red per pixel, rows padded to 4 bytes.
struct UiImageBuffer {
  int32_t width, height;
  uint32_t byteSize;
  int32_t planes;            // 1: one interleaved plane
  int32_t components;        // 3
  int32_t bitsPerComponent;  // 8
  int32_t rowBytes;
  uint8_t* data;
};
int Ui_Image_Create(const UiRect* r, UiImageBuffer** out);  // zero-filled, size of r
int Ui_Image_Free(UiImageBuffer** image);
int Ui_Draw_Image(UiWindow dialog, const UiImageBuffer* image, const UiRect* r);

// Slider: the bar from the centre towards value / range of the half width,
// and a handle over its end, kSliderHandleReach pixels to each side.
constexpr int kSliderHandleReach = 3;
int Ui_Draw_Slider(UiWindow dialog, const UiRect* r, double value, double range, const UiColor* color);

// The dialog's surface as the drawing context the host's displayPixels
// writes into; changes it reports are shown.
int Ui_Draw_PixelContext(UiWindow dialog, PIDrawContext* out);
// Reads one pixel of the surface as a device colour (r, g, b in 0..255).
int Ui_Draw_PixelGet(UiWindow dialog, int h, int v, uint8_t rgb[3]);
