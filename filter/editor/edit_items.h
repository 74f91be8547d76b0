// Item ids of the editing dialog and the run record its procs share.
#pragma once

#include "filter/editor/edit_dialog.h"
#include "filter/editor/edit_state.h"

enum EditItem : int {
  kItemOk = 1,
  kItemCancel = 2,
  kItemHelp = 3,
  kItemPreview = 4,
  kItemPreviewOn = 5,
  kItemSampleSize = 6,
  kItemReadout = 7,
  kItemPreferences = 8,
  kItemUndo = 9,
  kItemKeenAll = 10,
  kItemPreviousAll = 11,
  kItemCustomAll = 12,
  kItemResetAll = 13,
  kItemSaveCustom = 14,
  kItemKeenMode = 15,
  kItemLinear = 16,
  kItemTabs = 17,
  kItemBalanceFirst = 18,
  kItemBalanceLast = 35,
  kItemBalancePopup = 35,
  kItemPointsFirst = 36,
  kItemPointsLast = 38,
  kItemToneFirst = 39,
  kItemToneLast = 56,
  kItemCurveToggle = 55,
  kItemCurvePanel = 56,
  kItemHueFirst = 57,
  kItemHueLast = 76,
  kItemFirstPreset = 66,  // six preset buttons of the hue tool
  kItemToolHelp = 77,
  kItemKeenTool = 78,
  kItemPreviousTool = 79,
  kItemCustomTool = 80,
  kItemResetTool = 81,
  kItemScopeToAll = 82,
  kItemScopeToTool = 83,
  kItemPanelFrame = 84,
  kItemSharpen = 85,
  kItemNoise = 86,
  kItemSharpenSettings = 87,
  kItemUnused89 = 89,
  kItemLast = 89,
};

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
};

// Left edge of each tool's tab, in pixels from the tab strip's left: a
// click's offset picks the tool, and the tabs are drawn on these edges.
constexpr int kTabLeft[kToolCount] = {0, 66, 125, 184};

EditRun* EditRunOf(UiWindow dialog);

// Reports a failure with a subject string (no hint); returns status.
int EditReport(const EditRun* run, int status, int subjectId);

// Horizontal dialog units in pixels, measured on the preview item's width
// in the template; valid before the dialog is resized.
int EditUnitsToPixels(UiWindow dialog, int units);

void EditMoveItem(UiWindow dialog, int item, int dx, int dy);

// Tool switch: shows the tabs and the current tool's panel, hides the others.
void EditLayoutPanels(EditRun* run);
// OK's label and the sharpen/noise controls follow the OK action.
void EditLabelOk(EditRun* run);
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

// Saves the undo copy and enables Undo: every change starts with it.
void EditSaveUndo(EditRun* run);

// Rebuild the transforms and redraw the preview and readout.
int EditRebuildAndRedraw(EditRun* run, int which = kRebuildBoth);
