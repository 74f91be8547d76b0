// What the tool panels share: the slider geometry and colours, signed
// readouts, and the rule by which a change reaches the preview.
#pragma once

#include "filter/editor/edit_items.h"

// Slider colours by index: red, green, blue, cyan, magenta, yellow, black,
// mid grey, light grey, white.
enum SliderColour : int {
  kSliderRed, kSliderGreen, kSliderBlue, kSliderCyan, kSliderMagenta, kSliderYellow,
  kSliderBlack, kSliderMidGrey, kSliderLightGrey, kSliderWhite, kSliderColourCount
};
extern const UiColor kSliderColours[kSliderColourCount];

// The signed value of a slider item of rectangle r for the pointer at x:
// x is held within [left, right - 1] and the distance from the centre is
// scaled to `range` and rounded (halves away from zero).
int SliderValueAt(const UiRect& r, int x, int range);
// Draws slider item `item` with its value, range and colour, and a blue
// frame while it has the keyboard.
void SliderDraw(UiWindow dialog, int item, int value, int range, int colour);
void SliderDrawColoured(UiWindow dialog, int item, int value, int range, const UiColor& colour);

// Keys on a focused slider: the arrows move it by 1 (left and down lower
// it), Page Up and Page Down by 10, Home to its default. The next value,
// held within -range..range; false for any other key.
bool SliderKeyValue(int key, int value, int range, int defaultValue, int* next);

// The panel's face (the selected tab and the panel frame): what panel
// items that leave their background open are erased with.
extern const UiColor kPanelFace;
void PanelErase(UiWindow dialog, const UiRect& r);

// A readout (a user item): its text centred on the panel's background.
void PanelDrawText(UiWindow dialog, int item, const char* text);
// "+%d" for positive values, "%d" otherwise.
void PanelDrawSigned(UiWindow dialog, int item, int value);

// A change reaches the preview: on release, or during a drag with live
// sliders. In KeenColor mode the tools after it (laterMask, 0 for none) are
// analysed again first; then the transforms are rebuilt and the preview
// and readout redrawn. True when it was applied now.
bool PanelApplyChange(EditRun* run, uint32_t laterMask, bool release);

// The pointer of the event being handled, in dialog coordinates, and
// whether Alt is held with it. False when the dialog has no record.
bool PanelPointer(const EditRun* run, int* h, int* v, bool* alt);

// "-%d" below 0.5, else "+%d": a 0..1 field whose 0.5 is no change, shown
// as the slider amount it was set with (-100..+100).
void PanelDrawAmount(UiWindow dialog, int item, float field);

// One event of a drag on slider `item` (now at value `current`): the change
// starts (undo saved) at mouse down, and *value is the slider's value under
// the pointer, or under the handle where the press took it by the handle.
// False for the events of another drag, or without a pointer; the drag ends
// at release (phase 2).
bool PanelSliderFollow(EditRun* run, int item, int phase, int range, int current, int* value);
// Where a slider's handle is drawn for a value: its pixel column.
int SliderHandleAt(const UiRect& r, int value, int range);

// A slider value (-range..range) as a position 0..1, and back.
float SliderPosition(int value, int range);
int SliderValueOf(float position, int range);

// Closes the brightness/contrast curve panel that lies over the preview.
void PanelCloseCurve(EditRun* run);

// The panel frame covers the whole panel: whenever it is painted, the
// panel's own items are painted again on top of it.
void PanelsRedrawOverFrame(UiWindow dialog);
