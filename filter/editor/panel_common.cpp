#include "filter/editor/panel_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

const UiColor kSliderColours[kSliderColourCount] = {
    {65535, 0, 0},         {0, 53248, 0},         {0, 0, 65535},         {0, 57344, 57344}, {65535, 0, 53248},
    {65535, 65535, 0},     {0, 0, 0},             {32768, 32768, 32768}, {53248, 53248, 53248},
    {65535, 65535, 65535},
};

int SliderValueAt(const UiRect& r, int x, int range) {
  const int centre = (r.left + r.right) / 2;
  const int half = centre - r.left;
  if (half <= 0) return 0;
  x = std::clamp(x, int(r.left), r.right - 1);
  const int v = int(double(std::abs(x - centre)) * range / half + 0.5);
  return x < centre ? -v : v;
}

void SliderDraw(UiWindow dialog, int item, int value, int range, int colour) {
  UiRect r;
  if (Ui_Item_Rect_Get(dialog, item, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  Ui_Draw_Slider(dialog, &r, value, range, &kSliderColours[std::clamp(colour, 0, kSliderColourCount - 1)]);
  Ui_Draw_End(dialog);
}

void PanelDrawText(UiWindow dialog, int item, const char* text) {
  UiRect r;
  if (Ui_Item_Rect_Get(dialog, item, &r) != kOk || Ui_Draw_Begin(dialog) != kOk) return;
  static const UiColor kInk{0x1800, 0x1800, 0x1800};
  Ui_Draw_EraseRect(dialog, &r);
  Ui_Draw_TextLineInRect(dialog, text, &r, &kInk, kUiAlignCenter, 1);
  Ui_Draw_End(dialog);
}

void PanelDrawSigned(UiWindow dialog, int item, int value) {
  char text[16];
  std::snprintf(text, sizeof text, value > 0 ? "+%d" : "%d", value);
  PanelDrawText(dialog, item, text);
}

void PanelBeginChange(EditRun* run) { EditSaveUndo(run); }

bool PanelApplyChange(EditRun* run, uint32_t laterMask, bool release) {
  TintbayPars* pars = run->pars;
  if (!release && !pars->liveSliders) return false;
  if (pars->keenColorMode && laterMask && pars->previewValid)
    EditStateRecompute(pars, *run->host->prefs, laterMask);
  EditRebuildAndRedraw(run);
  return true;
}
