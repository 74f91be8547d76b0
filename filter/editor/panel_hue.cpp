// The hue tool's panel: the ring of six hue entries with their base and
// target markers, the brightness and saturation sliders of the selected
// entry, picking a hue in the preview, the memory-colour preset buttons, and
// the black-and-white, sepia and toning controls.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "filter/editor/colour_dialogs.h"
#include "filter/editor/hue_ring.h"
#include "filter/editor/panel_common.h"
#include "filter/editor/panel_hue.h"
#include "filter/editor/preview_sample.h"
#include "filter/editor/tool_panels.h"
#include "filter/resources/dialog_1000_items.h"
#include "filter/resources/string_ids.h"

namespace {

// Hue sliders run from -50 to +50 over a 0..1 field whose 0.5 is no change; see SliderValueOf and
// SetSlider.
constexpr int kSliderRange = 50;
// ApplyPreset tests these bits of the preferences' memory-colour set to decide whether a preset
// may change the hue shift, brightness and saturation.
constexpr uint32_t kMemorySetShift = kGroupHueAll, kMemorySetBrightness = kGroupBrightness,
                   kMemorySetSaturation = kGroupSaturation;

// What is being dragged on the ring.
enum RingPart : int { kPartNone = 0, kPartTarget = 1, kPartBase = 2, kPartSelect = 3 };

// Description item 76: a preset (0..5), the grayscale or sepia button, or
// the plain "preset colour" label.
enum : int { kDescribeNothing = -1, kDescribeGrayscale = 6, kDescribeSepia = 7 };

// A fresh view describes nothing, which DrawDescription shows as the two hint lines.
static_assert(HuePanelView{}.describing == kDescribeNothing);

// Linear search by hueId; returns -1 when no entry has that id. Indices change when the handles
// are re-ordered, so drags, the selection and undo comparisons all go by id.
int IndexOfId(const EditPars& ep, int id) {
  for (int i = 0; i < kHueEntries; ++i)
    if (ep.hue[i].hueId == id) return i;
  return -1;
}

// selectedHue is clamped on every read, so an out-of-range value still indexes a valid entry.
int Selected(const TintbayPars* pars) { return std::clamp(int(pars->selectedHue), 0, kHueEntries - 1); }

UiColor FromRgb(const float rgb[3]) {
  // Each channel is clamped to 0..1 and scaled to 0..65535 with rounding; e.g. 0.5 becomes 32768.
  auto c = [](float v) { return uint16_t(std::lround(std::clamp(double(v), 0.0, 1.0) * 65535.0)); };
  return UiColor{c(rgb[0]), c(rgb[1]), c(rgb[2])};
}

bool ToneIsNeutral(const float tone[3]) {
  // The comparison is exact: a tone counts as neutral only when all three channels are exactly
  // 0.5, the value ToneBox writes to clear it.
  return tone[0] == 0.5f && tone[1] == 0.5f && tone[2] == 0.5f;
}

// The panel's own background, which its items are painted on.
const UiColor kPanelColour{0xF000, 0xF000, 0xF000};
const UiColor kInk{0x1800, 0x1800, 0x1800};

// A readout: text centred on the panel's background.
void DrawReadoutText(UiWindow dialog, int item, const char* text, const UiColor& ink) {
  UiRect r;
  if (Ui_Item_Rect_Get(dialog, item, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  Ui_Draw_FillRect(dialog, &r, &kPanelColour);
  Ui_Draw_TextLineInRect(dialog, text, &r, &ink, kUiAlignCenter, 1);
  Ui_Draw_End(dialog);
}

UiDlgInfo* InfoOf(const EditRun* run) {
  UiDlgInfo* info = nullptr;
  // Null when the dialog has no record; callers check before reading the pointer or the Alt state.
  return Ui_Dlg_Info_Get(run->dialog, &info) == kOk ? info : nullptr;
}

// ---- drawing --------------------------------------------------------------------------------------
void DrawRing(UiWindow dialog, int) {
  // Draw procs get only the window, so the run is looked up from it; without a run nothing is
  // drawn.
  EditRun* run = EditRunOf(dialog);
  if (run) HueRingDraw(dialog, kItemRing, run->pars->editPars, Selected(run->pars), kPanelColour);
}

// The entry the readouts show: the one being dragged, else the selected one.
const HueEntry& ShownEntry(const EditRun* run) {
  const TintbayPars* pars = run->pars;
  // During a ring drag draggedId holds a hue id, otherwise -1; an id that can no longer be found
  // falls back to the selected entry.
  const int dragged = run->hueView.draggedId >= 0 ? IndexOfId(pars->editPars, run->hueView.draggedId) : -1;
  return pars->editPars.hue[dragged >= 0 ? dragged : Selected(pars)];
}

void DrawDegrees(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  if (!run) return;
  const HueEntry& e = ShownEntry(run);
  const float degrees = item == kItemBaseReadout ? e.baseHue : HueTargetOf(e);
  char text[16];
  // Rounded to whole degrees and reduced mod 360, so 359.6 shows as 0° rather than 360°.
  std::snprintf(text, sizeof text, "%d°", int(std::lround(degrees)) % 360);
  DrawReadoutText(dialog, item, text, kInk);
}

// Converts a 0..1 field to the -50..+50 slider scale; e.g. 0.62 gives 12. It takes one argument,
// so it differs from the two-argument SliderValueOf in panel_common.
int SliderValueOf(float field) { return int(std::lround((double(field) - 0.5) * 100.0)); }

void DrawSlider(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  UiRect r;
  if (!run || Ui_Item_Rect_Get(dialog, item, &r) != kOk) return;
  const HueEntry& e = run->pars->editPars.hue[Selected(run->pars)];
  const float field = item == kItemBrightnessSlider ? e.brightness : e.saturation;
  // The slider is tinted with the colour of its entry's base hue.
  SliderDrawColoured(dialog, item, SliderValueOf(field), kSliderRange, HueDisplayColour(e.baseHue, false));
}

void DrawSliderReadout(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  UiRect r;
  if (!run || Ui_Item_Rect_Get(dialog, item, &r) != kOk) return;
  const HueEntry& e = run->pars->editPars.hue[Selected(run->pars)];
  const int v = SliderValueOf(item == kItemBrightnessReadout ? e.brightness : e.saturation);
  char text[16];
  std::snprintf(text, sizeof text, v > 0 ? "+%d" : "%d", v);
  // The entry's colour, darkened so that yellow and cyan stay readable.
  UiColor ink = HueDisplayColour(e.baseHue, false);
  // Each channel is scaled by 5/8 in integers; e.g. 65535 becomes 40959.
  ink = UiColor{uint16_t(ink.red * 5 / 8), uint16_t(ink.green * 5 / 8), uint16_t(ink.blue * 5 / 8)};
  DrawReadoutText(dialog, item, text, ink);
}

void DrawToneSwatch(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  UiRect r;
  if (!run || Ui_Item_Rect_Get(dialog, item, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  static const UiColor kFrame{0, 0, 0};
  const UiColor fill = FromRgb(run->pars->editPars.toneRGB);
  Ui_Draw_FillRect(dialog, &r, &fill);
  Ui_Draw_FrameRect(dialog, &r, &kFrame);
  Ui_Draw_End(dialog);
}

// A model colour from L* 100 at the top to 0 at the bottom, each row seen
// through the current correction.
void DrawModelSwatch(EditRun* run, const float model[3], const UiRect& r) {
  EditPars* ep = &run->pars->editPars;
  // rows is at least 1, which keeps the division below away from zero.
  const int rows = std::max(1, r.bottom - r.top);
  for (int y = 0; y < rows; ++y) {
    float rgb[3], seen[3];
    // Each row samples its centre; with 100 rows, row 0 is L* 99.5 and row 99 is L* 0.5.
    const float lightness = 100.0f * (1.0f - (y + 0.5f) / rows);
    // A failed conversion stops the swatch partway, and the remaining rows keep the panel colour
    // filled earlier.
    if (ColorModelToRgb(model, lightness, &ep->refRGB, rgb) != kOk) return;
    // If the correction fails, the uncorrected colour is shown instead.
    if (ApplyCorrection(ep, kGroupAll, rgb, seen) != kOk) std::memcpy(seen, rgb, sizeof seen);
    const UiColor c = FromRgb(seen);
    UiRect line{int16_t(r.top + y), r.left, int16_t(r.top + y + 1), r.right};
    Ui_Draw_FillRect(run->dialog, &line, &c);
  }
}

// A tone as the button applies it: the greys from white to black through
// the toning curves of that colour.
void DrawToneStrip(EditRun* run, const float tone[3], const UiRect& r) {
  // The strip works on a copy of the edit parameters, so drawing it never changes the live
  // settings.
  auto toned = std::make_unique<EditPars>(run->pars->editPars);
  std::memcpy(toned->toneRGB, tone, sizeof toned->toneRGB);
  // Every hue edit is reset to neutral (no shift, brightness and saturation at 0.5), so the strip
  // shows the tone's own effect.
  for (HueEntry& e : toned->hue) e.hueShift = 0.0f, e.brightness = e.saturation = 0.5f;
  const int rows = std::max(1, r.bottom - r.top);
  for (int y = 0; y < rows; ++y) {
    // The level runs from close to 1 at the top to close to 0 at the bottom, giving white to
    // black.
    const float level = 1.0f - (y + 0.5f) / rows;
    const float grey[3] = {level, level, level};
    float rgb[3];
    if (ApplyCorrection(toned.get(), kGroupHueAll, grey, rgb) != kOk) std::memcpy(rgb, grey, sizeof rgb);
    const UiColor col = FromRgb(rgb);
    UiRect line{int16_t(r.top + y), r.left, int16_t(r.top + y + 1), r.right};
    Ui_Draw_FillRect(run->dialog, &line, &col);
  }
}

void DrawDescription(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  UiRect r;
  if (!run || Ui_Item_Rect_Get(dialog, item, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  static const UiColor kFrame{0, 0, 0};
  Ui_Draw_FillRect(dialog, &r, &kPanelColour);
  const TintbayPars* pars = run->pars;
  const int what = run->hueView.describing;
  char text[256];
  const char* label = nullptr;
  // The swatch is a square at the right end, as wide as the item is tall and inset by one pixel;
  // the text area ends three pixels to its left.
  UiRect swatch{int16_t(r.top + 1), int16_t(r.right - (r.bottom - r.top) + 1), int16_t(r.bottom - 1),
                int16_t(r.right - 1)};
  UiRect textRect{r.top, r.left, r.bottom, int16_t(swatch.left - 3)};
  bool withSwatch = false;
  // Values 0..5 describe a preset; only an enabled preset gets a model swatch, and an undefined
  // one gets only the "undefined" label.
  if (what >= 0 && what < kMemoryColourCount) {
    const MemoryColour& mc = pars->memoryColours[what];
    if (mc.enabled) {
      label = mc.name;
      const float model[3] = {mc.chroma, mc.hueAngle, mc.amount};
      DrawModelSwatch(run, model, swatch);
      withSwatch = true;
    } else {
      label = Ui_ResToCString(run->state, kStrPresetUndefined, text, sizeof text);
    }
  } else if (what == kDescribeGrayscale || what == kDescribeSepia) {
    label = Ui_ResToCString(run->state, what == kDescribeGrayscale ? kStrDefineTitleGrayscale : kStrDefineTitleSepia,
                            text, sizeof text);
    DrawToneStrip(run, what == kDescribeGrayscale ? pars->grayscaleTone : pars->sepiaTone, swatch);
    withSwatch = true;
  }
  if (withSwatch) Ui_Draw_FrameRect(dialog, &swatch, &kFrame);
  // With nothing to describe (-1, or the -2 that ApplyPreset and EditPreset set), the two hint
  // lines fill the top and bottom halves of the item.
  if (label) {
    Ui_Draw_TextLineInRect(dialog, label, withSwatch ? &textRect : &r, &kInk, kUiAlignCenter, 1);
  } else {
    char second[256];
    UiRect top = r, bottom = r;
    top.bottom = bottom.top = int16_t((r.top + r.bottom) / 2);
    Ui_Draw_TextLineInRect(dialog, Ui_ResToCString(run->state, kStrPresetHintLine1, text, sizeof text), &top, &kInk,
                           kUiAlignCenter, 1);
    Ui_Draw_TextLineInRect(dialog, Ui_ResToCString(run->state, kStrPresetHintLine2, second, sizeof second), &bottom, &kInk,
                           kUiAlignCenter, 1);
  }
  Ui_Draw_End(dialog);
}

// ---- keeping the panel current ------------------------------------------------------------------------
void LabelPresets(EditRun* run) {
  for (int n = 0; n < kMemoryColourCount; ++n) {
    const MemoryColour& mc = run->pars->memoryColours[n];
    // Disabled presets and presets with an empty tag are labelled "_"; this is called at init and
    // after a preset is edited.
    Ui_Item_Text_Set(run->dialog, kItemFirstPreset + n, mc.enabled && mc.tag[0] ? mc.tag : "_");
  }
}

void RedrawPanel(EditRun* run) {
  // The tone box is kept in step with the tone even while another tool is current; the other items
  // only need repainting when the hue panel is showing.
  Ui_Item_Check_Set(run->dialog, kItemToneBox, ToneIsNeutral(run->pars->editPars.toneRGB) ? 0 : 1);
  if (run->pars->currentTool != kToolHue) return;
  // Invalidating these items leaves the painting to the draw procs that HueInit registered.
  for (int item : {int(kItemRing), int(kItemBaseReadout), int(kItemTargetReadout), int(kItemBrightnessReadout),
                   int(kItemBrightnessSlider), int(kItemSaturationReadout), int(kItemSaturationSlider),
                   int(kItemToneSwatch), int(kItemDescription)})
    Ui_Item_Invalidate(run->dialog, item);
}

void RedrawRing(EditRun* run) {
  // Draws the ring and both degree readouts directly instead of invalidating them; TrackRing calls
  // this on every drag move.
  DrawRing(run->dialog, kItemRing);
  DrawDegrees(run->dialog, kItemBaseReadout);
  DrawDegrees(run->dialog, kItemTargetReadout);
}

void Describe(EditRun* run, int what) {
  // A repaint happens only when the subject changes; setting describing to -2 first forces a
  // repaint of the same subject.
  if (run->hueView.describing == what) return;
  run->hueView.describing = what;
  if (run->pars->currentTool == kToolHue) DrawDescription(run->dialog, kItemDescription);
}

// Keeps the selection on the same entry after the handles were re-ordered.
void Maintain(TintbayPars* pars, int movedId) {
  // The selection is recorded by id before MaintainHueHandles may re-order the entries; if that id
  // is gone, selectedHue is left unchanged.
  const int selectedId = pars->editPars.hue[Selected(pars)].hueId;
  MaintainHueHandles(&pars->editPars, movedId);
  const int index = IndexOfId(pars->editPars, selectedId);
  if (index >= 0) pars->selectedHue = index;
}

void SelectEntry(EditRun* run, int index) {
  // Preset availability depends on the selected entry's hue bins, so it is recomputed whenever the
  // selection changes.
  run->pars->selectedHue = index;
  HuePanelRefreshPresetsEnabled(run->pars);
  HuePanelUpdatePresets(run);
  RedrawPanel(run);
}

// ---- ring dragging -------------------------------------------------------------------------------------
void DragTo(EditRun* run, int h, int v) {
  TintbayPars* pars = run->pars;
  EditPars& ep = pars->editPars;
  int cx = 0, cy = 0;
  const int i = IndexOfId(ep, run->hueView.draggedId);
  if (i < 0 || !HueRingCentre(run->dialog, kItemRing, &cx, &cy)) return;
  const float angle = HueRingAngle(cx, cy, h, v);
  HueEntry& e = ep.hue[i];
  // The neighbours wrap around the ring; e.g. with six entries, entry 0's previous neighbour is
  // entry 5. Together they bound how far the dragged entry may move.
  const HueEntry& prev = ep.hue[(i + kHueEntries - 1) % kHueEntries];
  const HueEntry& next = ep.hue[(i + 1) % kHueEntries];
  if (run->trackPart == kPartTarget) {
    // Dragging the target keeps the base fixed and stores the new target as a signed shift from
    // it.
    const float target = HueClampBetween(angle, HueTargetOf(prev), HueTargetOf(next), HueTargetOf(e));
    e.hueShift = HueSigned(target - e.baseHue);
  } else {
    // Moving the base carries the target with it (same shift). That target is then clamped between
    // the neighbours' targets and the shift is recomputed.
    e.baseHue = HueClampBetween(angle, prev.baseHue, next.baseHue, e.baseHue);
    const float target = HueClampBetween(HueWrap(e.baseHue + e.hueShift), HueTargetOf(prev), HueTargetOf(next), HueTargetOf(e));
    e.hueShift = HueSigned(target - e.baseHue);
  }
  Maintain(pars, run->hueView.draggedId);
}

uint8_t TrackRing(EditRun* run, int phase) {
  UiDlgInfo* info = InfoOf(run);
  TintbayPars* pars = run->pars;
  EditPars& ep = pars->editPars;
  int cx = 0, cy = 0;
  if (!info || !HueRingCentre(run->dialog, kItemRing, &cx, &cy)) return 2;
  // On a press, a click on the inner part of an unselected entry only arms a selection, confirmed
  // at release. A click on the outer part, or on the selected entry, starts a drag and saves undo.
  if (phase == 0) {
    bool outer = false;
    const int hit = HueRingHit(ep, cx, cy, info->mouseH, info->mouseV, &outer);
    run->trackPart = kPartNone;
    // A miss leaves trackPart at none, so the later phases of this gesture change nothing.
    if (hit < 0) return 2;
    run->hueView.draggedId = ep.hue[hit].hueId;
    if (!outer && hit != Selected(pars)) {
      run->trackPart = kPartSelect;
      return 1;
    }
    run->trackPart = outer ? kPartTarget : kPartBase;
    EditSaveUndo(run);
    return 1;
  }
  if (run->trackPart == kPartSelect) {
    if (phase == 2) {
      bool outer = false;
      const int hit = HueRingHit(ep, cx, cy, info->mouseH, info->mouseV, &outer);
      const int index = IndexOfId(ep, run->hueView.draggedId);
      run->hueView.draggedId = -1;
      // The entry is selected only if the release is still on the inner part of the same entry;
      // moving off it cancels the selection.
      if (hit >= 0 && !outer && hit == index) SelectEntry(run, index);
      run->trackPart = kPartNone;
    }
    return 1;
  }
  if (run->trackPart != kPartTarget && run->trackPart != kPartBase) return 1;
  DragTo(run, info->mouseH, info->mouseV);
  // Moves redraw the ring directly and reach the preview only with live sliders; the release below
  // always applies the change.
  if (phase == 1) {
    RedrawRing(run);
    PanelApplyChange(run, 0, false);
    return 1;
  }
  const int index = IndexOfId(ep, run->hueView.draggedId);
  run->hueView.draggedId = -1;
  const bool targetMoved = run->trackPart == kPartTarget;
  run->trackPart = kPartNone;
  PanelApplyChange(run, 0, true);
  // After a target drag the moved entry becomes selected; after a base drag the selection stays
  // where Maintain left it.
  if (targetMoved && index >= 0)
    SelectEntry(run, index);
  else
    RedrawPanel(run);
  return 1;
}

void SetSlider(EditRun* run, int item, int v, bool release) {
  HueEntry& e = run->pars->editPars.hue[Selected(run->pars)];
  // The inverse of SliderValueOf(float); e.g. v -20 gives 30/100 = 0.3.
  const float field = std::clamp(float(v + kSliderRange) / (2 * kSliderRange), 0.0f, 1.0f);
  (item == kItemBrightnessSlider ? e.brightness : e.saturation) = field;
  DrawSlider(run->dialog, item);
  DrawSliderReadout(run->dialog, item == kItemBrightnessSlider ? kItemBrightnessReadout : kItemSaturationReadout);
  PanelApplyChange(run, 0, release);
}

// The slider a readout belongs to, or the slider itself; 0 for other items.
int SliderFor(int item) {
  if (item == kItemBrightnessSlider || item == kItemBrightnessReadout) return kItemBrightnessSlider;
  if (item == kItemSaturationSlider || item == kItemSaturationReadout) return kItemSaturationSlider;
  return 0;
}

int SliderNow(const EditRun* run, int slider) {
  const HueEntry& e = run->pars->editPars.hue[Selected(run->pars)];
  return SliderValueOf(slider == kItemBrightnessSlider ? e.brightness : e.saturation);
}

uint8_t TrackSlider(EditRun* run, int item, int phase) {
  int v = 0;
  // Refused events (another drag, or no pointer) return 0 and leave the entry unchanged.
  if (!PanelSliderFollow(run, item, phase, kSliderRange, SliderNow(run, item), &v)) return 0;
  SetSlider(run, item, v, phase == 2);
  return 1;
}

uint8_t HueKey(EditRun* run, int item, int key) {
  int next = 0;
  // Only the two sliders react to keys, and Home goes to 0, the neutral value. Each key press
  // saves its own undo step and is applied at once, as a release.
  if ((item != kItemBrightnessSlider && item != kItemSaturationSlider) ||
      !SliderKeyValue(key, SliderNow(run, item), kSliderRange, 0, &next))
    return 0;
  EditSaveUndo(run);
  SetSlider(run, item, next, true);
  return 1;
}

bool HueTypedValue(EditRun* run, int item, TypedValue* out) {
  const int slider = SliderFor(item);
  const int readout = slider == kItemBrightnessSlider ? kItemBrightnessReadout : kItemSaturationReadout;
  // The typed-value field is placed over the slider's readout, targets the slider and is bounded
  // to ±50; other items return false.
  if (!slider || Ui_Item_Rect_Get(run->dialog, readout, &out->where) != kOk) return false;
  out->target = slider;
  out->value = SliderNow(run, slider);
  out->low = -kSliderRange;
  out->high = kSliderRange;
  return true;
}

void HueTakeTyped(EditRun* run, int target, int value) {
  if (!SliderFor(target)) return;
  EditSaveUndo(run);
  // Typed values outside the range are clamped rather than refused.
  SetSlider(run, target, std::clamp(value, -kSliderRange, kSliderRange), true);
}

// ---- buttons --------------------------------------------------------------------------------------------
void ApplyPreset(EditRun* run, int n) {
  TintbayPars* pars = run->pars;
  EditPars& ep = pars->editPars;
  const MemoryColour& mc = pars->memoryColours[n];
  // A disabled preset returns before undo is saved, so it leaves no undo step.
  if (!mc.enabled) return;
  EditSaveUndo(run);
  // The selected entry's id is kept because its index is looked up again after ApplyMemoryColor.
  const int id = ep.hue[Selected(pars)].hueId;
  const float model[3] = {mc.chroma, mc.hueAngle, mc.amount};
  const int status = ApplyMemoryColor(&ep, Selected(pars), model);
  // On failure the edit is rolled back from the undo copy and the error is reported.
  if (status < 0) {
    EditStateRestoreUndo(pars);
    EditReport(run, status, kStrSubjectEditingColour);
    return;
  }
  int index = IndexOfId(ep, id);
  const int before = IndexOfId(pars->undoPars, id);
  if (index < 0 || before < 0) return;
  HueEntry& e = ep.hue[index];
  const HueEntry& old = pars->undoPars.hue[before];
  // Saturation is held within 0.3..0.7, which is -20..+20 on the slider.
  e.saturation = std::clamp(e.saturation, 0.3f, 0.7f);
  // The preferences say which of the three the memory colours may change.
  const uint32_t allowed = uint32_t(run->host->prefs ? run->host->prefs->memoryColourSet : 0xFE20);
  // Each field outside the allowed set is put back from the undo copy, which holds the entry as it
  // was before the preset.
  if (!(allowed & kMemorySetShift)) e.hueShift = old.hueShift;
  if (!(allowed & kMemorySetBrightness)) e.brightness = old.brightness;
  if (!(allowed & kMemorySetSaturation)) e.saturation = old.saturation;
  pars->selectedHue = index;
  // A restored shift may break the order of the targets again.
  Maintain(pars, id);
  PanelApplyChange(run, 0, true);
  run->hueView.describing = -2;
  Describe(run, n);
  RedrawPanel(run);
}

void EditPreset(EditRun* run, int n) {
  int item = 0;
  // Only a close with OK relabels the buttons and refreshes the description.
  if (PresetColourDialog_Run(run, n, &item) != kOk || item != kItemOk) return;
  LabelPresets(run);
  run->hueView.describing = -2;
  Describe(run, n);
}

void SetToneAndDesaturate(EditRun* run, const float tone[3]) {
  EditPars& ep = run->pars->editPars;
  std::memcpy(ep.toneRGB, tone, sizeof ep.toneRGB);
  // Every entry's saturation goes to 0, so the image is greyed before the tone colours it.
  for (HueEntry& e : ep.hue) e.saturation = 0.0f;
}

void ToneButton(EditRun* run, bool sepia, bool alt) {
  TintbayPars* pars = run->pars;
  if (alt) {
    // The dialog shows its colour on the image, which Undo takes back.
    EditSaveUndo(run);
    int item = 0;
    // The panel is redrawn whichever item closed the dialog.
    DefineColourDialog_Run(run, sepia ? kDefineSepia : kDefineGrayscale, &item);
    RedrawPanel(run);
    return;
  }
  EditSaveUndo(run);
  SetToneAndDesaturate(run, sepia ? pars->sepiaTone : pars->grayscaleTone);
  PanelApplyChange(run, 0, true);
  RedrawPanel(run);
  Describe(run, sepia ? kDescribeSepia : kDescribeGrayscale);
}

// Opens the tone colour; a tone left neutral takes the desaturation back.
void DefineTone(EditRun* run, bool desaturateFirst) {
  TintbayPars* pars = run->pars;
  EditPars& ep = pars->editPars;
  EditSaveUndo(run);
  // When toning is first switched on, the image is desaturated and applied before the dialog
  // opens, so the tone is chosen over grey.
  if (desaturateFirst) {
    for (HueEntry& e : ep.hue) e.saturation = 0.0f;
    PanelApplyChange(run, 0, true);
  }
  int item = 0;
  DefineColourDialog_Run(run, kDefineTone, &item);
  // If the tone is left neutral, each entry's saturation is restored from the undo copy by id, and
  // the undo step stays saved.
  if (desaturateFirst && ToneIsNeutral(ep.toneRGB)) {
    for (HueEntry& e : ep.hue) {
      const int before = IndexOfId(pars->undoPars, e.hueId);
      if (before >= 0) e.saturation = pars->undoPars.hue[before].saturation;
    }
    PanelApplyChange(run, 0, true);
  }
  RedrawPanel(run);
}

void ToneBox(EditRun* run) {
  int checked = 0;
  Ui_Item_Check_Get(run->dialog, kItemToneBox, &checked);
  // The box reports its new state; a click on a ticked box unticks it.
  const bool wasToned = !ToneIsNeutral(run->pars->editPars.toneRGB);
  // The choice follows the current tone, not the box's reported state: an untoned image opens the
  // tone dialog with desaturation, and a toned one is reset to neutral.
  if (!wasToned) {
    DefineTone(run, true);
    return;
  }
  EditSaveUndo(run);
  static const float kNeutral[3] = {0.5f, 0.5f, 0.5f};
  std::memcpy(run->pars->editPars.toneRGB, kNeutral, sizeof kNeutral);
  PanelApplyChange(run, 0, true);
  RedrawPanel(run);
}

// ---- panel ops --------------------------------------------------------------------------------------------
void HueInit(EditRun* run) {
  // Resets the per-run view state and registers the draw procs; only the two sliders become
  // keyboard stops.
  run->hueView = HuePanelView{};
  UiWindow dialog = run->dialog;
  Ui_Dlg_SetDrawProc(dialog, kItemRing, DrawRing);
  Ui_Dlg_SetDrawProc(dialog, kItemBaseReadout, DrawDegrees);
  Ui_Dlg_SetDrawProc(dialog, kItemTargetReadout, DrawDegrees);
  Ui_Dlg_SetDrawProc(dialog, kItemBrightnessReadout, DrawSliderReadout);
  Ui_Dlg_SetDrawProc(dialog, kItemSaturationReadout, DrawSliderReadout);
  Ui_Dlg_SetDrawProc(dialog, kItemBrightnessSlider, DrawSlider);
  Ui_Dlg_SetDrawProc(dialog, kItemSaturationSlider, DrawSlider);
  Ui_Item_SetKeyboardStop(dialog, kItemBrightnessSlider, true);
  Ui_Item_SetKeyboardStop(dialog, kItemSaturationSlider, true);
  Ui_Dlg_SetDrawProc(dialog, kItemToneSwatch, DrawToneSwatch);
  Ui_Dlg_SetDrawProc(dialog, kItemDescription, DrawDescription);
  LabelPresets(run);
}

void HueEnter(EditRun* run) {
  HuePanelRefreshPresetsEnabled(run->pars);
  HuePanelUpdatePresets(run);
  RedrawPanel(run);
}

void HueSync(EditRun* run) {
  // Does the same work as HueEnter: refreshes preset availability, enables the buttons and
  // invalidates the panel.
  HuePanelRefreshPresetsEnabled(run->pars);
  HuePanelUpdatePresets(run);
  RedrawPanel(run);
}

uint8_t HueTrack(EditRun* run, int item, int phase) {
  switch (item) {
    case kItemRing: return TrackRing(run, phase);
    case kItemBrightnessSlider:
    case kItemSaturationSlider: return TrackSlider(run, item, phase);
    // Returns 0 so that the click is left to HueItemHit; items not handled here return 2.
    case kItemToneSwatch: return 0;  // a click: the item-hit proc opens the tone colour
    default: return 2;
  }
}

bool HueItemHit(EditRun* run, int item) {
  UiDlgInfo* info = InfoOf(run);
  const bool alt = info && info->alt;
  // The preset buttons occupy a contiguous range of ids; with Alt a click opens the preset editor,
  // otherwise it applies the preset.
  if (item >= kItemFirstPreset && item < kItemFirstPreset + kMemoryColourCount) {
    alt ? EditPreset(run, item - kItemFirstPreset) : ApplyPreset(run, item - kItemFirstPreset);
    return true;
  }
  switch (item) {
    case kItemGrayscale:
    case kItemSepia: ToneButton(run, item == kItemSepia, alt); return true;
    case kItemToneBox: ToneBox(run); return true;
    case kItemToneSwatch: DefineTone(run, false); return true;
    default: return false;
  }
}

void HuePreviewClick(EditRun* run, int imageV, int imageH) {
  TintbayPars* pars = run->pars;
  ToolImage image;
  if (!PreviewShownImage(pars, run->host->pixels(), &image)) return;
  // A refused sample changes nothing, the undo copy included.
  auto undo = std::make_unique<EditPars>(pars->undoPars);
  const UndoExtras extras = pars->undoExtras;
  EditSaveUndo(run);
  int handle = Selected(pars);
  SampleRegion region{};
  int status = SampleRegionCreate(&region, image.width, image.height);
  // AddHueSample is passed the coordinates in H, V order and may change handle, which becomes the
  // selected entry on success.
  if (!status) status = AddHueSample(&pars->editPars, &image, &handle, imageH, imageV, &region);
  if (status >= 0) PreviewMarkSampledRegion(pars, region);
  SampleRegionFree(&region);
  if (status < 0) {
    // The live parameters take the copy EditSaveUndo just made, and the undo slot and extras go
    // back to their state before this click.
    pars->editPars = pars->undoPars;
    pars->undoPars = *undo;
    pars->undoExtras = extras;
    // kErrParam gets its own note about a hue that is too neutral; other failures go through the
    // common report.
    if (status == kErrParam) {
      char text[256];
      Ui_Alert_Note(run->state, Ui_ResToCString(run->state, kStrHueTooNeutral, text, sizeof text));
    } else {
      EditReport(run, status, kStrSubjectEditingColour);
    }
    return;
  }
  // handle is clamped before it is used as an index.
  pars->selectedHue = std::clamp(handle, 0, kHueEntries - 1);
  PanelApplyChange(run, 0, true);
  SelectEntry(run, pars->selectedHue);
}

}  // namespace

void HuePanelRefreshPresetsEnabled(TintbayPars* pars) {
  const HueEntry& e = pars->editPars.hue[Selected(pars)];
  // Presets can be applied only when the selected entry has at least one luma bin with a sample.
  pars->presetsEnabled = std::any_of(std::begin(e.hueBin), std::end(e.hueBin),
                                     [](const LumaBin& b) { return b.count >= 1; });
}

void HuePanelUpdatePresets(EditRun* run) {
  UiDlgInfo* info = InfoOf(run);
  const bool alt = info && info->alt;
  int mask = 0;
  for (int n = 0; n < kMemoryColourCount; ++n)
    if (alt || (run->pars->presetsEnabled && run->pars->memoryColours[n].enabled)) mask |= 1 << n;
  // The mask caches the last state, so the buttons are only touched when it changes.
  if (mask == run->hueView.presetsEnabledMask) return;
  run->hueView.presetsEnabledMask = mask;
  for (int n = 0; n < kMemoryColourCount; ++n)
    (mask >> n) & 1 ? Ui_Item_Enable(run->dialog, kItemFirstPreset + n)
                    : Ui_Item_Disable(run->dialog, kItemFirstPreset + n);
}

void HuePanelPointer(EditRun* run) {
  if (run->pars->currentTool != kToolHue) return;
  // Called as the pointer moves, this keeps the preset buttons in step with Alt.
  HuePanelUpdatePresets(run);
  UiDlgInfo* info = InfoOf(run);
  if (!info) return;
  for (int item = kItemFirstPreset; item <= kItemSepia; ++item) {
    UiRect r;
    if (Ui_Item_Rect_Get(run->dialog, item, &r) != kOk) continue;
    if (info->mouseH >= r.left && info->mouseH < r.right && info->mouseV >= r.top && info->mouseV < r.bottom) {
      // The describe index is the item's offset from the first preset. It matches
      // kDescribeGrayscale and kDescribeSepia only while those buttons follow the six presets in
      // order.
      Describe(run, item - kItemFirstPreset);
      return;
    }
  }
}

// Entries follow the PanelOps order: init, enter, sync, track, item hit, preview click, key, typed
// value, take typed.
const PanelOps kHuePanel{HueInit,         HueEnter, HueSync,       HueTrack,    HueItemHit,
                         HuePreviewClick, HueKey,   HueTypedValue, HueTakeTyped};
