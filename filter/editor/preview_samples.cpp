// The two colour samples of the preview. Their marks are drawn in
// exclusive-or so that drawing one again takes it off without redrawing the
// image; every pixel of a mark is therefore drawn exactly once.
#include <algorithm>
#include <cstdlib>

#include "filter/editor/preview.h"
#include "filter/editor/samples_readout.h"
#include "filter/resources/string_ids.h"

namespace {

constexpr int kArmReach = 7;  // the cross arms end this far from the centre
// Exclusive-or with the top bit moves every channel by half its range, so a
// mark stands out on mid greys too, where inverting would change them by one.
const UiColor kMarkInk{0x8000, 0x8000, 0x8000};

bool ImageRect(EditRun* run, UiRect* img) {
  UiRect item;
  if (!run->pars->previewValid || Ui_Item_Rect_Get(run->dialog, kItemPreview, &item) != kOk) return false;
  *img = PreviewImageRect(run->pars, item);
  return !Ui_Rect_IsEmpty(img);
}

void Segment(UiWindow dialog, int h0, int v0, int h1, int v1) {
  Ui_Draw_MoveTo(dialog, h0, v0);
  Ui_Draw_LineTo(dialog, h1, v1);
}

// The figure 1 or 2 from line segments, its top left at (h, v): 3 x 5 pixels.
void Figure(UiWindow dialog, int index, int h, int v) {
  if (index == 0) {
    Segment(dialog, h + 1, v, h + 1, v + 4);
    Segment(dialog, h, v + 1, h, v + 1);
    return;
  }
  Segment(dialog, h, v, h + 2, v);
  Segment(dialog, h + 2, v + 1, h + 2, v + 1);
  Segment(dialog, h, v + 2, h + 2, v + 2);
  Segment(dialog, h, v + 3, h, v + 3);
  Segment(dialog, h, v + 4, h + 2, v + 4);
}

void DrawMark(UiWindow dialog, int index, int x, int y, int sampleSize) {
  const int q = sampleSize + 1;  // the square frames the sampled pixels
  // Arms from the reach in to just outside the square.
  Segment(dialog, x - kArmReach, y, x - q - 1, y);
  Segment(dialog, x + q + 1, y, x + kArmReach, y);
  Segment(dialog, x, y - kArmReach, x, y - q - 1);
  Segment(dialog, x, y + q + 1, x, y + kArmReach);
  // The square: full top and bottom rows, sides between them.
  Segment(dialog, x - q, y - q, x + q, y - q);
  Segment(dialog, x - q, y + q, x + q, y + q);
  if (q > 1) {
    Segment(dialog, x - q, y - q + 1, x - q, y + q - 1);
    Segment(dialog, x + q, y - q + 1, x + q, y + q - 1);
  } else {
    Segment(dialog, x - q, y, x - q, y);
    Segment(dialog, x + q, y, x + q, y);
  }
  Figure(dialog, index, x + q + 2, y + q + 2);
}

// The slot whose mark lies under (h, v) of the dialog, or -1.
int MarkAt(const TintbayPars* pars, const UiRect& img, int h, int v) {
  for (int i = 0; i < 2; ++i) {
    if (pars->samples[i][0] < 0) continue;
    const int x = img.left + pars->samples[i][1], y = img.top + pars->samples[i][0];
    if (std::abs(h - x) <= kArmReach && std::abs(v - y) <= kArmReach) return i;
  }
  return -1;
}

void SampleMode(EditRun* run) {
  run->pars->readoutPointer = SamplesAnySet(run->pars) ? 0 : 1;
  ReadoutRedraw(run);
}

}  // namespace

bool SamplesAnySet(const TintbayPars* pars) { return pars->samples[0][0] >= 0 || pars->samples[1][0] >= 0; }

void SamplesKeepInside(TintbayPars* pars) {
  for (auto& s : pars->samples) {
    if (s[0] < 0) continue;
    s[0] = std::clamp(s[0], 0, std::max(0, pars->shownHeight - 1));
    s[1] = std::clamp(s[1], 0, std::max(0, pars->shownWidth - 1));
  }
}

void SampleMarkToggle(EditRun* run, int index) {
  const TintbayPars* pars = run->pars;
  UiRect img;
  if (index < 0 || index > 1 || pars->samples[index][0] < 0 || !ImageRect(run, &img)) return;
  if (Ui_Draw_Begin(run->dialog) != kOk) return;
  UiRegion* clip = PreviewClipRegion(run, img);
  if (clip) Ui_Draw_SetClip(run->dialog, clip, nullptr);
  Ui_Draw_PenColor(run->dialog, &kMarkInk);  // solid: chosen before the mode
  Ui_Draw_PenMode(run->dialog, kUiPenXor);
  DrawMark(run->dialog, index, img.left + pars->samples[index][1], img.top + pars->samples[index][0],
           std::clamp(int(pars->sampleSize), 0, 2));
  Ui_Draw_PenMode(run->dialog, kUiPenCopy);
  if (clip) {
    Ui_Draw_SetClip(run->dialog, nullptr, nullptr);
    Ui_Region_Free(clip);
  }
  Ui_Draw_End(run->dialog);
}

void SampleMarksToggleAll(EditRun* run) {
  SampleMarkToggle(run, 0);
  SampleMarkToggle(run, 1);
}

uint8_t SamplesTrack(EditRun* run, int phase, int h, int v) {
  TintbayPars* pars = run->pars;
  UiRect img;
  if (!ImageRect(run, &img)) return 0;
  const bool inside = Ui_Rect_PtIn(&img, h, v);
  if (phase == 0) {
    run->dragSample = -1;
    int slot = MarkAt(pars, img, h, v);
    if (slot < 0) {
      if (!inside) return 0;
      slot = pars->samples[0][0] < 0 ? 0 : pars->samples[1][0] < 0 ? 1 : -1;
      if (slot < 0) {
        char text[256];
        Ui_Alert_Note(run->state, Ui_ResToCString(run->state, kStrOnlyTwoSamples, text, sizeof text));
        return 0;
      }
      pars->samples[slot][0] = v - img.top;
      pars->samples[slot][1] = h - img.left;
      SampleMarkToggle(run, slot);
      SampleMode(run);
    }
    run->dragSample = slot;
    run->dragMarkShown = true;
    return 1;
  }
  const int slot = run->dragSample;
  if (slot < 0) return phase == 1 ? 1 : 0;
  const bool moved =
      inside && (pars->samples[slot][0] != v - img.top || pars->samples[slot][1] != h - img.left);
  if (run->dragMarkShown && (moved || !inside)) {
    SampleMarkToggle(run, slot);
    run->dragMarkShown = false;
  }
  if (inside) {
    pars->samples[slot][0] = v - img.top;
    pars->samples[slot][1] = h - img.left;
    if (!run->dragMarkShown) {
      SampleMarkToggle(run, slot);
      run->dragMarkShown = true;
    }
  }
  if (phase == 2) {
    // Dropped outside the image: the sample goes.
    if (!inside)
      pars->samples[slot][0] = pars->samples[slot][1] = -1;
    else
      Ui_Debug_Logf(run->state->diagnostics, "sample %d at %d,%d", slot + 1, int(pars->samples[slot][0]),
                    int(pars->samples[slot][1]));
    run->dragSample = -1;
    run->dragMarkShown = false;
  }
  if (moved || phase == 2) SampleMode(run);
  return 1;
}
