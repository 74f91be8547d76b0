// The four tool panels of the editing dialog (colour balance, black and
// white point, brightness/contrast/saturation, hue selective), the preview
// clicks that belong to them, and the small dialogs that define their
// colours. The dialog's own procs route the panels' items here.
#pragma once

#include "filter/editor/edit_items.h"

// Once at dialog initialisation: draw procs and texts of every panel.
void PanelsInit(EditRun* run);
// The current tool's panel has just been shown (tool switch, undo): it
// recomputes what it derives from the image or the parameters.
void PanelsEnter(EditRun* run);
// The parameters changed under the panels (undo, reset, KeenColor, a loaded
// set): every panel shows them again.
void PanelsSync(EditRun* run);
// Mouse on a panel's user item (phases 0 down, 1 move, 2 up); 1 while
// tracking, 0 when the item is no panel's.
uint8_t PanelsTrack(EditRun* run, int item, int phase);
// A panel's button, check box or popup; false when the item is no panel's.
bool PanelsItemHit(EditRun* run, int item);
// A click released inside the preview image at (imageV, imageH) of the shown
// image that neither a sample nor the zoom took: the current tool's.
void PanelsPreviewClick(EditRun* run, int imageV, int imageH);

// A number typed for a panel control: the control it sets (a slider, or
// the black/white point bar for its key handle), its value now, its limits
// and where the small edit goes.
struct TypedValue {
  int target;
  int value, low, high;
  UiRect where;
};

// A key on a panel's focused item (slider keys); 1 when used.
uint8_t PanelsKey(EditRun* run, int item, int key);
// The typed number a panel item (a slider or its readout) takes; false for
// items that take none.
bool PanelsTypedValue(EditRun* run, int item, TypedValue* out);
// Sets the control to a typed number (within its limits) as one change.
void PanelsTakeTyped(EditRun* run, int target, int value);

// What a panel does; one record per tool.
struct PanelOps {
  void (*init)(EditRun* run);
  void (*enter)(EditRun* run);
  void (*sync)(EditRun* run);
  uint8_t (*track)(EditRun* run, int item, int phase);
  bool (*itemHit)(EditRun* run, int item);
  void (*previewClick)(EditRun* run, int imageV, int imageH);
  uint8_t (*key)(EditRun* run, int item, int key);
  bool (*typedValue)(EditRun* run, int item, TypedValue* out);
  void (*takeTyped)(EditRun* run, int target, int value);
};
extern const PanelOps kBalancePanel;
extern const PanelOps kPointsPanel;
extern const PanelOps kTonePanel;
extern const PanelOps kHuePanel;
