// The editing dialog's item ids (named in its template) and the run
// record its procs share.
#pragma once

#include "filter/editor/edit_dialog.h"
#include "filter/editor/edit_state.h"
#include "filter/resources/dialog_1000_items.h"

// What the hue panel keeps between events of one dialog run.
struct HuePanelView {
  int draggedId = -1;           // hueId of the entry whose marker is dragged
  int describing = -1;          // what the description item shows; -1 nothing
  int presetsEnabledMask = -1;  // the buttons' state last set, to avoid flicker
};

// The limits of the black/white point bar's handle being dragged, taken at
// mouse down: the handles it must keep its distance from do not move while
// it does.
struct PointsBarDrag {
  int low, high;
};

// Everything one run of the dialog keeps besides the edit state.
struct EditRun {
  UiState* state;
  TintbayPars* pars;
  const EditDialogHost* host;
  UiWindow dialog;
  bool escapeWasDown;
  // A pan drag on the preview: where it started.
  int16_t panStartH, panStartV;
  int32_t panCentreH, panCentreV;
  // How far the Preview box moves right while the pixel values are hidden,
  // in pixels of the template (before any resize).
  int previewOnShift;
  // The panel control being dragged: its item and which part of it (a
  // handle, a marker), 0 when none.
  int trackItem, trackPart;
  // The colour sample being placed or dragged on the preview (-1 none) and
  // whether its mark is drawn now (it is not while the pointer is outside).
  int dragSample;
  bool dragMarkShown;
  // The values under the pointer for the readout; valid only while the
  // pointer is over the image or the curve panel.
  bool pointerValid;
  float pointerBefore[3], pointerAfter[3];
  HuePanelView hueView;
  PointsBarDrag barDrag;
  // The window changed size: the preview is read again at its new size once
  // no resize has come for a moment (a drag on the frame brings many).
  bool previewSizeStale;
  uint32_t previewResizedAt;
  // The sharpen/noise dialog's zoom, kept from one opening to the next.
  int32_t sharpenNoiseZoom;
  // Where a slider's handle was taken, from the handle's pixel (kNoGrab:
  // the press was elsewhere on the slider, whose value jumps there).
  int sliderGrab;
  // The black/white point handle the keys move (1 black, 2 grey, 3 white).
  int barKeyHandle;
  // The control a number is being typed for (the small edit is open), 0
  // when none.
  int typingFor;
};

// Left edge of each tool's tab, in pixels from the tab strip's left: a
// click's offset picks the tool, and the tabs are drawn on these edges.
constexpr int kTabLeft[kToolCount] = {0, 66, 125, 184};

constexpr int kNoGrab = 1 << 20;

EditRun* EditRunOf(UiWindow dialog);

// Reports a failure with a subject string (no hint); returns status.
int EditReport(const EditRun* run, int status, int subjectId);

// Horizontal dialog units in pixels, measured on the preview item's width
// in the template; valid before the dialog is resized.
int EditUnitsToPixels(UiWindow dialog, int units);

void EditMoveItem(UiWindow dialog, int item, int dx, int dy);

// The preview item's inner size, within the largest the budget allows; the
// size the reduced image is read at.
void EditPreviewSizeFromItem(EditRun* run);

// Tool switch: shows the tabs and the current tool's panel, hides the others.
void EditLayoutPanels(EditRun* run);
// OK's label and the sharpen/noise controls follow the OK action.
void EditLabelOk(EditRun* run);
// Every button's, check box's and picture's tooltip (edit_tooltips.cpp).
void EditSetTooltips(EditRun* run);
// Check boxes 16, 85, 86 and button 87 from the parameters.
void EditSyncChecks(EditRun* run);

// Item hits of the buttons and check boxes; true when the dialog closes.
uint8_t EditItemHit(UiWindow dialog, int item);
// OK with its action; true when the dialog closes.
bool EditOkHit(EditRun* run);

// Item 8: the preferences dialog; after OK the dialog shows what changed.
void EditOpenPreferences(EditRun* run);
// Item 87: the sharpen/noise settings over the image read through the host;
// after OK the preview is rendered again. Failures are reported.
int EditOpenSharpenNoise(EditRun* run);

// The dialog's preferences back into the record and the file.
void EditSaveDialogPrefs(EditRun* run);

// Saves the undo copy: every change starts with it.
void EditSaveUndo(EditRun* run);
// Ends a user action: a change becomes a step of the undo history, and
// Undo is usable exactly when there is a step to take back.
void EditEndAction(EditRun* run);
void EditSyncUndo(EditRun* run);
// One step of the history back (or forward), shown as it was: tool, panel,
// check boxes, preview. False when there is none.
bool EditUndoRedo(EditRun* run, bool redo);

// The key proc.
uint8_t EditKey(UiWindow dialog, int item, int key);
// Opens the small edit for the number of a panel control (a slider, its
// readout, the black/white point bar); false for items that take none.
bool EditOpenValueEdit(EditRun* run, int item);
// Item hits of the small edit itself.
void EditValueEditHit(EditRun* run, int notify);

// Rebuild the transforms and redraw the preview and readout.
int EditRebuildAndRedraw(EditRun* run, int which = kRebuildBoth);
