// The black and white point tool's panel: the histogram of the image as it
// enters the tool, the bar under it with the black, grey and white handles
// (Alt-drag with live sliders shows what the black or white point clips),
// and the eyedropper that sets the nearest point from a clicked lightness.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "filter/editor/panel_common.h"
#include "filter/editor/preview_sample.h"
#include "filter/editor/tool_panels.h"
#include "filter/keencolor/keencolor.h"
#include "filter/resources/string_ids.h"

namespace {

constexpr int kColumns = 201;
constexpr int kOutside = 20;  // how far the black and white handles reach past the bar
constexpr int kHandleGap = 5;
constexpr uint32_t kLaterMask = 0xFFE0;
enum Handle : int { kNone = 0, kBlack = 1, kGrey = 2, kWhite = 3 };

// The handle the keys and a typed number move: the one last picked.
Handle KeyHandle(const EditRun* run) {
  return run->barKeyHandle == kGrey || run->barKeyHandle == kWhite ? Handle(run->barKeyHandle) : kBlack;
}

// The bar lies under the histogram, one pixel per column, so a handle
// points at the level it sets; the item leaves room for the handles that
// reach past its ends.
struct Bar {
  int left, w;  // w = bar width - 1
};

Bar BarOf(const UiRect& item) {
  const int width = std::min(kColumns, std::max(2, item.right - item.left - 2 * kOutside));
  return Bar{item.left + (item.right - item.left - width) / 2, width - 1};
}

struct HandlePositions {
  int black, grey, white;
};

HandlePositions PositionsOf(const EditPars& ep, const Bar& bar) {
  const auto at = [&bar](double f) { return bar.left + int(std::floor(bar.w * f + 0.5)); };
  return HandlePositions{at(ep.blackPoint), at(ep.blackPoint + ep.grayPoint * (ep.whitePoint - ep.blackPoint)),
                         at(ep.whitePoint)};
}

void Recompute(EditRun* run) {
  TintbayPars* pars = run->pars;
  std::memset(pars->histogram, 0, sizeof pars->histogram);
  if (!pars->previewValid || !pars->image2 || pars->reducedWidth <= 0 || pars->reducedHeight <= 0) return;
  auto* base = static_cast<uint8_t*>(pars->image2);
  ToolImage image{};
  image.width = pars->reducedWidth;
  image.height = pars->reducedHeight;
  image.depth = 8;
  for (int c = 0; c < 3; ++c) image.plane[c] = ToolImagePlane{base + c, 3, pars->reducedWidth * 3};
  uint32_t levels[256] = {};
  const int level = std::clamp(int(pars->gridLevel), 0, 7);
  const int status = ToolHistogram(&pars->editPars, &image, level, EditAheadMask(kToolPoints),
                                   std::clamp(int(pars->gridLevelDialog), 0, 7), levels);
  if (status) {
    EditReport(run, status, kStrSubjectEditingColour);
    return;
  }
  for (int i = 0; i < kColumns; ++i) {
    const double at = i * 255.0 / (kColumns - 1);
    const int lo = std::min(254, int(at));
    const double f = at - lo;
    pars->histogram[i] = int32_t(std::floor(levels[lo] * (1.0 - f) + levels[lo + 1] * f + 0.5));
  }
}

void DrawHistogram(UiWindow dialog, int) {
  EditRun* run = EditRunOf(dialog);
  UiRect r;
  if (!run || Ui_Item_Rect_Get(dialog, kItemPointsHistogram, &r) != kOk || Ui_Draw_Begin(dialog) != kOk)
    return;
  static const UiColor kArea{53248, 53248, 53248}, kBlack{0, 0, 0};
  PanelErase(dialog, r);
  const int width = std::min(kColumns, r.right - r.left), height = r.bottom - r.top;
  UiRect area = r;
  area.left = int16_t(r.left + (r.right - r.left - width) / 2);
  area.right = int16_t(area.left + width);
  Ui_Draw_FillRect(dialog, &area, &kArea);
  const int32_t* counts = run->pars->histogram;
  const int32_t largest = *std::max_element(counts, counts + kColumns);
  if (largest > 0) {
    Ui_Draw_PenColor(dialog, &kBlack);
    for (int i = 0; i < width; ++i) {
      const int h = int(std::floor(double(counts[i]) * height / largest + 0.5));
      if (h <= 0) continue;
      Ui_Draw_MoveTo(dialog, area.left + i, r.bottom - 1);
      Ui_Draw_LineTo(dialog, area.left + i, r.bottom - h);
    }
  }
  Ui_Draw_End(dialog);
}

void DrawHint(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  char text[256];
  if (run) PanelDrawText(dialog, item, Ui_ResToCString(run->state, kStrClippingHint, text, sizeof text));
}

// An upward triangle under the bar, filled with the handle's grey.
void DrawHandle(UiWindow dialog, int x, int top, int bottom, const UiColor& fill) {
  static const UiColor kOutline{0, 0, 0};
  const int rows = std::max(2, bottom - top);
  const int half = std::max(3, rows * 2 / 3);
  for (int k = 0; k < rows; ++k) {
    const int reach = k * half / (rows - 1);
    Ui_Draw_PenColor(dialog, &fill);
    Ui_Draw_MoveTo(dialog, x - reach, top + k);
    Ui_Draw_LineTo(dialog, x + reach, top + k);
    Ui_Draw_PenColor(dialog, &kOutline);
    Ui_Draw_MoveTo(dialog, x - reach, top + k);
    Ui_Draw_LineTo(dialog, x - reach, top + k);
    Ui_Draw_MoveTo(dialog, x + reach, top + k);
    Ui_Draw_LineTo(dialog, x + reach, top + k);
  }
  Ui_Draw_MoveTo(dialog, x - half, bottom - 1);
  Ui_Draw_LineTo(dialog, x + half, bottom - 1);
}

void DrawBar(UiWindow dialog, int) {
  EditRun* run = EditRunOf(dialog);
  UiRect r;
  if (!run || Ui_Item_Rect_Get(dialog, kItemPointsBar, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  PanelErase(dialog, r);
  const Bar bar = BarOf(r);
  const int height = r.bottom - r.top;
  const int rampBottom = r.top + std::max(3, height * 2 / 5);
  // The ramp from black to white the handles are read against.
  for (int i = 0; i <= bar.w; ++i) {
    const uint16_t g = uint16_t(i * 65535 / bar.w);
    const UiColor grey{g, g, g};
    Ui_Draw_PenColor(dialog, &grey);
    Ui_Draw_MoveTo(dialog, bar.left + i, r.top);
    Ui_Draw_LineTo(dialog, bar.left + i, rampBottom - 1);
  }
  static const UiColor kFrame{0x4000, 0x4000, 0x4000};
  UiRect ramp{r.top, int16_t(bar.left - 1), int16_t(rampBottom), int16_t(bar.left + bar.w + 2)};
  Ui_Draw_FrameRect(dialog, &ramp, &kFrame);
  const HandlePositions p = PositionsOf(run->pars->editPars, bar);
  static const UiColor kBlackFill{0, 0, 0}, kGreyFill{32768, 32768, 32768}, kWhiteFill{65535, 65535, 65535};
  DrawHandle(dialog, p.black, rampBottom + 1, r.bottom, kBlackFill);
  DrawHandle(dialog, p.white, rampBottom + 1, r.bottom, kWhiteFill);
  DrawHandle(dialog, p.grey, rampBottom + 1, r.bottom, kGreyFill);
  if (Ui_Item_Focused(dialog) == kItemPointsBar) {
    // The handle the keys move, framed in the focus colour.
    static const UiColor kFocus{0x1000, 0x5000, 0xD000};
    const int x = KeyHandle(run) == kBlack ? p.black : KeyHandle(run) == kWhite ? p.white : p.grey;
    const int half = std::max(3, std::max(2, r.bottom - rampBottom - 1) * 2 / 3) + 2;
    UiRect mark{int16_t(rampBottom), int16_t(x - half), r.bottom, int16_t(x + half + 1)};
    Ui_Draw_FrameRect(dialog, &mark, &kFocus);
  } else if (run->typingFor != kItemPointsBar) {
    // Tab comes back to the black handle first.
    run->barKeyHandle = kBlack;
  }
  Ui_Draw_End(dialog);
}

// How far the dragged (or keyed) handle may go, in pixels: black and white
// a little past the bar's ends, never closer than the gap to grey; grey
// between them.
PointsBarDrag LimitsOf(Handle handle, const HandlePositions& p, const Bar& bar) {
  switch (handle) {
    case kBlack: return PointsBarDrag{bar.left - kOutside, p.grey - kHandleGap};
    case kWhite: return PointsBarDrag{p.grey + kHandleGap, bar.left + bar.w + kOutside};
    default: return PointsBarDrag{p.black + kHandleGap, p.white - kHandleGap};
  }
}

// The handle under a mouse down: black or white when nearer than grey.
Handle Pick(const HandlePositions& p, int x) {
  if (std::abs(x - p.black) < std::abs(x - p.grey)) return kBlack;
  if (std::abs(x - p.white) < std::abs(x - p.grey)) return kWhite;
  return kGrey;
}

// Sets the dragged handle's field for the pointer at x (already limited).
void SetHandle(EditPars& ep, Handle handle, const Bar& bar, int x) {
  const float at = float(x - bar.left) / float(bar.w);
  switch (handle) {
    case kBlack: ep.blackPoint = at; break;
    case kWhite: ep.whitePoint = at; break;
    case kGrey: {
      const float span = ep.whitePoint - ep.blackPoint;
      if (span > 1e-6f) ep.grayPoint = std::clamp((at - ep.blackPoint) / span, 0.0f, 1.0f);
      break;
    }
    default: break;
  }
}

uint8_t TrackBar(EditRun* run, int phase) {
  TintbayPars* pars = run->pars;
  EditPars& ep = pars->editPars;
  UiRect r;
  int h = 0;
  bool alt = false;
  if (!PanelPointer(run, &h, nullptr, &alt) || Ui_Item_Rect_Get(run->dialog, kItemPointsBar, &r) != kOk)
    return 0;
  const Bar bar = BarOf(r);
  if (phase == 0) {
    const HandlePositions p = PositionsOf(ep, bar);
    const Handle handle = Pick(p, h);
    run->barDrag = LimitsOf(handle, p, bar);
    run->barKeyHandle = handle;
    EditSaveUndo(run);
    run->trackItem = kItemPointsBar;
    run->trackPart = handle;
  } else if (run->trackItem != kItemPointsBar) {
    return 0;
  }
  const auto handle = Handle(run->trackPart);
  const bool release = phase == 2;
  // Handles already closer than the gap (set by the analysis or a file)
  // stay where they are rather than jump.
  const float before[3] = {ep.blackPoint, ep.grayPoint, ep.whitePoint};
  const PointsBarDrag& drag = run->barDrag;
  if (drag.low <= drag.high) SetHandle(ep, handle, bar, std::clamp(h, drag.low, drag.high));
  const bool changed = before[0] != ep.blackPoint || before[1] != ep.grayPoint || before[2] != ep.whitePoint;
  const uint8_t clipBlack = !release && alt && pars->liveSliders && handle == kBlack;
  const uint8_t clipWhite = !release && alt && pars->liveSliders && handle == kWhite;
  const bool clipChanged = clipBlack != pars->showClipBlack || clipWhite != pars->showClipWhite;
  pars->showClipBlack = clipBlack;
  pars->showClipWhite = clipWhite;
  if (changed || release || clipChanged) {
    Ui_Item_Invalidate(run->dialog, kItemPointsBar);
    PanelApplyChange(run, kLaterMask, release);
  }
  if (release) {
    run->trackItem = 0;
    run->trackPart = 0;
  }
  return 1;
}

void Init(EditRun* run) {
  Ui_Dlg_SetDrawProc(run->dialog, kItemPointsHistogram, DrawHistogram);
  Ui_Dlg_SetDrawProc(run->dialog, kItemPointsHint, DrawHint);
  Ui_Dlg_SetDrawProc(run->dialog, kItemPointsBar, DrawBar);
  Ui_Item_SetKeyboardStop(run->dialog, kItemPointsBar, true);
}

void Enter(EditRun* run) {
  Recompute(run);
  for (int item = kItemPointsHistogram; item <= kItemPointsBar; ++item) Ui_Item_Invalidate(run->dialog, item);
}

// The parameters changed under the panel: the levels entering the tool may
// have too.
void Sync(EditRun* run) {
  if (run->pars->currentTool == kToolPoints) Recompute(run);
  Ui_Item_Invalidate(run->dialog, kItemPointsHistogram);
  Ui_Item_Invalidate(run->dialog, kItemPointsBar);
}

uint8_t Track(EditRun* run, int item, int phase) { return item == kItemPointsBar ? TrackBar(run, phase) : 0; }

// A finished change of the bar: the later tools, the preview, the bar.
void BarChanged(EditRun* run) {
  PanelApplyChange(run, kLaterMask, true);
  Ui_Item_Invalidate(run->dialog, kItemPointsBar);
}

uint8_t Key(EditRun* run, int item, int key) {
  UiRect r;
  if (item != kItemPointsBar || Ui_Item_Rect_Get(run->dialog, kItemPointsBar, &r) != kOk) return 0;
  const Handle handle = KeyHandle(run);
  // Tab walks black, grey, white before it leaves the bar.
  if (key == kUiKeyTab || key == kUiKeyBacktab) {
    const int next = handle + (key == kUiKeyTab ? 1 : -1);
    if (next < kBlack || next > kWhite) return 0;
    run->barKeyHandle = next;
    Ui_Item_Invalidate(run->dialog, kItemPointsBar);
    return 1;
  }
  EditPars& ep = run->pars->editPars;
  const Bar bar = BarOf(r);
  const HandlePositions p = PositionsOf(ep, bar);
  const int x = handle == kBlack ? p.black : handle == kWhite ? p.white : p.grey;
  int step = 0;
  if (key == kUiKeyHome) {
    EditSaveUndo(run);
    if (handle == kBlack)
      ep.blackPoint = 0.0f;
    else if (handle == kWhite)
      ep.whitePoint = 1.0f;
    else
      ep.grayPoint = 0.5f;
    BarChanged(run);
    return 1;
  }
  // Pixels of the bar, as a drag moves the handle.
  if (!SliderKeyValue(key, 0, 10, 0, &step) || step == 0) return 0;
  const PointsBarDrag limits = LimitsOf(handle, p, bar);
  EditSaveUndo(run);
  if (limits.low <= limits.high) SetHandle(ep, handle, bar, std::clamp(x + step, limits.low, limits.high));
  BarChanged(run);
  return 1;
}

// Typed numbers are levels 0..255 on the ramp, for grey too.
constexpr double kLevels = 255.0;

bool TypedValueOf(EditRun* run, int item, TypedValue* out) {
  UiRect r;
  if (item != kItemPointsBar || Ui_Item_Rect_Get(run->dialog, kItemPointsBar, &r) != kOk) return false;
  const EditPars& ep = run->pars->editPars;
  const Bar bar = BarOf(r);
  const HandlePositions p = PositionsOf(ep, bar);
  const Handle handle = KeyHandle(run);
  const double grey = ep.blackPoint + ep.grayPoint * (ep.whitePoint - ep.blackPoint);
  const double now = handle == kBlack ? ep.blackPoint : handle == kWhite ? ep.whitePoint : grey;
  const PointsBarDrag limits = LimitsOf(handle, p, bar);
  const auto level = [&bar](int x) { return double(x - bar.left) / bar.w * kLevels; };
  out->target = kItemPointsBar;
  out->value = int(std::lround(now * kLevels));
  out->low = int(std::ceil(level(limits.low) - 1e-9));
  out->high = int(std::floor(level(limits.high) + 1e-9));
  const int x = handle == kBlack ? p.black : handle == kWhite ? p.white : p.grey;
  Ui_Rect_Set(&out->where, r.top, x - 20, r.bottom, x + 21);
  return out->low <= out->high;
}

void TakeTyped(EditRun* run, int target, int value) {
  if (target != kItemPointsBar) return;
  EditPars& ep = run->pars->editPars;
  const float at = float(value / kLevels);
  EditSaveUndo(run);
  switch (KeyHandle(run)) {
    case kBlack: ep.blackPoint = at; break;
    case kWhite: ep.whitePoint = at; break;
    default: {
      const float span = ep.whitePoint - ep.blackPoint;
      if (span > 1e-6f) ep.grayPoint = std::clamp((at - ep.blackPoint) / span, 0.0f, 1.0f);
      break;
    }
  }
  BarChanged(run);
}

void PreviewClick(EditRun* run, int imageV, int imageH) {
  TintbayPars* pars = run->pars;
  PointSample sample;
  if (PreviewSamplePoint(pars, run->host->pixels(), imageV, imageH, &sample) != kOk) return;
  const float lightness = SampleLightness(sample.ahead);
  EditPars& ep = pars->editPars;
  const float black = ep.blackPoint, white = ep.whitePoint;
  const float grey = black + ep.grayPoint * (white - black);
  float newBlack = black, newGrey = ep.grayPoint, newWhite = white;
  if (lightness > (grey + white) / 2)
    newWhite = lightness;
  else if (lightness > (black + grey) / 2)
    newGrey = white - black > 1e-6f ? std::clamp((lightness - black) / (white - black), 0.0f, 1.0f) : newGrey;
  else
    newBlack = lightness;
  if (newBlack == black && newGrey == ep.grayPoint && newWhite == white) return;
  EditSaveUndo(run);
  ep.blackPoint = newBlack;
  ep.grayPoint = newGrey;
  ep.whitePoint = newWhite;
  PanelApplyChange(run, kLaterMask, true);
  Ui_Item_Invalidate(run->dialog, kItemPointsBar);
}

}  // namespace

const PanelOps kPointsPanel{Init, Enter, Sync, Track, nullptr, PreviewClick, Key, TypedValueOf, TakeTyped};
