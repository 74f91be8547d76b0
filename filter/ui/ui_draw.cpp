// The drawing primitives of the toolkit on a dialog's surface: pen state
// kept in the dialog's record between Ui_Draw_Begin and Ui_Draw_End,
// shapes, the marching and exclusive-or outlines, icons, pictures, text,
// clip regions, 24-bit image buffers and the slider.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "filter/base/guarded_alloc.h"
#include "filter/ui/ui_dlg_internal.h"
#include "platform/pluginapi/pluginapi.h"

namespace {

// Keeps the high byte of each 16-bit channel, so 0xFFFF becomes 255 and 0x8000 becomes 128.
GuiRgb Device(const UiColor* c) { return GuiRgb{uint8_t(c->red >> 8), uint8_t(c->green >> 8), uint8_t(c->blue >> 8)}; }

// Only reorders the fields: UiRect's left, top, right and bottom go straight into the same GuiRect
// members.
GuiRect ToGui(const UiRect* r) { return GuiRect{r->left, r->top, r->right, r->bottom}; }

// The open port of a dialog: kErrParam for a null dialog, kErrSystem for
// one that is not a toolkit dialog or has no drawing begun.
int Port(UiWindow dialog, UiDlgInfo** info) {
  if (!dialog) return kErrParam;
  *info = UiInfoOf(dialog);
  // Both a toolkit record and an active drawing are required, so every primitive that calls Port
  // must run between Ui_Draw_Begin and Ui_Draw_End.
  if (!*info || !GuiDrawActive(UiGui(dialog))) return kErrSystem;
  return kOk;
}

// The colour is written only after Ui_Draw_PenColor has set penSet; otherwise GuiPen keeps its own
// default. Any mode other than kUiPenXor draws in copy mode.
GuiPen CurrentPen(const UiDlgInfo* info) {
  GuiPen pen;
  if (info->penSet) pen.color = GuiRgb{info->penRed, info->penGreen, info->penBlue};
  pen.rop = info->penMode == kUiPenXor ? GuiRopXor : GuiRopCopy;
  pen.style = info->penDotted ? GuiLineDot : GuiLineSolid;
  return pen;
}

// Starts from 192,192,192, which remains the answer if the call leaves the channels untouched.
GuiRgb Background(UiWindow dialog) {
  GuiRgb c{192, 192, 192};
  GuiDialogBackground(UiGui(dialog), &c.r, &c.g, &c.b);
  return c;
}

// For left 10, right 50 and size 20: centre gives 20, right gives 30, and anything else gives 10.
int AlignH(int left, int right, int size, int halign) {
  if (halign == kUiAlignCenter) return left + (right - left - size) / 2;
  if (halign == kUiAlignRight) return right - size;
  return left;
}

// A valign of 1 centres and kUiAlignBottom puts the bottom of the item on the bottom edge; any
// other value keeps the top. For top 0, bottom 30 and size 10 these give 10, 20 and 0.
int AlignV(int top, int bottom, int size, int valign) {
  if (valign == 1) return top + (bottom - top - size) / 2;
  if (valign == kUiAlignBottom) return bottom - size;
  return top;
}

}  // namespace

// Only the colour, dot and mode flags are reset; the pen position from an earlier Ui_Draw_MoveTo
// is kept.
int Ui_Draw_Begin(UiWindow dialog) {
  if (!dialog) return kErrParam;
  UiDlgInfo* info = UiInfoOf(dialog);
  if (!info) return kErrSystem;
  if (GuiDrawBegin(UiGui(dialog)) != 0) return kErrSystem;
  // A fresh port: the default black pen in copy mode.
  info->penSet = false;
  info->penDotted = false;
  info->penMode = kUiPenCopy;
  return kOk;
}

// Resetting here as well means a pen set inside one Begin/End pair never leaks into the next.
int Ui_Draw_End(UiWindow dialog) {
  if (!dialog) return kErrParam;
  UiDlgInfo* info = UiInfoOf(dialog);
  if (!info) return kErrSystem;
  if (GuiDrawEnd(UiGui(dialog)) != 0) return kErrSystem;
  info->penSet = false;
  info->penDotted = false;
  info->penMode = kUiPenCopy;
  return kOk;
}

// Needs no drawing begun. Each 8-bit channel is scaled by 256, so 255 reads back as 65280.
int Ui_Draw_BgColor_Get(UiWindow dialog, UiColor* color) {
  if (!dialog || !color) return kErrParam;
  uint8_t r, g, b;
  if (GuiDialogBackground(UiGui(dialog), &r, &g, &b) != 0) return kErrSystem;
  *color = UiColor{uint16_t(r * 256), uint16_t(g * 256), uint16_t(b * 256)};
  return kOk;
}

// The record keeps the 8-bit colour and the customColors flag. The windowing layer's return code
// is passed through as it stands.
int Ui_Draw_BgColor_Set(UiWindow dialog, const UiColor* color) {
  if (!dialog || !color) return kErrParam;
  UiDlgInfo* info = UiInfoOf(dialog);
  if (!info) return kErrSystem;
  GuiRgb c = Device(color);
  info->customColors = true;
  info->bgRed = c.r;
  info->bgGreen = c.g;
  info->bgBlue = c.b;
  return GuiDialogSetBackground(UiGui(dialog), c.r, c.g, c.b);
}

// penDotted follows the current mode. A colour chosen after switching to kUiPenXor draws dotted
// lines, and one chosen in copy mode draws solid lines, so the order of PenMode and PenColor calls
// matters.
int Ui_Draw_PenColor(UiWindow dialog, const UiColor* color) {
  if (!color) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  GuiRgb c = Device(color);
  info->penSet = true;
  info->penRed = c.r;
  info->penGreen = c.g;
  info->penBlue = c.b;
  info->penDotted = info->penMode == kUiPenXor;
  return kOk;
}

// Any mode other than kUiPenXor is stored as kUiPenCopy.
int Ui_Draw_PenMode(UiWindow dialog, int mode) {
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  info->penMode = mode == kUiPenXor ? kUiPenXor : kUiPenCopy;
  return kOk;
}

// The position is stored in 16 bits, so coordinates outside the int16_t range wrap.
int Ui_Draw_MoveTo(UiWindow dialog, int h, int v) {
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  info->penH = int16_t(h);
  info->penV = int16_t(v);
  return kOk;
}

int Ui_Draw_LineTo(UiWindow dialog, int h, int v) {
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  GuiPen pen = CurrentPen(info);
  GuiDialog* g = UiGui(dialog);
  // The line stops short of its end; one more step down sets the end pixel,
  // so a line to the current point sets a single point.
  rc = GuiDrawLine(g, GuiPoint{info->penH, info->penV}, GuiPoint{h, v}, &pen);
  // The end pixel is drawn only if the main segment succeeded. The pen moves to h,v even when
  // drawing fails.
  if (rc == 0) rc = GuiDrawLine(g, GuiPoint{h, v}, GuiPoint{h, v + 1}, &pen);
  info->penH = int16_t(h);
  info->penV = int16_t(v);
  return rc;
}

// Fills with the dialog's background in copy mode, whatever the pen's mode or colour.
int Ui_Draw_EraseRect(UiWindow dialog, const UiRect* r) {
  if (!r) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  return GuiFillRect(UiGui(dialog), ToGui(r), Background(dialog), GuiRopCopy);
}

int Ui_Draw_FillRect(UiWindow dialog, const UiRect* r, const UiColor* color) {
  if (!r || !color) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  return GuiFillRect(UiGui(dialog), ToGui(r), Device(color), GuiRopCopy);
}

// An empty rectangle draws nothing and succeeds. Otherwise the frame is four one-pixel strips: for
// 10,10 to 14,14 these are row 10, row 13, column 10 and column 13, with corners filled twice in
// copy mode.
int Ui_Draw_FrameRect(UiWindow dialog, const UiRect* r, const UiColor* color) {
  if (!r || !color) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  if (r->right <= r->left || r->bottom <= r->top) return kOk;
  GuiDialog* g = UiGui(dialog);
  GuiRgb c = Device(color);
  GuiFillRect(g, GuiRect{r->left, r->top, r->right, r->top + 1}, c, GuiRopCopy);
  GuiFillRect(g, GuiRect{r->left, r->bottom - 1, r->right, r->bottom}, c, GuiRopCopy);
  GuiFillRect(g, GuiRect{r->left, r->top, r->left + 1, r->bottom}, c, GuiRopCopy);
  GuiFillRect(g, GuiRect{r->right - 1, r->top, r->right, r->bottom}, c, GuiRopCopy);
  return kOk;
}

// The same colour is used for the outline and the fill. A failure is logged under its own tag so
// it can be told apart from the outline error.
int Ui_Draw_FillOval(UiWindow dialog, const UiRect* r, const UiColor* color) {
  if (!r || !color) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  GuiPen pen;
  pen.color = Device(color);
  GuiRgb fill = pen.color;
  rc = GuiDrawEllipse(UiGui(dialog), ToGui(r), &pen, &fill);
  if (rc != 0) {
    Ui_Debug_Log(info->state->diagnostics, "DrawError1");
    return kErrSystem;
  }
  return kOk;
}

int Ui_Draw_FrameOval(UiWindow dialog, const UiRect* r, const UiColor* color) {
  if (!r || !color) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  GuiPen pen;
  pen.color = Device(color);
  // No fill colour is passed, so only the outline is drawn.
  rc = GuiDrawEllipse(UiGui(dialog), ToGui(r), &pen, nullptr);
  if (rc != 0) {
    Ui_Debug_Log(info->state->diagnostics, "DrawError4");
    return kErrSystem;
  }
  return kOk;
}

int Ui_Draw_DottedRect(UiWindow dialog, const UiRect* r) {
  if (!r) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  GuiPen pen;
  pen.style = GuiLineDot;
  pen.opaqueGaps = true;
  GuiRgb black{0, 0, 0}, white{255, 255, 255};
  // The colours swap on every call through dottedInverse, so redrawing the same rectangle shifts
  // its dots and the outline appears to march.
  pen.color = info->dottedInverse ? white : black;
  pen.gapColor = info->dottedInverse ? black : white;
  info->dottedInverse = !info->dottedInverse;
  // Right and bottom are pulled in by one, so the outline lies inside the rectangle, and the fifth
  // point closes it.
  int l = r->left, t = r->top, rr = r->right - 1, b = r->bottom - 1;
  GuiPoint pts[5] = {{l, t}, {rr, t}, {rr, b}, {l, b}, {l, t}};
  return GuiDrawPolyline(UiGui(dialog), pts, 5, &pen);
}

int Ui_Draw_XorFrame(UiWindow dialog, const UiRect* r, const UiRect* clip) {
  if (!r || !clip) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  if (r->right <= r->left || r->bottom <= r->top) return kOk;
  // Edges that do not overlap, so every pixel is inverted exactly once.
  UiRect edges[4];
  Ui_Rect_Set(&edges[0], r->top, r->left, r->top + 1, r->right);
  Ui_Rect_Set(&edges[1], r->bottom - 1, r->left, r->bottom, r->right);
  Ui_Rect_Set(&edges[2], r->top + 1, r->left, r->bottom - 1, r->left + 1);
  Ui_Rect_Set(&edges[3], r->top + 1, r->right - 1, r->bottom - 1, r->right);
  // A rectangle one row tall is entirely its top edge. With one column and more rows, the right
  // edge would repeat the left, so only top, bottom and left are drawn. Exclusive-or with 0xC0
  // grey means a second identical call restores the pixels.
  int count = r->bottom - r->top > 1 ? 4 : 1;
  if (r->right - r->left == 1 && count == 4) count = 3;  // one column: left edge only
  for (int n = 0; n < count; ++n) {
    UiRect part;
    // Each edge is cut to the clip rectangle first; an edge outside it is skipped.
    if (Ui_Rect_Intersect(&edges[n], clip, &part))
      GuiFillRect(UiGui(dialog), ToGui(&part), GuiRgb{0xC0, 0xC0, 0xC0}, GuiRopXor);
  }
  return kOk;
}

int Ui_Draw_EraseOutside(UiWindow dialog, const UiRect* outer, const UiRect* inner) {
  if (!outer || !inner) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  GuiDialog* g = UiGui(dialog);
  GuiRgb bg = Background(dialog);
  // Inner's top and bottom are clamped into outer. For outer 0,0 to 100,100 and inner left 20, top
  // 30, right 80, bottom 70, the bands are rows 0-30, rows 70-100, and columns 0-20 and 80-100
  // between rows 30 and 70.
  int top = std::max(outer->top, std::min(inner->top, outer->bottom));
  int bottom = std::min(outer->bottom, std::max(inner->bottom, outer->top));
  GuiFillRect(g, GuiRect{outer->left, outer->top, outer->right, top}, bg, GuiRopCopy);
  GuiFillRect(g, GuiRect{outer->left, bottom, outer->right, outer->bottom}, bg, GuiRopCopy);
  GuiFillRect(g, GuiRect{outer->left, top, std::min(inner->left, outer->right), bottom}, bg, GuiRopCopy);
  GuiFillRect(g, GuiRect{std::max(inner->right, outer->left), top, outer->right, bottom}, bg, GuiRopCopy);
  return kOk;
}

int Ui_Draw_GroupFrame(UiWindow dialog, int item) {
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  UiRect r, label;
  if (Ui_Item_Rect_Get(dialog, item, &r) != kOk) return kErrSystem;
  // With no readable label in item - 1, the gap is empty and the top edge is drawn whole.
  int gapFrom = r.left, gapTo = r.left;
  char text[kUiPathSize];
  if (Ui_Item_Rect_Get(dialog, item - 1, &label) == kOk &&
      Ui_Item_Text_Get(dialog, item - 1, text, sizeof text) == kOk) {
    int w = 0;
    Ui_Draw_TextWidth(dialog, text, &w);
    // The gap runs from 2 pixels left of the label to 1 past its text. For a frame from 10 to 200,
    // a label at 20 and text 50 wide, the top edge is drawn over 10-18 and 71-200.
    gapFrom = label.left - 2;
    gapTo = label.left + w + 1;
  }
  GuiDialog* g = UiGui(dialog);
  GuiRgb grey{127, 127, 127};
  // Skips empty strips, so a gap that reaches either end of the top edge leaves no stray pixel.
  auto fill = [&](int l, int t, int rr, int b) {
    if (rr > l && b > t) GuiFillRect(g, GuiRect{l, t, rr, b}, grey, GuiRopCopy);
  };
  int left = r.left, right = r.right;
  fill(left, r.top, std::max(left, std::min(gapFrom, right)), r.top + 1);
  fill(std::max(left, std::min(gapTo, right)), r.top, right, r.top + 1);
  fill(r.left, r.bottom - 1, r.right, r.bottom);
  fill(r.left, r.top, r.left + 1, r.bottom);
  fill(r.right - 1, r.top, r.right, r.bottom);
  return kOk;
}

int Ui_Draw_Icon(UiWindow dialog, int kind, const UiRect* r, int halign, int valign) {
  if (!r) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  int w, h;
  // kErrNotFound when the icon's size cannot be read; kErrFormat when the icon would not fit the
  // rectangle on either axis.
  if (GuiIconSize(UiGui(dialog), kind, &w, &h) != 0) return kErrNotFound;
  if (w > r->right - r->left || h > r->bottom - r->top) return kErrFormat;
  int x = AlignH(r->left, r->right, w, halign), y = AlignV(r->top, r->bottom, h, valign);
  return GuiDrawIcon(UiGui(dialog), kind, x, y);
}

int Ui_Draw_PictureSize(UiWindow dialog, int pictureId, int h, int v, UiRect* out) {
  // Needs no drawing begun. The result is the picture's size placed with its top-left at h,v.
  if (!dialog || !out) return kErrParam;
  int w, hh;
  int rc = GuiBitmapSize(UiGui(dialog), pictureId, &w, &hh);
  if (rc != kOk) return rc;
  Ui_Rect_Set(out, v, h, v + hh, h + w);
  return kOk;
}

int Ui_Draw_Picture(UiWindow dialog, int pictureId, const UiRect* r, int halign, int valign) {
  if (!r) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  int w, h;
  rc = GuiBitmapSize(UiGui(dialog), pictureId, &w, &h);
  if (rc != kOk) return rc;
  int x = AlignH(r->left, r->right, w, halign), y = AlignV(r->top, r->bottom, h, valign);
  // Clips to r so that a picture larger than r is cropped. The previous clip is put back and then
  // both regions are freed.
  GuiRegion* clip = GuiRegionFromRect(ToGui(r));
  GuiRegion* previous = nullptr;
  GuiDrawSetClip(UiGui(dialog), clip, &previous);
  rc = GuiDrawBitmap(UiGui(dialog), pictureId, x, y);
  GuiDrawSetClip(UiGui(dialog), previous, nullptr);
  GuiRegionFree(previous);
  GuiRegionFree(clip);
  return rc;
}

int Ui_Draw_Text(UiWindow dialog, const char* text, int h, int v, const UiColor* color, int halign, int valign) {
  if (!text || !color) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  int w = 0, th = 0;
  if (GuiTextSize(UiGui(dialog), text, &w, &th) != 0) return kErrSystem;
  // h,v is an anchor rather than a corner. For text 40 wide at h = 100, centring gives x = 80 and
  // right alignment gives x = 59.
  int x = halign == kUiAlignCenter ? h - w / 2 : halign == kUiAlignRight ? h - w - 1 : h;
  int y = v;
  if (valign == kUiAlignBottom) {
    y = v - th;
  } else if (valign == 1) {
    int xw, xh = 0;
    if (GuiTextSize(UiGui(dialog), "Xy", &xw, &xh) != 0 || xh <= 0) xh = 12;
    y = v - xh / 2;
  }
  return GuiDrawText(UiGui(dialog), x, y, text, Device(color));
}

int Ui_Draw_TextWidth(UiWindow dialog, const char* text, int* width) {
  if (!dialog || !text || !width) return kErrParam;
  *width = 0;
  int h;
  return GuiTextSize(UiGui(dialog), text, width, &h) == 0 ? kOk : kErrSystem;
}

int Ui_Draw_TextHeight(UiWindow dialog, const char* text, const UiRect* r, int* height) {
  if (!dialog || !text || !r || !height) return kErrParam;
  // Needs only a live dialog, not an active drawing. The text wraps at r's width.
  if (!GuiDialogIsLive(UiGui(dialog))) return kErrSystem;
  *height = GuiTextWrappedHeight(UiGui(dialog), text, r->right - r->left);
  return kOk;
}

int Ui_Draw_TextInRect(UiWindow dialog, const char* text, const UiRect* r, const UiColor* color, int* height) {
  if (!text || !r || !color) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  int h = 0;
  rc = GuiDrawTextWrapped(UiGui(dialog), ToGui(r), text, Device(color), &h);
  if (height) *height = h;
  return rc;
}

int Ui_Draw_TextLineInRect(UiWindow dialog, const char* text, const UiRect* r, const UiColor* color, int halign,
                           int valign) {
  if (!text || !r || !color) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  // Maps valign for the windowing layer: 1 stays 1, 2 and kUiAlignBottom become 2, and every other
  // value becomes 0.
  int v = valign == 1 ? 1 : (valign == 2 || valign == kUiAlignBottom) ? 2 : 0;
  return GuiDrawTextLine(UiGui(dialog), ToGui(r), text, Device(color), halign, v);
}

// UiRegion is the windowing layer's region behind a cast; release it with Ui_Region_Free. A null
// rectangle gives null.
UiRegion* Ui_Region_FromRect(const UiRect* r) {
  return r ? reinterpret_cast<UiRegion*>(GuiRegionFromRect(ToGui(r))) : nullptr;
}

// points holds count h,v pairs, so 2 * count values. Fewer than three points gives null.
UiRegion* Ui_Region_FromPolygon(const int16_t* points, int count) {
  if (!points || count < 3) return nullptr;
  std::vector<GuiPoint> pts(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) pts[size_t(n)] = GuiPoint{points[2 * n], points[2 * n + 1]};
  return reinterpret_cast<UiRegion*>(GuiRegionFromPolygon(pts.data(), count));
}

void Ui_Region_Free(UiRegion* region) { GuiRegionFree(reinterpret_cast<GuiRegion*>(region)); }

int Ui_Draw_SetClip(UiWindow dialog, const UiRegion* region, UiRegion** previous) {
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  GuiRegion* prev = nullptr;
  // previous is optional. When given, it receives the clip that was in force before this call.
  rc = GuiDrawSetClip(UiGui(dialog), reinterpret_cast<const GuiRegion*>(region), previous ? &prev : nullptr);
  if (previous) *previous = reinterpret_cast<UiRegion*>(prev);
  return rc;
}

int Ui_Image_Create(const UiRect* r, UiImageBuffer** out) {
  if (!r || !out) return kErrParam;
  *out = nullptr;
  int w = r->right - r->left, h = r->bottom - r->top;
  if (w <= 0 || h <= 0) return kErrParam;
  // Rows are padded to a multiple of 4 bytes. A width of 5 needs 15 bytes and gets 16, so a height
  // of 2 allocates 32 zeroed bytes.
  int32_t rowBytes = (w * 3 + 3) & ~3;
  uint64_t bytes = uint64_t(rowBytes) * uint64_t(h);
  void* mem = GuardedAlloc(sizeof(UiImageBuffer));
  if (!mem) return kErrMemory;
  auto* img = new (mem) UiImageBuffer{};
  img->data = static_cast<uint8_t*>(GuardedAlloc(size_t(bytes)));
  if (!img->data) {
    GuardedFree(img);
    return kErrMemory;
  }
  std::memset(img->data, 0, size_t(bytes));
  img->width = w;
  img->height = h;
  img->byteSize = uint32_t(bytes);
  img->planes = 1;
  img->components = 3;
  img->bitsPerComponent = 8;
  img->rowBytes = rowBytes;
  *out = img;
  return kOk;
}

// Accepts a null *image. It clears the pointer, so a second call does nothing.
int Ui_Image_Free(UiImageBuffer** image) {
  if (!image) return kErrParam;
  if (*image) {
    GuardedFree((*image)->data);
    GuardedFree(*image);
    *image = nullptr;
  }
  return kOk;
}

int Ui_Draw_Image(UiWindow dialog, const UiImageBuffer* image, const UiRect* r) {
  if (!image || !r || !image->data) return kErrParam;
  // Only one plane of three 8-bit components is accepted. Rows must be 4-byte aligned and at least
  // width * 3 long, and byteSize must cover every row.
  if (image->planes != 1 || image->components != 3 || image->bitsPerComponent != 8 || image->rowBytes % 4 != 0 ||
      image->width <= 0 || image->height <= 0 || image->rowBytes < image->width * 3 ||
      uint64_t(image->rowBytes) * uint64_t(image->height) > image->byteSize)
    return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  rc = GuiDrawImageBgr(UiGui(dialog), ToGui(r), image->data, image->width, image->height, image->rowBytes);
  if (rc != 0) {
    Ui_Debug_Logf(info->state->diagnostics, "SetDIBits 出错 %d", rc);
    return kErrSystem;
  }
  return kOk;
}

int Ui_Draw_Slider(UiWindow dialog, const UiRect* r, double value, double range, const UiColor* color) {
  if (!r || !color) return kErrParam;
  UiDlgInfo* info;
  int rc = Port(dialog, &info);
  if (rc != kOk) return rc;
  // A zero or non-finite range, or a non-finite value, is refused before anything is drawn.
  if (range == 0 || !std::isfinite(value) || !std::isfinite(range)) return kErrParam;
  GuiDialog* g = UiGui(dialog);
  Ui_Draw_EraseRect(dialog, r);
  int centre = (r->left + r->right) / 2;
  int half = (r->right - r->left) / 2;
  GuiRgb black{0, 0, 0};
  double reach = half * value / range;
  // Rounds half away from zero. For r from 0 to 101, centre and half are 50. A value of 0.25 over
  // range 1 reaches 12.5, so end is 63 and the bar covers 50-63; -0.25 gives end 37 and a bar over
  // 37-49.
  int end = centre + int(reach < 0 ? -std::floor(-reach + 0.5) : std::floor(reach + 0.5));
  end = std::clamp(end, int(r->left), int(r->right) - 1);
  // A value of exactly 0 draws no bar, only the frame, the centre line and the handle.
  if (value != 0) {
    GuiRect bar = end >= centre ? GuiRect{centre, r->top, end + 1, r->bottom} : GuiRect{end, r->top, centre, r->bottom};
    GuiFillRect(g, bar, Device(color), GuiRopCopy);
  }
  UiColor frame{0, 0, 0};
  Ui_Draw_FrameRect(dialog, r, &frame);
  GuiFillRect(g, GuiRect{centre, r->top, centre + 1, r->bottom}, black, GuiRopCopy);
  // The handle: a knob over the value's end, framed in black, with the
  // end's line as its grip; it stays inside the slider at either end.
  const int lastLeft = std::max(int(r->left), r->right - 1 - 2 * kSliderHandleReach);
  // The knob is 2 * kSliderHandleReach + 1 wide and centred on end. Near either end it is shifted
  // so it stays within r's left and right edges.
  const int left = std::clamp(end - kSliderHandleReach, int(r->left), lastLeft);
  GuiRect knob{left, r->top, std::min(int(r->right), left + 2 * kSliderHandleReach + 1), r->bottom};
  GuiFillRect(g, knob, GuiRgb{0xFF, 0xFF, 0xFF}, GuiRopCopy);
  UiRect knobFrame{int16_t(knob.top), int16_t(knob.left), int16_t(knob.bottom), int16_t(knob.right)};
  Ui_Draw_FrameRect(dialog, &knobFrame, &frame);
  GuiFillRect(g, GuiRect{end, r->top, end + 1, r->bottom}, black, GuiRopCopy);
  return kOk;
}

namespace {

// Called back through the pixel context with top, left, bottom, right. These are reordered for
// GuiRect, and a dialog that is no longer live is ignored.
void InvalidateSurface(void* owner, int32_t top, int32_t left, int32_t bottom, int32_t right) {
  if (GuiDialogIsLive(static_cast<GuiDialog*>(owner)))
    GuiSurfaceChanged(static_cast<GuiDialog*>(owner), GuiRect{left, top, right, bottom});
}

}  // namespace

// Needs a toolkit dialog but no active drawing. owner is the dialog itself, which
// InvalidateSurface receives back to mark changed areas.
int Ui_Draw_PixelContext(UiWindow dialog, PIDrawContext* out) {
  if (!dialog || !out) return kErrParam;
  GuiSurface s;
  if (!UiInfoOf(dialog) || GuiSurfaceGet(UiGui(dialog), &s) != 0) return kErrSystem;
  out->pixels = s.pixels;
  out->width = s.width;
  out->height = s.height;
  out->rowBytes = s.rowBytes;
  out->format = PIDrawFormatXRGB32;
  out->invalidate = InvalidateSurface;
  out->owner = UiGui(dialog);
  return kOk;
}

int Ui_Draw_PixelGet(UiWindow dialog, int h, int v, uint8_t rgb[3]) {
  if (!dialog || !rgb) return kErrParam;
  GuiRgb c;
  // Reads the dialog's surface directly; any failure to read the pixel is reported as kErrParam.
  if (GuiSurfacePixel(UiGui(dialog), h, v, &c) != 0) return kErrParam;
  rgb[0] = c.r;
  rgb[1] = c.g;
  rgb[2] = c.b;
  return kOk;
}
