// The sample-size button (item 6) and the pixel-value readout (item 7).
// The readout has one column for the pointer, or one per colour sample, and
// a row per component of the chosen mode; each cell is the value before
// and after the correction.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "filter/editor/panel_common.h"
#include "filter/editor/preview.h"
#include "filter/editor/preview_sample.h"
#include "filter/editor/samples_readout.h"

namespace {

constexpr uint32_t kCurveGroups = 0x01E0;  // brightness, shadow, highlight, contrast
// The pictures for sample sizes 0, 1 and 2 use this id and the two after it.
constexpr int kFirstSizePicture = 1009;

const UiColor kPaper{0xFFFF, 0xFFFF, 0xFFFF};
const UiColor kFrame{0x6000, 0x6000, 0x6000};
const UiColor kInk{0x1800, 0x1800, 0x1800};
const UiColor kHeadInk{0x3000, 0x5000, 0x9000};

// The value is clamped to 0..1, scaled and rounded to nearest: 0.5 at scale 255 is 127.5, shown as
// 128.
int Round(float value, int scale) { return int(std::lround(double(std::clamp(value, 0.0f, 1.0f)) * scale)); }

// CMYK is offered only when the host can convert.
bool CmykAvailable(const EditRun* run) { return run->pars->readoutCmyk && run->host && run->host->rgbToCmyk; }

// One readout column: its heading, whether it has values, and the before and after colours it
// shows.
struct Column {
  const char* head;  // null for the pointer's column
  bool valued;       // false: the pointer is not over the image
  float before[3], after[3];
};

// Gives one pointer column when the readout follows a valid pointer or no sample is set; otherwise
// one column per set sample in slot order. Returns the column count.
int Columns(EditRun* run, Column cols[2]) {
  TintbayPars* pars = run->pars;
  if ((pars->readoutPointer && run->pointerValid) || !SamplesAnySet(pars)) {
    // With no sample set and the pointer off the image, this column has no values, so only its
    // labels are drawn.
    cols[0] = Column{nullptr, run->pointerValid, {}, {}};
    std::memcpy(cols[0].before, run->pointerBefore, sizeof cols[0].before);
    std::memcpy(cols[0].after, run->pointerAfter, sizeof cols[0].after);
    return 1;
  }
  static const char* const kHeads[2] = {"#1", "#2"};
  int n = 0;
  for (int i = 0; i < 2; ++i) {
    if (pars->samples[i][0] < 0) continue;
    PointSample s;
    Column& c = cols[n++];
    c = Column{kHeads[i], false, {}, {}};
    // Samples are measured again on every drawing from the host's current pixels, and a failed
    // measurement leaves the column without values.
    if (PreviewSamplePoint(pars, run->host->pixels(), pars->samples[i][0], pars->samples[i][1], &s) == kOk) {
      c.valued = true;
      std::memcpy(c.before, s.before, sizeof c.before);
      std::memcpy(c.after, s.after, sizeof c.after);
    }
  }
  return n;
}

int TextWidth(UiWindow dialog, const char* text, int fallback) {
  int w = 0;
  return Ui_Draw_TextWidth(dialog, text, &w) == kOk && w > 0 ? w : fallback;
}

// The stored floats are compared byte for byte, so only an identical reading counts as the same.
bool SamePointer(const EditRun* run, const float before[3], const float after[3]) {
  return run->pointerValid && std::memcmp(run->pointerBefore, before, sizeof run->pointerBefore) == 0 &&
         std::memcmp(run->pointerAfter, after, sizeof run->pointerAfter) == 0;
}

void ShowPointer(EditRun* run, const float before[3], const float after[3]) {
  // A redraw is needed when the values change or when the readout was showing samples instead of
  // the pointer.
  const bool same = SamePointer(run, before, after) && run->pars->readoutPointer;
  run->pointerValid = true;
  run->pars->readoutPointer = 1;
  std::memcpy(run->pointerBefore, before, sizeof run->pointerBefore);
  std::memcpy(run->pointerAfter, after, sizeof run->pointerAfter);
  if (!same) ReadoutRedraw(run);
}

void ClearPointer(EditRun* run) {
  // A redraw is needed only if something shown goes away: a valid pointer reading, or the sample
  // columns that return to pointer mode.
  const bool showing = run->pointerValid || !run->pars->readoutPointer;
  run->pointerValid = false;
  run->pars->readoutPointer = 1;
  if (showing) ReadoutRedraw(run);
}

}  // namespace

void ReadoutRgbToHsb(const float rgb[3], float hsb[3]) {
  const float r = std::clamp(rgb[0], 0.0f, 1.0f), g = std::clamp(rgb[1], 0.0f, 1.0f),
              b = std::clamp(rgb[2], 0.0f, 1.0f);
  const float hi = std::max({r, g, b}), lo = std::min({r, g, b}), range = hi - lo;
  float hue = 0.0f;
  if (range > 0.0f) {
    // Hexcone hue: (1, 0.5, 0) has r highest and range 1, so the hue is 0.5 / 6 ≈ 0.083, shown as
    // 30.
    if (hi == r)
      hue = (g - b) / range;
    else if (hi == g)
      hue = 2.0f + (b - r) / range;
    else
      hue = 4.0f + (r - g) / range;
    hue /= 6.0f;
    // (1, 0, 0.5) gives -0.5 / 6, and adding a full turn makes it ≈ 0.917, shown as 330.
    if (hue < 0.0f) hue += 1.0f;
  }
  hsb[0] = hue;
  // Saturation is the range over the maximum, or 0 for black; brightness is the maximum channel.
  hsb[1] = hi > 0.0f ? range / hi : 0.0f;
  hsb[2] = hi;
}

int ReadoutRows(int mode, const float before[3], const float after[3],
                int (*rgbToCmyk)(const float rgb[3], float cmyk[4]), ReadoutRow rows[4]) {
  // If either CMYK conversion fails, mode 2 falls through past the HSB case to the RGB rows.
  if (mode == 2 && rgbToCmyk) {
    float b[4], a[4];
    if (rgbToCmyk(before, b) == kOk && rgbToCmyk(after, a) == kOk) {
      static const char* const kLabels[4] = {"C:", "M:", "Y:", "K:"};
      for (int c = 0; c < 4; ++c) rows[c] = ReadoutRow{kLabels[c], Round(b[c], 100), Round(a[c], 100)};
      return 4;
    }
  }
  if (mode == 1) {
    float b[3], a[3];
    ReadoutRgbToHsb(before, b);
    ReadoutRgbToHsb(after, a);
    // A hue that rounds up to a full turn is red again.
    rows[0] = ReadoutRow{"H:", Round(b[0], 360) % 360, Round(a[0], 360) % 360};
    rows[1] = ReadoutRow{"S:", Round(b[1], 100), Round(a[1], 100)};
    rows[2] = ReadoutRow{"B:", Round(b[2], 100), Round(a[2], 100)};
    return 3;
  }
  static const char* const kLabels[3] = {"R:", "G:", "B:"};
  // RGB is shown as 0..255, while CMYK and the S and B rows use percent.
  for (int c = 0; c < 3; ++c) rows[c] = ReadoutRow{kLabels[c], Round(before[c], 255), Round(after[c], 255)};
  return 3;
}

int ReadoutNextMode(int mode, bool cmyk) {
  // With CMYK the modes cycle 0, 2, 1, 0. Without it they alternate 0 and 1, and a leftover mode 2
  // becomes 1.
  if (cmyk) return mode == 0 ? 2 : mode == 2 ? 1 : 0;
  return mode == 1 ? 0 : 1;
}

void SampleSizeNext(int32_t* size, int32_t* step) {
  // Bounces between the ends: 0, 1, 2 (step turns to -1), 1, 0 (step turns to 1). Any step other
  // than -1 is reset to 1.
  if (*step != -1) *step = 1;
  *size = std::clamp(*size + *step, 0, 2);
  if (*size == 2) *step = -1;
  if (*size == 0) *step = 1;
}

void SampleSizeDraw(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  UiRect r;
  // A negative item number is read as its absolute value.
  if (!run || Ui_Item_Rect_Get(dialog, item < 0 ? -item : item, &r) != kOk || Ui_Draw_Begin(dialog) != kOk)
    return;
  Ui_Draw_FillRect(dialog, &r, &kPanelFace);  // the button sits on the tool panel
  const int size = std::clamp(int(run->pars->sampleSize), 0, 2);
  Ui_Draw_Picture(dialog, kFirstSizePicture + size, &r, kUiAlignCenter, 1);
  Ui_Draw_End(dialog);
}

void SampleSizeStep(EditRun* run) {
  TintbayPars* pars = run->pars;
  // Marks are drawn in exclusive-or with a square sized from sampleSize. They are therefore erased
  // at the old size before stepping and drawn again at the new size, or the old squares would stay
  // on screen.
  SampleMarksToggleAll(run);
  SampleSizeNext(&pars->sampleSize, &pars->sampleSizeStep);
  SampleMarksToggleAll(run);
  Ui_Item_Invalidate(run->dialog, kItemSampleSize);
  ReadoutRedraw(run);
  Ui_Debug_Logf(run->state->diagnostics, "sample size %d", int(pars->sampleSize));
}

void ReadoutRedraw(EditRun* run) {
  // With pixel values hidden, nothing is invalidated.
  if (run->pars->showPixelValues) Ui_Item_Invalidate(run->dialog, kItemReadout);
}

void ReadoutStepMode(EditRun* run) {
  run->pars->readoutMode = ReadoutNextMode(run->pars->readoutMode, CmykAvailable(run));
  ReadoutRedraw(run);
}

void ReadoutDraw(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  UiRect r;
  if (!run || Ui_Item_Rect_Get(dialog, item < 0 ? -item : item, &r) != kOk) return;
  Column cols[2];
  const int ncols = Columns(run, cols);
  const int mode = run->pars->readoutMode;
  auto* toCmyk = CmykAvailable(run) ? run->host->rgbToCmyk : nullptr;
  ReadoutRow rows[2][4];
  int nrows = 0;
  const float grey[3] = {0.5f, 0.5f, 0.5f};
  // A column without values is given mid grey so that its rows get labels; its numbers are skipped
  // when drawing.
  for (int c = 0; c < ncols; ++c)
    nrows = ReadoutRows(mode, cols[c].valued ? cols[c].before : grey, cols[c].valued ? cols[c].after : grey,
                        toCmyk, rows[c]);

  // One line in the log for each drawing, as the cells read.
  std::string line = "readout";
  for (int c = 0; c < ncols; ++c) {
    line += std::string(" ") + (cols[c].head ? cols[c].head : "pointer");
    for (int k = 0; k < nrows; ++k) {
      char cell[32];
      if (cols[c].valued)
        std::snprintf(cell, sizeof cell, " %s%3d/%3d", rows[c][k].label, rows[c][k].before, rows[c][k].after);
      else
        std::snprintf(cell, sizeof cell, " %s", rows[c][k].label);
      line += cell;
    }
  }
  Ui_Debug_Log(run->state->diagnostics, line.c_str());

  if (Ui_Draw_Begin(dialog) != kOk) return;
  Ui_Draw_FillRect(dialog, &r, &kPaper);
  Ui_Draw_FrameRect(dialog, &r, &kFrame);
  const bool headed = cols[0].head != nullptr;
  const int lines = nrows + (headed ? 1 : 0);
  // Rows are at most 14 pixels tall and share the height less a 4-pixel margin: a 60-pixel item
  // with a heading and 3 rows gets (60 - 4) / 4 = 14.
  const int rowHeight = std::max(1, std::min(14, (r.bottom - r.top - 4) / std::max(1, lines)));
  const int top = r.top + (r.bottom - r.top - rowHeight * lines) / 2;
  // The fallback widths are used when measuring the text fails.
  const int labelWidth = TextWidth(dialog, "M:", 14) + 2;
  const int digits = TextWidth(dialog, "000", 18), slash = TextWidth(dialog, "/", 4);
  // The width left after the labels is split into two equal columns, whether one or two are shown.
  const int left = r.left + 4,
            colWidth = (r.right - 3 - left - labelWidth) / 2;  // one column sits by its labels
  for (int k = 0; k < nrows; ++k) {
    const int y = top + rowHeight * (k + (headed ? 1 : 0)) + rowHeight / 2;
    Ui_Draw_Text(dialog, rows[0][k].label, left, y, &kInk, kUiAlignLeft, 1);
  }
  for (int c = 0; c < ncols; ++c) {
    // Right-aligned numbers on each side of the slash, so columns line up.
    const int right = left + labelWidth + colWidth * (c + 1);
    if (headed)
      Ui_Draw_Text(dialog, cols[c].head, right - digits, top + rowHeight / 2, &kHeadInk, kUiAlignCenter, 1);
    if (!cols[c].valued) continue;
    for (int k = 0; k < nrows; ++k) {
      const int y = top + rowHeight * (k + (headed ? 1 : 0)) + rowHeight / 2;
      char value[16];
      // Going right to left: the after value ends at the column edge, the slash one digit width
      // before it, and the before value just left of the slash.
      std::snprintf(value, sizeof value, "%d", rows[c][k].after);
      Ui_Draw_Text(dialog, value, right, y, &kInk, kUiAlignRight, 1);
      Ui_Draw_Text(dialog, "/", right - digits, y, &kInk, kUiAlignRight, 1);
      std::snprintf(value, sizeof value, "%d", rows[c][k].before);
      Ui_Draw_Text(dialog, value, right - digits - slash, y, &kInk, kUiAlignRight, 1);
    }
  }
  Ui_Draw_End(dialog);
}

void ReadoutFollowPointer(EditRun* run, int h, int v) {
  TintbayPars* pars = run->pars;
  UiDlgInfo* info = nullptr;
  // Without a valid preview or dialog info, the pointer reading is cleared.
  if (!pars->previewValid || Ui_Dlg_Info_Get(run->dialog, &info) != kOk) {
    ClearPointer(run);
    return;
  }
  UiRect panel;
  // With the tone tool's curve panel open and Alt not held, a pointer over the panel reads the
  // curve instead of the image.
  if (pars->currentTool == kToolTone && pars->curvePanelOpen && !info->alt &&
      Ui_Item_Rect_Get(run->dialog, kItemCurvePanel, &panel) == kOk && Ui_Rect_PtIn(&panel, h, v)) {
    // The curve's column under the pointer: its grey through the curve groups.
    const int width = panel.right - panel.left;
    // The left edge is 0 and the right edge 1: offset 128 in a 256-pixel panel gives 128 / 255 ≈
    // 0.502.
    const float g = width > 1 ? float(h - panel.left) / float(width - 1) : 0.0f;
    const float before[3] = {g, g, g};
    float after[3];
    if (ApplyCorrection(&pars->editPars, kCurveGroups, before, after) == kOk)
      ShowPointer(run, before, after);
    else
      ClearPointer(run);
    return;
  }
  int imageH = 0, imageV = 0;
  // Off the shown image the pointer reading is cleared, which brings any samples back into view.
  if (!PreviewImagePoint(run, h, v, &imageH, &imageV)) {
    ClearPointer(run);
    return;
  }
  // With Shift the pointer places samples: the readout keeps showing them.
  if (info->shift && !pars->readoutPointer && SamplesAnySet(pars)) return;
  PointSample s;
  if (PreviewSamplePoint(pars, run->host->pixels(), imageV, imageH, &s) == kOk)
    ShowPointer(run, s.before, s.after);
  else
    ClearPointer(run);
}
