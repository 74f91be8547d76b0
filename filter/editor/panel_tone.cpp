// The brightness, contrast and saturation tool's panel: five sliders with
// their signed readouts, and the curve panel that shows what the tone
// sliders do to a grey ramp, opened over the preview by the toggle beside
// the sliders.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "filter/editor/panel_common.h"
#include "filter/editor/panel_tone.h"
#include "filter/editor/tool_panels.h"

namespace {

// Slider values run from -100 to 100; ToneSliderSet maps them onto the 0..1 field as value / 100 /
// 2 + 0.5, so 40 becomes 0.7 and -100 becomes 0.
constexpr int kRange = 100;
// Pictures drawn on the curve toggle, one while the curve panel is open and the other while it is
// closed.
constexpr int kPictureCurveClosed = 1015, kPictureCurveOpen = 1016;
// The only groups DrawCurvePanel passes its grey ramp through.
constexpr uint32_t kCurveGroups = kGroupBrightness | kGroupShadow | kGroupHighlight | kGroupContrast;

// Ties a slider item and its readout item to the EditPars field they both show, reached through a
// member pointer.
struct ToneSlider {
  int item, readout;
  float EditPars::*field;
  // KeenColor analyses these groups again after this slider moved.
  uint32_t laterMask;
};
// Each readout is its slider's item plus 2, and each mask is a subset of the one before it.
constexpr ToneSlider kSliders[] = {
    {40, 42, &EditPars::brightness, 0xFFC0}, {43, 45, &EditPars::shadow, 0xFF80},
    {46, 48, &EditPars::highlight, 0xFF00},  {49, 51, &EditPars::contrast, 0xFE00},
    {52, 54, &EditPars::saturation, 0xFC00},
};

// Matches a slider or its readout, so Key and ToneSliderSet also check that s->item equals the
// item. Returns null for any other item.
const ToneSlider* SliderOf(int item) {
  for (const ToneSlider& s : kSliders)
    if (s.item == item || s.readout == item) return &s;
  return nullptr;
}

void DrawSlider(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  const ToneSlider* s = SliderOf(item);
  if (!run || !s) return;
  SliderDraw(dialog, item, SliderValueOf(run->pars->editPars.*(s->field), kRange), kRange, kSliderMidGrey);
}

void DrawReadout(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  const ToneSlider* s = SliderOf(item);
  if (run && s) PanelDrawAmount(dialog, item, run->pars->editPars.*(s->field));
}

// A negative item means Track's mouse-down call, which passes -item to draw the pressed look.
void DrawCurveToggle(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  UiRect r;
  if (!run || Ui_Item_Rect_Get(dialog, kItemCurveToggle, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  PanelErase(dialog, r);
  Ui_Draw_Picture(dialog, run->pars->curvePanelOpen ? kPictureCurveOpen : kPictureCurveClosed, &r, kUiAlignCenter,
                  1);
  // Pressed look while the mouse is down on it.
  if (item < 0) {
    static const UiColor kPressed{0x4000, 0x4000, 0x4000};
    Ui_Draw_FrameRect(dialog, &r, &kPressed);
  }
  Ui_Draw_End(dialog);
}

// A grey ramp through the tone groups: one point per pixel column, joined.
void DrawCurvePanel(UiWindow dialog, int) {
  EditRun* run = EditRunOf(dialog);
  UiRect r;
  if (!run || Ui_Item_Rect_Get(dialog, kItemCurvePanel, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  static const UiColor kFill{49344, 49344, 49344}, kBlack{0, 0, 0}, kDiagonal{0x8000, 0x8000, 0x8000},
      kCurve{0, 0, 0xC000};
  Ui_Draw_FillRect(dialog, &r, &kFill);
  const int width = r.right - r.left, height = r.bottom - r.top;
  const int bottom = r.bottom - 1;
  Ui_Draw_PenColor(dialog, &kDiagonal);
  Ui_Draw_MoveTo(dialog, r.left, bottom);
  Ui_Draw_LineTo(dialog, r.right - 1, r.top);
  // Needed because width - 1 and height - 1 are divisors or scales below.
  if (width > 1 && height > 1) {
    EditPars* ep = &run->pars->editPars;
    Ui_Draw_PenColor(dialog, &kCurve);
    for (int x = 0; x < width; ++x) {
      const float grey = float(x) / float(width - 1);
      const float in[3] = {grey, grey, grey};
      float out[3];
      if (ApplyCorrection(ep, kCurveGroups, in, out) != kOk) break;
      const int y = bottom - int(std::floor(std::clamp(out[0], 0.0f, 1.0f) * float(height - 1) + 0.5f));
      x == 0 ? Ui_Draw_MoveTo(dialog, r.left, y) : Ui_Draw_LineTo(dialog, r.left + x, y);
    }
  }
  Ui_Draw_FrameRect(dialog, &r, &kBlack);
  Ui_Draw_End(dialog);
}

// Redraws all five sliders and their readouts, and the curve panel only while it is open.
void RedrawControls(EditRun* run) {
  for (const ToneSlider& s : kSliders) {
    Ui_Item_Invalidate(run->dialog, s.item);
    Ui_Item_Invalidate(run->dialog, s.readout);
  }
  if (run->pars->curvePanelOpen) Ui_Item_Invalidate(run->dialog, kItemCurvePanel);
}

// Closing goes through PanelCloseCurve. Opening shows the panel item and redraws the toggle and
// the preview. The pixel readout is redrawn in either case when pixel values are shown.
void ToggleCurvePanel(EditRun* run) {
  TintbayPars* pars = run->pars;
  if (pars->curvePanelOpen) {
    PanelCloseCurve(run);
  } else {
    pars->curvePanelOpen = 1;
    Ui_Item_Show(run->dialog, kItemCurvePanel);
    Ui_Item_Invalidate(run->dialog, kItemCurveToggle);
    Ui_Item_Invalidate(run->dialog, kItemPreview);
  }
  if (pars->showPixelValues) Ui_Item_Invalidate(run->dialog, kItemReadout);
}

// A slider follows the pointer; the change reaches the preview as the
// live-slider preference says, and always at release.
uint8_t TrackSlider(EditRun* run, const ToneSlider& s, int phase) {
  // When PanelSliderFollow fails, the event is left unhandled. Otherwise the followed value is
  // set, and phase 2 counts as the release.
  int value = 0;
  if (!PanelSliderFollow(run, s.item, phase, kRange, SliderValueOf(run->pars->editPars.*(s.field), kRange), &value))
    return 0;
  ToneSliderSet(run, s.item, value, phase == 2);
  return 1;
}

void Init(EditRun* run) {
  for (const ToneSlider& s : kSliders) {
    Ui_Item_SetKeyboardStop(run->dialog, s.item, true);
    Ui_Dlg_SetDrawProc(run->dialog, s.item, DrawSlider);
    Ui_Dlg_SetDrawProc(run->dialog, s.readout, DrawReadout);
  }
  Ui_Dlg_SetDrawProc(run->dialog, kItemCurveToggle, DrawCurveToggle);
  Ui_Dlg_SetDrawProc(run->dialog, kItemCurvePanel, DrawCurvePanel);
}

void Enter(EditRun* run) { RedrawControls(run); }

void Sync(EditRun* run) {
  // The curve panel is closed whenever the curve option is off or another tool is current.
  if (!run->pars->showCurve || run->pars->currentTool != kToolTone) PanelCloseCurve(run);
  RedrawControls(run);
}

uint8_t Track(EditRun* run, int item, int phase) {
  if (item == kItemCurveToggle) {
    // While the curve option is off, the toggle takes no clicks.
    if (!run->pars->showCurve) return 0;
    UiRect r;
    int h = 0, v = 0;
    if (phase == 0) {
      run->trackItem = item;
      DrawCurveToggle(run->dialog, -item);
      return 1;
    }
    // Only a release of a press that began on the toggle counts, and it toggles only when the
    // pointer is still inside the toggle.
    if (phase == 2 && run->trackItem == item) {
      run->trackItem = 0;
      Ui_Item_Invalidate(run->dialog, item);
      // Released over the toggle: the panel opens or closes.
      if (PanelPointer(run, &h, &v, nullptr) && Ui_Item_Rect_Get(run->dialog, item, &r) == kOk &&
          Ui_Rect_PtIn(&r, h, v))
        ToggleCurvePanel(run);
    }
    // Moves during the press are taken but do nothing.
    return 1;
  }
  for (const ToneSlider& s : kSliders)
    if (s.item == item) return TrackSlider(run, s, phase);
  return 0;
}

uint8_t Key(EditRun* run, int item, int key) {
  const ToneSlider* s = SliderOf(item);
  int next = 0;
  // Readout items are refused here; only the slider item itself moves with keys.
  if (!s || s->item != item ||
      !SliderKeyValue(key, SliderValueOf(run->pars->editPars.*(s->field), kRange), kRange, 0, &next))
    return 0;
  // Each key step is its own undo step and is applied as a release.
  EditSaveUndo(run);
  ToneSliderSet(run, item, next, true);
  return 1;
}

bool TypedValueOf(EditRun* run, int item, TypedValue* out) {
  const ToneSlider* s = SliderOf(item);
  // The typed number is placed over the readout, and the target is the slider item, so
  // ToneSliderSet accepts it.
  if (!s || Ui_Item_Rect_Get(run->dialog, s->readout, &out->where) != kOk) return false;
  out->target = s->item;
  out->value = SliderValueOf(run->pars->editPars.*(s->field), kRange);
  out->low = -kRange;
  out->high = kRange;
  return true;
}

void TakeTyped(EditRun* run, int target, int value) {
  EditSaveUndo(run);
  ToneSliderSet(run, target, value, true);
}

}  // namespace

bool ToneSliderSet(EditRun* run, int item, int value, bool release) {
  const ToneSlider* s = SliderOf(item);
  if (!s || s->item != item) return false;
  const float field = float(std::clamp(value, -kRange, kRange)) / kRange / 2.0f + 0.5f;
  float& current = run->pars->editPars.*(s->field);
  // An exact float compare: during a drag an unchanged value returns without applying, but a
  // release always applies.
  const bool changed = field != current;
  current = field;
  if (!changed && !release) return true;
  // When the change was applied and KeenColor mode is on, every control is redrawn. Otherwise only
  // this slider, its readout and the open curve panel are.
  if (PanelApplyChange(run, s->laterMask, release) && run->pars->keenColorMode) {
    RedrawControls(run);  // the later sliders were analysed again
  } else {
    Ui_Item_Invalidate(run->dialog, s->item);
    Ui_Item_Invalidate(run->dialog, s->readout);
    if (run->pars->curvePanelOpen) Ui_Item_Invalidate(run->dialog, kItemCurvePanel);
  }
  return true;
}

// The fifth and sixth operations are absent, so this panel takes no preview clicks.
const PanelOps kTonePanel{Init, Enter, Sync, Track, nullptr, nullptr, Key, TypedValueOf, TakeTyped};
