// The sharpen/noise settings (dialog 1008): sliders for the amount and the
// chrominance radii and levels, a zoomed 1:1 view rendered as the filtering
// pass will render it, and a navigator of the whole image. The dialog edits
// the caller's EditPars directly and puts the original back unless OK ends it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "filter/base/guarded_alloc.h"
#include "filter/editor/help_window.h"
#include "filter/editor/prefs_dialog_parts.h"
#include "filter/editor/settings_dialogs.h"
#include "filter/editor/sharpen_noise_dialog_needs.h"
#include "filter/editor/sharpen_noise_dialog_render.h"
#include "filter/resources/dialog_1008_items.h"
#include "filter/resources/string_ids.h"
#include "platform/sys/fill_text.h"

namespace {

// The cursor SnCursor sets while the pointer is over a view that can be panned; 0 restores the
// ordinary one.
constexpr int kHandCursor = 1037;
// Upper bound of the magnification; SetZoom and SnInit clamp every zoom to 1..16.
constexpr int kMaxZoom = 16;

// A slider's item, the text item showing its value, and the inclusive range its value is kept in.
struct SliderDef {
  int item, readout, lo, hi;
};
// Index n here must match case n of SliderValue; SliderOf, SnInit and the defaults loop all walk
// exactly these five entries.
constexpr SliderDef kSliders[] = {
    {kItemAmountSlider, kItemAmountValue, 1, 24},          // sharpenAmount
    {kItemBlueRadiusSlider, kItemBlueRadiusValue, 3, 16},  // noiseRadius[1]
    {kItemBlueLevelSlider, kItemBlueLevelValue, 1, 50},    // noiseLevel[1]
    {kItemRedRadiusSlider, kItemRedRadiusValue, 3, 16},    // noiseRadius[2]
    {kItemRedLevelSlider, kItemRedLevelValue, 1, 50},      // noiseLevel[2]
};

// Returns a reference into the caller's EditPars, so a tracked slider writes the live parameters
// directly; any n above 3 lands on noiseLevel[2].
int32_t& SliderValue(EditPars& ep, int n) {
  switch (n) {
    case 0:
      return ep.sharpenNoise.sharpenAmount;
    case 1:
      return ep.sharpenNoise.noiseRadius[1];
    case 2:
      return ep.sharpenNoise.noiseLevel[1];
    case 3:
      return ep.sharpenNoise.noiseRadius[2];
    default:
      return ep.sharpenNoise.noiseLevel[2];
  }
}

// Linear search over the five sliders; -1 for any other item, which lets SnTrack go on to the view
// and the navigator.
int SliderOf(int item) {
  for (int n = 0; n < 5; ++n)
    if (kSliders[n].item == item) return n;
  return -1;
}

// Owns one guarded block. Resize frees the old contents before allocating, so nothing survives a
// resize, and p stays null when the allocation fails.
struct Buffer {
  void* p = nullptr;
  ~Buffer() { GuardedFree(p); }
  bool Resize(size_t bytes) {
    GuardedFree(p);
    p = GuardedAlloc(bytes);
    return p != nullptr;
  }
};

// State shared by every proc of the dialog through SettingsRunOf; SharpenNoiseDialog_Run owns it
// and frees its images after the modal loop.
struct SnRun {
  UiState* state = nullptr;
  EditPars* ep = nullptr;
  const SharpenNoiseSource* src = nullptr;
  SharpenNoiseRenderer renderer{};
  int status = kOk;  // the first failure; ends the dialog

  UiRect view{}, nav{};  // items inset by 1
  int zoom = 1;
  // Moving the centre is all a pan or a navigator click does; ShownArea derives the shown columns
  // and rows from it and zoom.
  int cx = 0, cy = 0;  // image point at the view's centre

  // The fetched and rendered region, image coordinates.
  UiRect region{};
  // True when region was rendered with the sharpen and noise stages; RegionCovers demands it, so a
  // plain render made during a drag is replaced on the next zoom.
  bool regionWithStages = false;
  Buffer planes;    // three planes of the region
  Buffer rendered;  // region, blue-green-red, rows of 3 * width
  // Pixels of the view's exact size, refilled by DrawView from rendered on every draw.
  UiImageBuffer* viewImage = nullptr;

  // The reduced overview centred inside nav; also the reference for mapping navigator clicks back
  // to image points.
  UiRect navImage{};  // where the navigator image sits
  UiImageBuffer* navPixels = nullptr;

  // Where a pan of the view started.
  int dragStartH = 0, dragStartV = 0, dragCx = 0, dragCy = 0;
};

// 1 when diagnostics are on; passed to the debug log calls as their switch.
int Diag(const SnRun* run) { return run->state->diagnostics ? 1 : 0; }

int ViewW(const SnRun* r) { return r->view.right - r->view.left; }
int ViewH(const SnRun* r) { return r->view.bottom - r->view.top; }

// The image columns [x0, x0 + n) and rows the view shows at the current zoom.
void ShownArea(const SnRun* r, int* x0, int* y0, int* w, int* h) {
  *w = (ViewW(r) + r->zoom - 1) / r->zoom;
  *h = (ViewH(r) + r->zoom - 1) / r->zoom;
  *x0 = r->cx - ViewW(r) / (2 * r->zoom);
  *y0 = r->cy - ViewH(r) / (2 * r->zoom);
}

// Example per axis, zoom 2, view 300, image 1000: half = 75, the upper bound is 1000 - 150 + 75 =
// 925, so cx stays in 75..925 and the 150 shown columns never leave the image.
void ClampCentre(SnRun* r) {
  const int W = r->src->width, H = r->src->height, z = r->zoom;
  auto clampAxis = [z](int c, int size, int viewSize) {
    // Keep the view inside the image where the image is larger than it.
    const int half = viewSize / (2 * z);
    // The whole image fits in the view at this zoom, so it is simply centred, e.g. size 100 at
    // zoom 2 in a 300 view gives 50.
    if (z * size <= viewSize) return size / 2;
    // std::max keeps the clamp's upper bound from falling below its lower one.
    return std::clamp(c, half, std::max(half, size - (viewSize + z - 1) / z + half));
  };
  // The final clamp keeps the centre a real pixel of the filter rectangle.
  r->cx = std::clamp(clampAxis(r->cx, W, ViewW(r)), 0, W - 1);
  r->cy = std::clamp(clampAxis(r->cy, H, ViewH(r)), 0, H - 1);
}

// Only the first failure is stored and shown; later ones and kOk are ignored, so the user sees one
// message and SharpenNoiseDialog_Run returns that first status.
void ReportOnce(SnRun* r, int status, const char* subject) {
  if (r->status != kOk || status == kOk) return;
  r->status = status;
  Ui_Report_Error(status, subject, nullptr);
}

// Fetches the shown area plus the margin and renders it.
int FetchAndRender(SnRun* r, bool withStages) {
  // The shown area is widened by the margin on each side and clipped to the filter rectangle, so
  // filtering at the view's edges sees real neighbours; e.g. x0 100, w 150, margin 8 gives columns
  // 92..258.
  int x0, y0, w, h;
  ShownArea(r, &x0, &y0, &w, &h);
  // The larger of the two noise radii, never less than 2.
  const int margin = SharpenNoiseMargin(r->ep);
  UiRect area;
  Ui_Rect_Set(&area, std::max(0, y0 - margin), std::max(0, x0 - margin),
              std::min(r->src->height, y0 + h + margin), std::min(r->src->width, x0 + w + margin));
  const int aw = area.right - area.left, ah = area.bottom - area.top;
  Ui_Debug_Log(Diag(r), "GetPrevImage 1");
  const size_t plane = size_t(aw) * size_t(ah) * size_t(r->src->depth);
  // Both buffers are reallocated on every fetch; rendered is always 8-bit blue-green-red whatever
  // the source depth.
  if (!r->planes.Resize(plane * 3) || !r->rendered.Resize(size_t(aw) * size_t(ah) * 3)) return kErrMemory;
  Ui_Debug_Log(Diag(r), "GetPrevImage 2");
  uint8_t* base = static_cast<uint8_t*>(r->planes.p);
  // The three planes lie back to back in one block, each plane bytes long.
  void* planes[3] = {base, base + plane, base + 2 * plane};
  int status = r->src->read(r->src->context, &area, planes);
  Ui_Debug_Log(Diag(r), "GetPrevImage 3");
  if (status) {
    ReportOnce(r, status, "getting preview");
    return status;
  }
  Ui_Debug_Logf(Diag(r), "used %d x %d (margin = %d)", aw, ah, margin);
  // The current cursor is saved so cursor 1 can be shown for the length of the render and then put
  // back.
  const int cursor = r->state->cursorId;
  Ui_Cursor_Set(r->state, 1);
  status = SharpenNoiseRender(&r->renderer, r->ep, withStages, planes, aw, ah,
                              static_cast<uint8_t*>(r->rendered.p), ptrdiff_t(aw) * 3);
  Ui_Cursor_Set(r->state, cursor);
  Ui_Debug_Log(Diag(r), "GetPrevImage 4");
  if (status) {
    ReportOnce(r, status, "transforming preview");
    return status;
  }
  // Region and its stage flag are recorded only after a successful render.
  r->region = area;
  r->regionWithStages = withStages;
  return kOk;
}

// The view from the rendered region, each image pixel a zoom x zoom block.
void DrawView(UiWindow dialog, int) {
  // Screen pixel (x, y) shows image pixel (x0 + x / zoom, y0 + y / zoom); at zoom 3 screen columns
  // 0, 1 and 2 all show column x0.
  SnRun* r = SettingsRunOf<SnRun>(dialog);
  if (!r || !r->viewImage || !r->rendered.p || Ui_Draw_Begin(dialog) != kOk) return;
  int x0, y0, w, h;
  ShownArea(r, &x0, &y0, &w, &h);
  const int rw = r->region.right - r->region.left;
  const auto* src = static_cast<const uint8_t*>(r->rendered.p);
  UiImageBuffer& img = *r->viewImage;
  for (int y = 0; y < img.height; ++y) {
    uint8_t* out = img.data + ptrdiff_t(y) * img.rowBytes;
    const int iy = y0 + y / r->zoom;
    for (int x = 0; x < img.width; ++x, out += 3) {
      const int ix = x0 + x / r->zoom;
      if (iy < r->region.top || iy >= r->region.bottom || ix < r->region.left || ix >= r->region.right) {
        out[0] = out[1] = out[2] = 0x80;  // beyond the image
        continue;
      }
      // Offset into the rendered region, whose rows are rw pixels of three bytes.
      const uint8_t* p = src + (ptrdiff_t(iy - r->region.top) * rw + (ix - r->region.left)) * 3;
      out[0] = p[0], out[1] = p[1], out[2] = p[2];
    }
  }
  UiRect frame = r->view;
  // Outset by 1 the frame falls on the item's own border, outside the inset view.
  Ui_Rect_Inset(&frame, -1, -1);
  const UiColor grey{0x8000, 0x8000, 0x8000};
  Ui_Draw_FrameRect(dialog, &frame, &grey);
  Ui_Draw_Image(dialog, r->viewImage, &r->view);
  Ui_Draw_End(dialog);
}

// Erases the whole item, draws the reduced image, then frames in red the part of the image the
// view shows.
void DrawNavigator(UiWindow dialog, int) {
  SnRun* r = SettingsRunOf<SnRun>(dialog);
  if (!r || !r->navPixels || Ui_Draw_Begin(dialog) != kOk) return;
  UiRect item = r->nav;
  Ui_Rect_Inset(&item, -1, -1);
  Ui_Draw_EraseRect(dialog, &item);
  Ui_Draw_Image(dialog, r->navPixels, &r->navImage);
  // The frame of the part the view shows.
  int x0, y0, w, h;
  ShownArea(r, &x0, &y0, &w, &h);
  const int nw = r->navImage.right - r->navImage.left, nh = r->navImage.bottom - r->navImage.top;
  const int W = r->src->width, H = r->src->height;
  // Proportional mapping from image to navigator; e.g. W 4000, nw 200, x 1000 gives navImage.left
  // + 50.
  auto nx = [&](int x) { return r->navImage.left + int(std::lround(double(std::clamp(x, 0, W)) * nw / W)); };
  auto ny = [&](int y) { return r->navImage.top + int(std::lround(double(std::clamp(y, 0, H)) * nh / H)); };
  UiRect frame;
  // The frame is at least 2 pixels each way so it stays visible at high zoom on a large image.
  Ui_Rect_Set(&frame, ny(y0), nx(x0), std::max(ny(y0 + h), ny(y0) + 2), std::max(nx(x0 + w), nx(x0) + 2));
  const UiColor red{0xFFFF, 0x2000, 0x2000};
  Ui_Draw_FrameRect(dialog, &frame, &red);
  Ui_Draw_End(dialog);
}

// A negative item number is taken as its absolute value before the slider is looked up.
void DrawSlider(UiWindow dialog, int item) {
  SnRun* r = SettingsRunOf<SnRun>(dialog);
  const int n = SliderOf(item < 0 ? -item : item);
  UiRect box;
  if (!r || n < 0 || Ui_Item_Rect_Get(dialog, kSliders[n].item, &box) != kOk || Ui_Draw_Begin(dialog) != kOk)
    return;
  Ui_Draw_EraseRect(dialog, &box);
  const SliderDef& s = kSliders[n];
  const int mid = (box.top + box.bottom) / 2;
  UiRect track;
  Ui_Rect_Set(&track, mid - 1, box.left, mid + 2, box.right);
  const UiColor dark{0x6000, 0x6000, 0x6000}, thumb{0x3000, 0x6000, 0xC000};
  Ui_Draw_FillRect(dialog, &track, &dark);
  const int w = box.right - box.left;
  // The value maps linearly onto the box; e.g. amount 12 of 1..24 in a 231-pixel box gives 11 *
  // 230 / 23 = 110 pixels from the left.
  const int pos =
      box.left + int(std::lround(double(SliderValue(*r->ep, n) - s.lo) * (w - 1) / (s.hi - s.lo)));
  UiRect knob;
  // A knob 7 pixels wide around pos, clipped to the box at either end.
  Ui_Rect_Set(&knob, box.top + 1, std::max(int(box.left), pos - 3), box.bottom - 1,
              std::min(int(box.right), pos + 4));
  Ui_Draw_FillRect(dialog, &knob, &thumb);
  Ui_Draw_End(dialog);
}

// Formats the slider's current value with the kStrSliderValue pattern into its readout item.
void ShowReadout(UiWindow dialog, SnRun* r, int n) {
  char format[kUiPathSize], text[32];
  FillText(text, sizeof text, Ui_ResToCString(r->state, kStrSliderValue, format, sizeof format),
           {int(SliderValue(*r->ep, n))});
  Ui_Item_Text_Set(dialog, kSliders[n].readout, text);
}

// Example: zoom 3 fills the pattern with 300 and the percent sign given as a text argument.
void ShowZoom(UiWindow dialog, SnRun* r) {
  // The label's %c takes the percent sign; the filler knows it as a text.
  char format[kUiPathSize], text[32];
  std::string pattern = Ui_ResToCString(r->state, kStrZoomLabel, format, sizeof format);
  for (size_t at; (at = pattern.find("%c")) != std::string::npos;) pattern.replace(at, 2, "%s");
  FillText(text, sizeof text, pattern.c_str(), {r->zoom * 100, "%"});
  Ui_Item_Text_Set(dialog, kItemZoomLabel, text);
}

// On a failure the dialog is closed through the Cancel item, so SharpenNoiseDialog_Run restores
// the parameters it started with.
void Refresh(UiWindow dialog, SnRun* r, bool withStages) {
  if (FetchAndRender(r, withStages) != kOk) {
    SettingsCloseWith(dialog, kItemCancel);
    return;
  }
  Ui_Item_Invalidate(dialog, kItemView);
  Ui_Item_Invalidate(dialog, kItemNavigator);
}

// Whether the rendered region still covers what the view shows.
bool RegionCovers(const SnRun* r) {
  int x0, y0, w, h;
  ShownArea(r, &x0, &y0, &w, &h);
  const int W = r->src->width, H = r->src->height;
  return r->regionWithStages && std::max(0, x0) >= r->region.left && std::max(0, y0) >= r->region.top &&
         std::min(W, x0 + w) <= r->region.right && std::min(H, y0 + h) <= r->region.bottom;
}

// Zooming past 1 or 16 lands on the same value and does nothing; otherwise the centre is
// re-clamped for the new zoom before anything is drawn.
void SetZoom(UiWindow dialog, SnRun* r, int zoom) {
  zoom = std::clamp(zoom, 1, kMaxZoom);
  if (zoom == r->zoom) return;
  r->zoom = zoom;
  ClampCentre(r);
  ShowZoom(dialog, r);
  if (RegionCovers(r)) {
    Ui_Item_Invalidate(dialog, kItemView);
    Ui_Item_Invalidate(dialog, kItemNavigator);
  } else {
    Refresh(dialog, r, true);
  }
}

// Hides every item of the sharpen group or of the noise group when that effect is off; each group
// is a contiguous run of item numbers.
void ShowGroups(UiWindow dialog, const SnRun* r) {
  for (int item = kItemSharpenGroupFirst; item <= kItemSharpenGroupLast; ++item)
    if (!r->ep->sharpenNoise.sharpenOn) Ui_Item_Hide(dialog, item);
  for (int item = kItemNoiseGroupFirst; item <= kItemNoiseGroupLast; ++item)
    if (!r->ep->sharpenNoise.noiseOn) Ui_Item_Hide(dialog, item);
}

// The inverse of DrawSlider's mapping: 110 pixels into a 231-pixel amount box gives 1 + 110 / 230
// * 23 = 12; points beyond the ends give lo or hi.
int SliderFromPoint(UiWindow dialog, int n, int h) {
  UiRect box;
  Ui_Item_Rect_Get(dialog, kSliders[n].item, &box);
  const SliderDef& s = kSliders[n];
  const double v = s.lo + double(h - box.left) / (box.right - box.left - 1) * (s.hi - s.lo);
  return std::clamp(int(std::lround(v)), s.lo, s.hi);  // lround: halves away from zero
}

// Phase 0 is the press, 1 a move, 2 the release; 1 means the item was handled, 0 leaves it to the
// toolkit.
uint8_t SnTrack(UiWindow dialog, int item, int phase) {
  SnRun* r = SettingsRunOf<SnRun>(dialog);
  UiDlgInfo* info = nullptr;
  if (!r || Ui_Dlg_Info_Get(dialog, &info) != kOk) return 0;
  const int h = info->mouseH, v = info->mouseV;
  const int n = SliderOf(item);
  if (n >= 0) {
    const int value = SliderFromPoint(dialog, n, h);
    int32_t& field = SliderValue(*r->ep, n);
    const bool changed = value != field;
    // Written on every call, changed or not, so the parameters always hold the value under the
    // pointer.
    field = value;
    if (changed) {
      ShowReadout(dialog, r, n);
      Ui_Item_Invalidate(dialog, item);
    }
    // With live sliders the view shows each new value while the slider
    // moves, as the editing dialog's preview does; else once, at release.
    if (phase == 2 || (changed && r->src->liveSliders)) Refresh(dialog, r, true);
    return 1;
  }
  if (item == kItemView) {
    if (phase == 0) {
      // The press only remembers the pointer and the centre; the view moves from the first move
      // on.
      r->dragStartH = h, r->dragStartV = v, r->dragCx = r->cx, r->dragCy = r->cy;
      return 1;
    }
    // Dragging right moves the centre left; zoom 4 and 10 pixels right give -10 / 4 = -2 columns,
    // division truncating toward zero.
    r->cx = r->dragCx + (r->dragStartH - h) / r->zoom;
    r->cy = r->dragCy + (r->dragStartV - v) / r->zoom;
  } else if (item == kItemNavigator) {
    const int nw = r->navImage.right - r->navImage.left, nh = r->navImage.bottom - r->navImage.top;
    // The pointer is held inside the navigator image, so a drag past its edge keeps the view at
    // that edge.
    const int ph = std::clamp(h, int(r->navImage.left), int(r->navImage.right) - 1);
    const int pv = std::clamp(v, int(r->navImage.top), int(r->navImage.bottom) - 1);
    // Proportional mapping back to the image, in 64 bits so the product cannot overflow; e.g. 50
    // of 200 pixels across a 4000-wide image gives cx 1000.
    r->cx = int(int64_t(ph - r->navImage.left) * r->src->width / nw);
    r->cy = int(int64_t(pv - r->navImage.top) * r->src->height / nh);
  } else {
    return 0;
  }
  ClampCentre(r);
  // Moving shows the plain transform, quickly; the release the full one.
  Refresh(dialog, r, phase == 2);
  return 1;
}

uint8_t SnCursor(UiWindow dialog) {
  SnRun* r = SettingsRunOf<SnRun>(dialog);
  UiDlgInfo* info = nullptr;
  if (!r || Ui_Dlg_Info_Get(dialog, &info) != kOk) return 0;
  // Panning is only possible when the magnified image is larger than the view on at least one
  // axis.
  const bool movable = r->zoom * r->src->width > ViewW(r) || r->zoom * r->src->height > ViewH(r);
  const bool over = Ui_Rect_PtIn(&r->view, info->mouseH, info->mouseV);
  Ui_Cursor_Set(r->state, over && movable ? kHandCursor : 0);
  return 1;
}

// Every item counts as handled; OK and Cancel end the modal loop with their item number, which
// SharpenNoiseDialog_Run reads.
uint8_t SnItemHit(UiWindow dialog, int item) {
  SnRun* r = SettingsRunOf<SnRun>(dialog);
  if (!r) return 0;
  switch (item) {
    case kItemOk:
    case kItemCancel:
      SettingsCloseWith(dialog, item);
      return 1;
    case kItemHelp:
      // An empty help path is passed when no help file was given.
      Help_Show(r->state, r->src->helpFile ? r->src->helpFile : "", kHelpSharpenNoise, nullptr);
      return 1;
    case kItemZoomOut:
      SetZoom(dialog, r, r->zoom - 1);
      return 1;
    case kItemZoomIn:
      SetZoom(dialog, r, r->zoom + 1);
      return 1;
    case kItemDefaults:
      r->ep->sharpenNoise.sharpenAmount = 6;
      r->ep->sharpenNoise.noiseRadius[1] = 8;
      r->ep->sharpenNoise.noiseRadius[2] = 4;
      r->ep->sharpenNoise.noiseLevel[1] = r->ep->sharpenNoise.noiseLevel[2] = 16;
      // Every readout and slider is brought up to date before one full render with the stages.
      for (int n = 0; n < 5; ++n) {
        ShowReadout(dialog, r, n);
        Ui_Item_Invalidate(dialog, kSliders[n].item);
      }
      Refresh(dialog, r, true);
      return 1;
    default:
      return 1;
  }
}

// The navigator image: the overview reduced into the navigator, centred,
// through the preview transform.
int SetUpNavigator(SnRun* r) {
  Ui_Debug_Log(Diag(r), "SetUpNavPrevImages 1");
  const IPImage* over = r->src->overview;
  // The navigator needs a three-channel overview; anything else ends the dialog before it opens.
  if (!over || over->channels != 3) return kErrParam;
  const int boxW = r->nav.right - r->nav.left, boxH = r->nav.bottom - r->nav.top;
  int nw = 0, nh = 0;
  // nw and nh are the size the overview is reduced to inside the navigator box.
  int status = IPReducedSize(over->width, over->height, boxW, boxH, &nw, &nh);
  if (status) return status;
  // Planes of the navigator's size: the reduction writes nothing larger.
  const size_t plane = size_t(nw) * size_t(nh) * size_t(over->depth);
  Buffer reduced;
  if (!reduced.Resize(plane * 3)) return kErrMemory;
  // dst keeps the overview's description, depth included, but points at the reduced planes: one
  // sample per column, rows of nw samples.
  IPImage dst = *over;
  dst.width = nw;
  dst.height = nh;
  dst.colStep = 1;
  dst.rowStep = nw;
  for (int c = 0; c < 3; ++c) dst.planes[c] = static_cast<uint8_t*>(reduced.p) + c * plane;
  int gotW = 0, gotH = 0;
  status = IPScaleImageDown2(over, &dst, &gotW, &gotH);
  if (status) return status;
  // navImage and the buffers are sized from nw and nh, so a reduction of any other size is
  // refused.
  if (gotW != nw || gotH != nh) return kErrSystem;
  // Centred in the box; e.g. a 200 x 150 box and a 200 x 133 image leave a top offset of 8.
  Ui_Rect_Set(&r->navImage, r->nav.top + (boxH - nh) / 2, r->nav.left + (boxW - nw) / 2,
              r->nav.top + (boxH - nh) / 2 + nh, r->nav.left + (boxW - nw) / 2 + nw);
  status = Ui_Image_Create(&r->navImage, &r->navPixels);
  if (status) return status;

  CCHandle* cc = r->src->previewCC;
  // The transform's depths are saved because it is shared with the caller; input is set to the
  // overview's depth and output to one byte for display.
  const int inDepth = cc ? cc->inDepth : 0, outDepth = cc ? cc->outDepth : 0;
  if (cc) {
    status = CCHandleSetDepth(cc, kCCSideIn, over->depth);
    if (!status) status = CCHandleSetDepth(cc, kCCSideOut, 1);
  }
  const size_t sample = size_t(over->depth);
  for (int y = 0; y < nh && !status; ++y) {
    uint8_t* out = r->navPixels->data + ptrdiff_t(y) * r->navPixels->rowBytes;
    ChannelRun in{}, o{};
    for (int c = 0; c < 3; ++c) in.chan[c] = static_cast<uint8_t*>(dst.planes[c]) + size_t(y) * nw * sample;
    in.count = nw;
    in.step = 1;
    if (cc) {
      // Channels are written in reverse order into three-byte pixels, giving blue-green-red like
      // the view.
      o.chan[0] = out + 2, o.chan[1] = out + 1, o.chan[2] = out;
      o.count = nw;
      o.step = 3;
      status = CCHandleEvaluate(cc, nw, &in, &o);
    } else {
      // Without a transform the samples are copied as they are, 16-bit ones reduced to their high
      // byte, also in reverse channel order.
      for (int x = 0; x < nw; ++x)
        for (int c = 0; c < 3; ++c)
          out[3 * x + 2 - c] = sample == 1 ? static_cast<uint8_t*>(in.chan[c])[x]
                                           : uint8_t(static_cast<uint16_t*>(in.chan[c])[x] >> 8);
    }
  }
  if (cc) {
    // The saved depths go back even when the loop failed.
    CCHandleSetDepth(cc, kCCSideIn, inDepth);
    CCHandleSetDepth(cc, kCCSideOut, outDepth);
  }
  Ui_Debug_Log(Diag(r), "SetUpNavPrevImages 2");
  return status;
}

// Order matters: the item rectangles come first, the navigator and view image are sized from them,
// and the zoom is read before the centre is computed from it.
int SnInit(UiWindow dialog) {
  SnRun* r = SettingsRunOf<SnRun>(dialog);
  if (!r) return kErrSystem;
  Ui_Debug_Log(Diag(r), "SharpenNoiseInitProc...");
  ShowGroups(dialog, r);
  Ui_Item_Rect_Get(dialog, kItemView, &r->view);
  Ui_Item_Rect_Get(dialog, kItemNavigator, &r->nav);
  Ui_Rect_Inset(&r->view, 1, 1);
  Ui_Rect_Inset(&r->nav, 1, 1);
  int status = SetUpNavigator(r);
  if (status) {
    ReportOnce(r, status, "IPScaleImageDown2");
    return status;
  }
  status = Ui_Image_Create(&r->view, &r->viewImage);
  if (status) {
    ReportOnce(r, status, nullptr);
    return status;
  }
  Ui_Debug_Logf(Diag(r), "allocated %d x %d", ViewW(r) + 32, ViewH(r) + 32);
  // The magnification of the last opening; centred: fractions 0.5 on both axes.
  if (r->src->zoom) r->zoom = std::clamp(int(*r->src->zoom), 1, kMaxZoom);
  const int W = r->src->width, H = r->src->height;
  const int z = r->zoom;
  // Centred in image pixels; e.g. W 1000, zoom 2, view 300 gives (2000 - 300) / 4 + 75 = 500. A
  // small image can land off centre here, and ClampCentre then centres it.
  r->cx = std::clamp(std::max(0, (z * W - ViewW(r)) / (2 * z)) + ViewW(r) / (2 * z), 0, W - 1);
  r->cy = std::clamp(std::max(0, (z * H - ViewH(r)) / (2 * z)) + ViewH(r) / (2 * z), 0, H - 1);
  ClampCentre(r);
  if (FetchAndRender(r, true) != kOk) return r->status;
  for (int n = 0; n < 5; ++n) {
    ShowReadout(dialog, r, n);
    // Each slider is drawn by DrawSlider from its EditPars value.
    Ui_Dlg_SetDrawProc(dialog, kSliders[n].item, DrawSlider);
  }
  ShowZoom(dialog, r);
  Ui_Item_SetDefault(dialog, kItemOk);
  Ui_Dlg_SetItemHitProc(dialog, SnItemHit);
  Ui_Dlg_SetTrackProc(dialog, SnTrack);
  Ui_Dlg_SetCursorProc(dialog, SnCursor);
  Ui_Dlg_SetDrawProc(dialog, kItemHelp, SettingsHelpIconDraw);
  Ui_Dlg_SetDrawProc(dialog, kItemView, DrawView);
  Ui_Dlg_SetDrawProc(dialog, kItemNavigator, DrawNavigator);
  Ui_Debug_Log(Diag(r), "...SharpenNoiseInitProc");
  return kOk;
}

// The rectangles MeasureInit reads; done only when both were found.
struct Measured {
  UiRect view{}, nav{};
  bool done = false;
};

// Reads the view and navigator rectangles through clientData and then ends the dialog at once.
int MeasureInit(UiWindow dialog) {
  UiDlgInfo* info = nullptr;
  if (Ui_Dlg_Info_Get(dialog, &info) != kOk || !info->clientData) return kErrCancel;
  auto* m = static_cast<Measured*>(info->clientData);
  m->done = Ui_Item_Rect_Get(dialog, kItemView, &m->view) == kOk &&
            Ui_Item_Rect_Get(dialog, kItemNavigator, &m->nav) == kOk;
  Ui_Rect_Inset(&m->view, 1, 1);
  Ui_Rect_Inset(&m->nav, 1, 1);
  return kErrCancel;  // never shown
}

}  // namespace

// The modal result is ignored; success rests on both rectangles having been read and being
// non-empty.
int SharpenNoiseDialogMeasure(UiState* state, UiRect* view, UiRect* navigator) {
  if (!state || !view || !navigator) return kErrParam;
  Measured m;
  int item = 0;
  Ui_Dlg_RunModal(state, kSharpenNoiseDialogId, nullptr, MeasureInit, &m, &item);
  if (!m.done || Ui_Rect_IsEmpty(&m.view) || Ui_Rect_IsEmpty(&m.nav)) return kErrSystem;
  *view = m.view;
  *navigator = m.nav;
  return kOk;
}

int SharpenNoiseDialog_Run(UiState* state, EditPars* editPars, const SharpenNoiseSource* source) {
  // The source must give a reader, a non-empty rectangle and a depth of 1 or 2.
  if (!state || !editPars || !source || !source->read || source->width < 1 || source->height < 1 ||
      (source->depth != 1 && source->depth != 2))
    return kErrParam;
  // A copy of the whole EditPars, put back on Cancel or failure.
  std::unique_ptr<EditPars, GuardedDeleter> saved(static_cast<EditPars*>(GuardedAlloc(sizeof(EditPars))));
  auto run = std::unique_ptr<SnRun>(new (std::nothrow) SnRun{});
  if (!saved || !run) return Ui_Report_Error(kErrMemory, nullptr, nullptr);
  run->state = state;
  run->ep = editPars;
  run->src = source;
  *saved = *editPars;
  // The all-tools transform is built from the parameters once, before the dialog opens; the
  // sliders change only what each render reads from the sharpen/noise block.
  int status = SharpenNoiseRendererOpen(&run->renderer, editPars, source->gridLevel, source->depth);
  if (status) {
    Ui_Report_Error(status, "transforming preview", nullptr);
    return status;
  }
  int item = 0;
  status = Ui_Dlg_RunModal(state, kSharpenNoiseDialogId, nullptr, SnInit, run.get(), &item);
  // The zoom is handed back whatever the outcome, so the next opening shows the same
  // magnification.
  if (source->zoom) *source->zoom = run->zoom;
  SharpenNoiseRendererClose(&run->renderer);
  Ui_Image_Free(&run->viewImage);
  Ui_Image_Free(&run->navPixels);
  Ui_Cursor_Set(state, 0);
  // A failure already recorded by ReportOnce takes the place of the modal loop's status.
  if (run->status != kOk) status = run->status;
  // Any closing item other than OK counts as a cancel.
  if (status == kOk && item != kItemOk) status = kErrCancel;
  if (status != kOk) *editPars = *saved;
  // Only failures not already shown and not a cancel are reported here.
  if (status != kOk && status != kErrCancel && run->status == kOk) Ui_Report_Error(status, nullptr, nullptr);
  return status;
}
