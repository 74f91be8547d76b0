// The two colour samples on the preview (their marks, placing, moving and
// removing them), the sample-size button (item 6) and the pixel-value
// readout (item 7), which shows the values under the pointer or at the
// samples, before and after the correction.
#pragma once

#include "filter/editor/edit_items.h"

// ---- sample marks (preview_samples.cpp) -----------------------------------------------
// Draws (or, drawn again, erases) the exclusive-or mark of sample 0 or 1 when
// that slot is set; clipped to the shown image.
void SampleMarkToggle(EditRun* run, int index);
// Both marks: after every preview draw and around a sample-size change.
void SampleMarksToggleAll(EditRun* run);
// Shift on the preview: phase 0 picks up the mark under (h, v) of the dialog
// or places a new sample, phase 1 drags it, phase 2 drops it (outside the
// image it is removed). 1 while the drag goes on; 0 when nothing is tracked
// (the third sample's note was shown instead).
uint8_t SamplesTrack(EditRun* run, int phase, int h, int v);
// A sample's position after the shown image changed size (zoom): held inside.
void SamplesKeepInside(TintbayPars* pars);
bool SamplesAnySet(const TintbayPars* pars);

// ---- sample-size button and readout (readout.cpp) --------------------------------------
void SampleSizeDraw(UiWindow dialog, int item);
// Item 6 clicked: 0, 1, 2, 1, 0 ... with the marks and the readout following.
void SampleSizeStep(EditRun* run);
// The next size and direction of the sequence 0, 1, 2, 1, 0 ...
void SampleSizeNext(int32_t* size, int32_t* step);

void ReadoutDraw(UiWindow dialog, int item);
void ReadoutRedraw(EditRun* run);
// Item 7 clicked: RGB, CMYK, HSB with the host's colour services, else RGB, HSB.
void ReadoutStepMode(EditRun* run);
int ReadoutNextMode(int mode, bool cmyk);

// The pointer at (h, v) of the dialog, from the cursor proc: over the image
// the readout shows the sample there, over tool 2's curve panel (no Alt)
// that column's grey before and after the curve; elsewhere the pointer
// values are cleared and the readout returns to pointer mode.
void ReadoutFollowPointer(EditRun* run, int h, int v);

// One readout row: its label and the before and after values as shown.
struct ReadoutRow {
  const char* label;
  int before, after;
};
// The rows of a before/after pair in a mode (0 RGB, 1 HSB, 2 CMYK); CMYK
// asks the host through rgbToCmyk (null or failing: RGB rows). The count.
int ReadoutRows(int mode, const float before[3], const float after[3],
                int (*rgbToCmyk)(const float rgb[3], float cmyk[4]), ReadoutRow rows[4]);
// Hue, saturation and brightness of an RGB colour, each 0..1.
void ReadoutRgbToHsb(const float rgb[3], float hsb[3]);
