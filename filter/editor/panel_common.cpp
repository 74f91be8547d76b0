/*
 * Shared helpers for the tool panels. They map slider geometry both ways: a pointer column to a
 * signed value, and a value back to a handle column. They also draw sliders and readouts on the
 * panel face, step sliders from the keyboard, and decide when an edit reaches the preview. A drag
 * runs through PanelSliderFollow, which uses PanelPointer, SliderHandleAt and SliderValueAt.
 * Between the press (phase 0), the moves and the release (phase 2) it keeps its state in the run's
 * trackItem and sliderGrab. Each drawing helper wraps its work in Ui_Draw_Begin and Ui_Draw_End,
 * and returns without drawing when the item rectangle or the draw context cannot be had.
 */
#include "filter/editor/panel_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Indexed by the SliderColour enum; SliderDraw clamps any index outside 0..count-1 to the nearest
// end of this table.
const UiColor kSliderColours[kSliderColourCount] = {
    {65535, 0, 0},         {0, 53248, 0},         {0, 0, 65535},         {0, 57344, 57344}, {65535, 0, 53248},
    {65535, 65535, 0},     {0, 0, 0},             {32768, 32768, 32768}, {53248, 53248, 53248},
    {65535, 65535, 65535},
};

const UiColor kPanelFace{0xF000, 0xF000, 0xF000};

void PanelErase(UiWindow dialog, const UiRect& r) { Ui_Draw_FillRect(dialog, &r, &kPanelFace); }

int SliderValueAt(const UiRect& r, int x, int range) {
  const int centre = (r.left + r.right) / 2;
  const int half = centre - r.left;
  // A rectangle under two pixels wide has no half to scale by, so every x maps to 0; this also
  // keeps the divisor below above zero.
  if (half <= 0) return 0;
  x = std::clamp(x, int(r.left), r.right - 1);
  // On an even width the last pixel is one short of the left half-width
  // away from the centre: the right half is scaled on its own so that both
  // ends reach the full range.
  const int reach = x < centre ? half : std::max(1, r.right - 1 - centre);
  // Adding 0.5 to the non-negative magnitude rounds halves away from zero once the sign is
  // applied, and min caps the result at range. Example: left 0, right 100, range 50 gives centre
  // 50; x 99 gives 49·50/49 = 50, and x 0 gives 50·50/50 = 50, returned as -50.
  const int v = std::min(range, int(double(std::abs(x - centre)) * range / reach + 0.5));
  return x < centre ? -v : v;
}

void SliderDrawColoured(UiWindow dialog, int item, int value, int range, const UiColor& colour) {
  UiRect r;
  // If either call fails nothing is drawn, so Ui_Draw_End is only reached after a successful
  // Ui_Draw_Begin.
  if (Ui_Item_Rect_Get(dialog, item, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  Ui_Draw_Slider(dialog, &r, value, range, &colour);
  // Focus is shown as a two-pixel frame; the inner ring is drawn only when the inset rectangle is
  // not empty.
  if (Ui_Item_Focused(dialog) == item) {
    static const UiColor kFocus{0x1000, 0x5000, 0xD000};
    Ui_Draw_FrameRect(dialog, &r, &kFocus);
    UiRect inner = r;
    Ui_Rect_Inset(&inner, 1, 1);
    if (!Ui_Rect_IsEmpty(&inner)) Ui_Draw_FrameRect(dialog, &inner, &kFocus);
  }
  Ui_Draw_End(dialog);
}

void SliderDraw(UiWindow dialog, int item, int value, int range, int colour) {
  SliderDrawColoured(dialog, item, value, range, kSliderColours[std::clamp(colour, 0, kSliderColourCount - 1)]);
}

// For keys it does not handle it returns false without writing *next, so the caller can pass the
// key on. Home's default is clamped like any other result; e.g. value 45, range 50 and Page Up
// give 55, held to 50.
bool SliderKeyValue(int key, int value, int range, int defaultValue, int* next) {
  int to = value;
  switch (key) {
    case kUiKeyLeft:
    case kUiKeyDown: to = value - 1; break;
    case kUiKeyRight:
    case kUiKeyUp: to = value + 1; break;
    case kUiKeyPageDown: to = value - 10; break;
    case kUiKeyPageUp: to = value + 10; break;
    case kUiKeyHome: to = defaultValue; break;
    default: return false;
  }
  *next = std::clamp(to, -range, range);
  return true;
}

void PanelDrawText(UiWindow dialog, int item, const char* text) {
  UiRect r;
  if (Ui_Item_Rect_Get(dialog, item, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  static const UiColor kInk{0x1800, 0x1800, 0x1800};
  Ui_Draw_FillRect(dialog, &r, &kPanelFace);
  Ui_Draw_TextLineInRect(dialog, text, &r, &kInk, kUiAlignCenter, 1);
  Ui_Draw_End(dialog);
}

void PanelDrawSigned(UiWindow dialog, int item, int value) {
  char text[16];
  // Zero prints as "0", and negative values carry their own minus sign from %d.
  std::snprintf(text, sizeof text, value > 0 ? "+%d" : "%d", value);
  PanelDrawText(dialog, item, text);
}

bool PanelApplyChange(EditRun* run, uint32_t laterMask, bool release) {
  TintbayPars* pars = run->pars;
  // During a drag without live sliders nothing is applied and false is returned, so the release
  // event brings the final value.
  if (!release && !pars->liveSliders) return false;
  // The later tools are analysed again only in KeenColor mode, with a non-zero mask and a valid
  // preview.
  if (pars->keenColorMode && laterMask && pars->previewValid)
    EditStateRecompute(pars, *run->host->prefs, laterMask);
  EditRebuildAndRedraw(run);
  return true;
}

// Any of the three outputs may be null to skip it; all of them come from the dialog's record of
// the current event.
bool PanelPointer(const EditRun* run, int* h, int* v, bool* alt) {
  UiDlgInfo* info = nullptr;
  if (!run || Ui_Dlg_Info_Get(run->dialog, &info) != kOk) return false;
  if (h) *h = info->mouseH;
  if (v) *v = info->mouseV;
  if (alt) *alt = info->alt;
  return true;
}

void PanelDrawAmount(UiWindow dialog, int item, float field) {
  // Example: field 0.25 gives |−0.25|·200 = 50, shown as "-50"; field 0.5 gives "+0".
  const int amount = int(std::fabs(double(field) - 0.5) * 200.0 + 0.5);
  char text[16];
  std::snprintf(text, sizeof text, field < 0.5f ? "-%d" : "+%d", amount);
  PanelDrawText(dialog, item, text);
}

float SliderPosition(int value, int range) {
  // A non-positive range would divide by zero, so it maps to the centre. Example: value -25 with
  // range 50 gives 25/100 = 0.25.
  if (range <= 0) return 0.5f;
  return std::clamp(float(value + range) / float(2 * range), 0.0f, 1.0f);
}

int SliderValueOf(float position, int range) {
  const double v = (double(position) - 0.5) * 2.0 * range;
  // Halves are rounded away from zero on both sides; e.g. position 0.25 with range 50 gives -25,
  // the inverse of SliderPosition.
  return int(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

void PanelCloseCurve(EditRun* run) {
  // When the panel is already closed this does nothing, so callers can call it without checking
  // first.
  if (!run->pars->curvePanelOpen) return;
  run->pars->curvePanelOpen = 0;
  Ui_Item_Hide(run->dialog, kItemCurvePanel);
  Ui_Item_Invalidate(run->dialog, kItemCurveToggle);
  // The preview no longer leaves room for the panel.
  Ui_Item_Invalidate(run->dialog, kItemPreview);
}

void PanelsRedrawOverFrame(UiWindow dialog) {
  // Only shown user items are painted, so the whole range can be asked for.
  for (int item = kItemBalanceFirst; item <= kItemHueLast; ++item) Ui_Item_Invalidate(dialog, item);
}

int SliderHandleAt(const UiRect& r, int value, int range) {
  const int centre = (r.left + r.right) / 2, half = (r.right - r.left) / 2;
  if (range <= 0) return centre;
  // The handle sits value/range of the half-width from the centre, rounded with halves away from
  // zero, then is held inside the rectangle. Example: left 0, right 100, range 50: value 25 gives
  // 75, and value 50 gives 100, clamped to 99.
  const double reach = double(half) * value / range;
  const int end = centre + int(reach < 0 ? -std::floor(-reach + 0.5) : std::floor(reach + 0.5));
  return std::clamp(end, int(r.left), r.right - 1);
}

bool PanelSliderFollow(EditRun* run, int item, int phase, int range, int current, int* value) {
  int h = 0;
  UiRect r;
  if (!PanelPointer(run, &h, nullptr, nullptr) || Ui_Item_Rect_Get(run->dialog, item, &r) != kOk) return false;
  const int handle = SliderHandleAt(r, current, range);
  // The press saves undo and claims the drag for this item; later events for any other item are
  // refused, so a stray event cannot move this slider.
  if (phase == 0) {
    EditSaveUndo(run);
    run->trackItem = item;
    // Taken by its handle, the slider keeps where it was held; elsewhere the
    // value jumps to the pointer.
    run->sliderGrab = std::abs(h - handle) <= kSliderHandleReach ? h - handle : kNoGrab;
  } else if (run->trackItem != item) {
    return false;
  }
  // Release clears the claim, but the final value is still computed and reported for this event.
  if (phase == 2) run->trackItem = 0;
  if (run->sliderGrab == kNoGrab) {
    *value = SliderValueAt(r, h, range);
  } else {
    // Example: pressed 2 pixels right of the handle (grab 2), a pointer at 80 is treated as the
    // handle at 78.
    const int x = h - run->sliderGrab;
    // Not moved off the handle's own pixel: the value stays as it is.
    *value = x == handle ? current : SliderValueAt(r, x, range);
  }
  return true;
}
