// The colour balance tool's panel. In neutral mode a click into the preview
// adds the clicked area as a neutral sample and the cast display shows how
// the balance moves five greys; in slider mode three sliders (cyan-red,
// magenta-green, yellow-blue) set the balance directly. The popup switches
// the modes, and the button opens the neutral colour's definition.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "filter/editor/colour_dialogs.h"
#include "filter/editor/panel_common.h"
#include "filter/editor/preview_sample.h"
#include "filter/editor/tool_panels.h"
#include "filter/resources/string_ids.h"

namespace {

constexpr int kRange = 100;
constexpr int kModeNeutral = 1, kModeSliders = 2;
constexpr uint32_t kLaterMask = 0xFFFC;  // every tool after the balance

struct BalanceSlider {
  int item, readout, leftLabel, rightLabel;
  int negativeColour, positiveColour;
  int leftLetter, rightLetter;
};
constexpr BalanceSlider kSliders[3] = {
    {25, 22, 28, 29, kSliderCyan, kSliderRed, kStrHueLetterCyan, kStrHueLetterRed},
    {26, 23, 30, 31, kSliderMagenta, kSliderGreen, kStrHueLetterMagenta, kStrHueLetterGreen},
    {27, 24, 32, 33, kSliderYellow, kSliderBlue, kStrHueLetterYellow, kStrHueLetterBlue},
};

int SliderIndexOf(int item) {
  for (int i = 0; i < 3; ++i) {
    const BalanceSlider& s = kSliders[i];
    if (item == s.item || item == s.readout || item == s.leftLabel || item == s.rightLabel) return i;
  }
  return -1;
}

bool SliderMode(const TintbayPars* pars) { return pars->showNeutralMenu && pars->balanceMode == kModeSliders; }

// ---- cast display ------------------------------------------------------------------------

struct CastColumn {
  float grey;
  float corrected[3];
  int saturation;  // percent, rounded
  int letter;      // string id of the nearest hue letter
};

// Hue letters every 60 degrees from red.
constexpr int kHueLetters[6] = {kStrHueLetterRed,  kStrHueLetterYellow, kStrHueLetterGreen,
                                kStrHueLetterCyan, kStrHueLetterBlue,   kStrHueLetterMagenta};

// Hue (degrees) and saturation (0..1) of HSB.
void HueSaturation(const float rgb[3], float* hue, float* saturation) {
  const float mx = std::max({rgb[0], rgb[1], rgb[2]}), mn = std::min({rgb[0], rgb[1], rgb[2]});
  const float d = mx - mn;
  *saturation = mx > 0 ? d / mx : 0;
  float h = 0;
  if (d > 0) {
    if (mx == rgb[0])
      h = 60.0f * std::fmod((rgb[1] - rgb[2]) / d + 6.0f, 6.0f);
    else if (mx == rgb[1])
      h = 60.0f * ((rgb[2] - rgb[0]) / d + 2.0f);
    else
      h = 60.0f * ((rgb[0] - rgb[1]) / d + 4.0f);
  }
  *hue = h;
}

// The greys as the balance maps them when the neutral is plain grey: what
// the samples alone do. Worked on a copy, so the record's target and
// tables stay as they are.
int CastColumns(const EditPars& ep, CastColumn columns[5]) {
  auto copy = std::make_unique<EditPars>(ep);
  std::memset(copy->balanceTarget, 0, sizeof copy->balanceTarget);
  copy->balanceTablesValid = 0;
  for (int i = 0; i < 5; ++i) {
    CastColumn& c = columns[i];
    c.grey = 0.1f + 0.2f * float(i);
    const float in[3] = {c.grey, c.grey, c.grey};
    const int status = ApplyCorrection(copy.get(), kGroupBalance, in, c.corrected);
    if (status) return status;
    float hue = 0, saturation = 0;
    HueSaturation(c.corrected, &hue, &saturation);
    c.saturation = int(saturation * 100.0f + 0.5f);
    c.letter = kHueLetters[int(std::floor(hue / 60.0f + 0.5f)) % 6];
  }
  return kOk;
}

UiColor ToUi(float v) {
  const uint16_t g = uint16_t(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f);
  return UiColor{g, g, g};
}

void DrawCast(UiWindow dialog, int) {
  EditRun* run = EditRunOf(dialog);
  UiRect r;
  if (!run || Ui_Item_Rect_Get(dialog, kItemCast, &r) != kOk) return;
  CastColumn columns[5];
  // A failure was reported when the display was asked for (never from
  // inside a paint): the greys are shown unchanged.
  if (CastColumns(run->pars->editPars, columns) != kOk)
    for (CastColumn& c : columns) c.corrected[0] = c.corrected[1] = c.corrected[2] = c.grey, c.saturation = 0;
  if (Ui_Draw_Begin(dialog) != kOk) return;
  static const UiColor kInk{0x1800, 0x1800, 0x1800};
  PanelErase(dialog, r);
  const int width = (r.right - r.left) / 5;
  int lineHeight = 12;
  Ui_Draw_TextHeight(dialog, "0", &r, &lineHeight);
  const int swatchBottom = std::max(int(r.top) + width / 2, r.bottom - 2 * lineHeight - 2);
  for (int i = 0; i < 5; ++i) {
    const CastColumn& c = columns[i];
    UiRect column{r.top, int16_t(r.left + i * width + 2), int16_t(swatchBottom), int16_t(r.left + (i + 1) * width - 2)};
    const UiColor grey = ToUi(c.grey);
    Ui_Draw_FillRect(dialog, &column, &grey);
    UiRect inner = column;
    Ui_Rect_Inset(&inner, width / 4, width / 4);
    if (inner.bottom <= inner.top) inner.bottom = int16_t(inner.top + 1);
    const UiColor corrected{uint16_t(std::clamp(c.corrected[0], 0.0f, 1.0f) * 65535.0f + 0.5f),
                            uint16_t(std::clamp(c.corrected[1], 0.0f, 1.0f) * 65535.0f + 0.5f),
                            uint16_t(std::clamp(c.corrected[2], 0.0f, 1.0f) * 65535.0f + 0.5f)};
    Ui_Draw_FillRect(dialog, &inner, &corrected);
    Ui_Draw_FrameRect(dialog, &column, &kInk);
    if (c.saturation <= 0) continue;
    char letter[32], percent[16];
    UiRect line{int16_t(swatchBottom + 1), column.left, int16_t(swatchBottom + 1 + lineHeight), column.right};
    Ui_Draw_TextLineInRect(dialog, Ui_ResToCString(run->state, c.letter, letter, sizeof letter), &line, &kInk, kUiAlignCenter, 1);
    std::snprintf(percent, sizeof percent, "%d", c.saturation);
    Ui_Rect_Offset(&line, 0, lineHeight);
    Ui_Draw_TextLineInRect(dialog, percent, &line, &kInk, kUiAlignCenter, 1);
  }
  Ui_Draw_End(dialog);
}

// The cast display is asked for again after every change of the balance.
void RedrawCast(EditRun* run) {
  CastColumn columns[5];
  const int status = run->pars->currentTool == kToolBalance ? CastColumns(run->pars->editPars, columns) : kOk;
  if (status) EditReport(run, status, kStrSubjectEditingColour);
  Ui_Item_Invalidate(run->dialog, kItemCast);
}

// ---- sliders -------------------------------------------------------------------------------

void DrawSlider(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  const int i = SliderIndexOf(item);
  if (!run || i < 0) return;
  const int value = SliderValueOf(run->pars->sliders[i], kRange);
  const BalanceSlider& s = kSliders[i];
  if (item == s.item)
    SliderDraw(dialog, item, value, kRange, value < 0 ? s.negativeColour : s.positiveColour);
  else
    PanelDrawSigned(dialog, item, value);
}

void DrawLetter(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  const int i = SliderIndexOf(item);
  if (!run || i < 0) return;
  char letter[32];
  const int id = item == kSliders[i].leftLabel ? kSliders[i].leftLetter : kSliders[i].rightLetter;
  PanelDrawText(dialog, item, Ui_ResToCString(run->state, id, letter, sizeof letter));
}

void RedrawSliders(EditRun* run) {
  for (const BalanceSlider& s : kSliders) {
    Ui_Item_Invalidate(run->dialog, s.item);
    Ui_Item_Invalidate(run->dialog, s.readout);
  }
}

// The balance group made anew from the three slider positions.
int BalanceFromSliders(TintbayPars* pars) {
  float positions[3];
  std::memcpy(positions, pars->sliders, sizeof positions);
  int status = EditStateReset(pars, kGroupBalance);  // also puts the positions back to 0.5
  std::memcpy(pars->sliders, positions, sizeof positions);
  if (status) return status;
  // The balance pulls this colour to grey, which moves greys towards the
  // positions.
  const float cast[3] = {1.0f - positions[0], 1.0f - positions[1], 1.0f - positions[2]};
  return AddNeutralColor(&pars->editPars, cast);
}

// Slider `index` at `value`; during a drag (release false) the change reaches
// the preview only with live sliders. False when the balance could not be
// made: the change in progress is taken back.
bool SetSlider(EditRun* run, int index, int value, bool release) {
  const BalanceSlider& s = kSliders[index];
  TintbayPars* pars = run->pars;
  const float position = SliderPosition(value, kRange);
  const bool changed = position != pars->sliders[index];
  pars->sliders[index] = position;
  if (changed || release) {
    const int status = BalanceFromSliders(pars);
    if (status) {
      EditReport(run, status, kStrSubjectEditingColour);
      EditStateRestoreUndo(pars);
      RedrawSliders(run);
      run->trackItem = 0;
      EditRebuildAndRedraw(run);
      return false;
    }
    Ui_Item_Invalidate(run->dialog, s.item);
    Ui_Item_Invalidate(run->dialog, s.readout);
    PanelApplyChange(run, kLaterMask, release);
  }
  return true;
}

uint8_t TrackSlider(EditRun* run, int index, int phase) {
  int value = 0;
  if (!PanelSliderFollow(run, kSliders[index].item, phase, kRange, SliderValueOf(run->pars->sliders[index], kRange),
                         &value))
    return 0;
  return SetSlider(run, index, value, phase == 2) ? 1 : 0;
}

uint8_t Key(EditRun* run, int item, int key) {
  const int i = SliderIndexOf(item);
  int next = 0;
  if (i < 0 || item != kSliders[i].item || !SliderMode(run->pars) ||
      !SliderKeyValue(key, SliderValueOf(run->pars->sliders[i], kRange), kRange, 0, &next))
    return 0;
  EditSaveUndo(run);
  SetSlider(run, i, next, true);
  return 1;
}

bool TypedValueOf(EditRun* run, int item, TypedValue* out) {
  const int i = SliderIndexOf(item);
  if (i < 0 || (item != kSliders[i].item && item != kSliders[i].readout) || !SliderMode(run->pars) ||
      Ui_Item_Rect_Get(run->dialog, kSliders[i].readout, &out->where) != kOk)
    return false;
  out->target = kSliders[i].item;
  out->value = SliderValueOf(run->pars->sliders[i], kRange);
  out->low = -kRange;
  out->high = kRange;
  return true;
}

void TakeTyped(EditRun* run, int target, int value) {
  const int i = SliderIndexOf(target);
  if (i < 0) return;
  EditSaveUndo(run);
  SetSlider(run, i, value, true);
}

void Init(EditRun* run) {
  Ui_Dlg_SetDrawProc(run->dialog, kItemCast, DrawCast);
  for (const BalanceSlider& s : kSliders) {
    Ui_Item_SetKeyboardStop(run->dialog, s.item, true);
    Ui_Dlg_SetDrawProc(run->dialog, s.item, DrawSlider);
    Ui_Dlg_SetDrawProc(run->dialog, s.readout, DrawSlider);
    Ui_Dlg_SetDrawProc(run->dialog, s.leftLabel, DrawLetter);
    Ui_Dlg_SetDrawProc(run->dialog, s.rightLabel, DrawLetter);
  }
}

void Enter(EditRun* run) {
  RedrawCast(run);
  RedrawSliders(run);
}

void Sync(EditRun* run) {
  RedrawCast(run);
  RedrawSliders(run);
}

uint8_t Track(EditRun* run, int item, int phase) {
  for (int i = 0; i < 3; ++i)
    if (item == kSliders[i].item) return TrackSlider(run, i, phase);
  return 0;
}

void SwitchMode(EditRun* run) {
  TintbayPars* pars = run->pars;
  int mode = kModeNeutral;
  if (Ui_Popup_Get(run->dialog, kItemBalancePopup, &mode) != kOk || (mode != kModeNeutral && mode != kModeSliders))
    return;
  if (mode == pars->balanceMode) return;
  EditSaveUndo(run);
  pars->balanceMode = mode;
  const int status = EditStateReset(pars, kGroupBalance);
  if (status) EditReport(run, status, kStrSubjectEditingColour);
  EditLayoutPanels(run);
  Ui_Dlg_Invalidate(run->dialog);
  EditRebuildAndRedraw(run, kRebuildAfter);
}

bool ItemHit(EditRun* run, int item) {
  switch (item) {
    case kItemBalancePopup: SwitchMode(run); return true;
    case kItemBalancePreferences: {
      int ended = 0;
      DefineColourDialog_Run(run, kDefineNeutral, &ended);
      RedrawCast(run);
      RedrawSliders(run);
      return true;
    }
    default: return false;
  }
}

void PreviewClick(EditRun* run, int imageV, int imageH) {
  TintbayPars* pars = run->pars;
  if (SliderMode(pars)) return;
  ToolImage image;
  if (!PreviewShownImage(pars, run->host->pixels(), &image)) return;
  // The seed is the sample square's centre, which stays inside the image.
  const int size = std::clamp(int(pars->sampleSize), 0, 2);
  const int x = std::clamp(imageH, std::min(size, image.width - 1), std::max(0, image.width - 1 - size));
  const int y = std::clamp(imageV, std::min(size, image.height - 1), std::max(0, image.height - 1 - size));
  SampleRegion region{};
  int status = SampleRegionCreate(&region, image.width, image.height);
  if (status) {
    EditReport(run, status, kStrSubjectEditingColour);
    return;
  }
  EditSaveUndo(run);
  status = AddNeutralSample(&pars->editPars, &image, x, y, &region);
  if (status) {
    // Nothing of a failed sample stays.
    EditStateRestoreUndo(pars);
    SampleRegionFree(&region);
    EditReport(run, status, kStrSubjectEditingColour);
    return;
  }
  PreviewMarkSampledRegion(pars, region);
  SampleRegionFree(&region);
  PanelApplyChange(run, kLaterMask, true);
  RedrawCast(run);
}

}  // namespace

const PanelOps kBalancePanel{Init, Enter, Sync, Track, ItemHit, PreviewClick, Key, TypedValueOf, TakeTyped};
