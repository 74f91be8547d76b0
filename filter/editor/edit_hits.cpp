// The editing dialog's buttons and check boxes: undo, the all-tool and
// per-tool buttons (KeenColor, previous, custom, reset), the KeenColor and
// linear boxes, the tool tabs, the comparison scope, sharpen and noise, help.
#include "filter/editor/edit_history.h"
#include "filter/editor/edit_state.h"
#include "filter/editor/panel_common.h"
#include "filter/editor/help_window.h"
#include "filter/editor/panel_hue.h"
#include "filter/editor/preview.h"
#include "filter/editor/samples_readout.h"
#include "filter/editor/settings_dialogs.h"
#include "filter/editor/tool_panels.h"
#include "filter/resources/string_ids.h"

namespace {

// All-tool buttons return the colour-balance tool to neutral clicks.
void BalanceToNeutral(EditRun* run) {
  // Balance mode 2 with the neutral menu on shows sliders instead of the cast items and per-tool
  // buttons, so the panel is laid out again only when the balance tool is on screen; the popup is
  // set to match the record.
  run->pars->balanceMode = 1;
  Ui_Popup_Set(run->dialog, kItemBalancePopup, 1);
  if (run->pars->currentTool == kToolBalance) EditLayoutPanels(run);
}

// KeenColor for one tool widens to the tools after it, so they follow.
uint32_t KeenToolMask(const TintbayPars* pars) {
  static const uint32_t kWidened[kToolCount] = {0xFFFE, 0xFFFC, 0xFFE0, 0xFC00};
  // Outside KeenColor mode only the current tool's own group is taken; in it the fixed per-tool
  // mask is indexed by currentTool, which must lie in 0..kToolCount-1.
  return pars->keenColorMode ? kWidened[pars->currentTool] : EditOwnMask(pars->currentTool);
}

// The tools after the current one, re-analysed in KeenColor mode.
uint32_t LaterToolsMask(int tool) {
  static const uint32_t kLater[kToolCount] = {0xFFFC, 0xFFE0, 0xFC00, 0};
  // The last tool's entry is 0, which LoadSet reads as nothing after it to re-analyse.
  return kLater[tool];
}

void KeenColor(EditRun* run, bool allTools) {
  TintbayPars* pars = run->pars;
  // Without a valid preview the button does nothing, and no undo copy is taken.
  if (!pars->previewValid) return;
  EditSaveUndo(run);
  const uint32_t mask = allTools ? kGroupAll : KeenToolMask(pars);
  Ui_Cursor_Set(run->state, 1);
  // The analysis runs only when the reset succeeded; a failed reset is reported and the recompute
  // is skipped, with the busy cursor shown over both.
  int status = EditStateReset(pars, mask);
  if (status)
    EditReport(run, status, kStrComputingAuto);
  else
    EditStateRecompute(pars, *run->host->prefs, mask);
  Ui_Cursor_Set(run->state, 0);
  // Only the all-tool button touches balance mode; the per-tool one leaves it as the user set it.
  if (allTools) BalanceToNeutral(run);
  EditSyncChecks(run);
  PanelsSync(run);
  EditRebuildAndRedraw(run);
}

// Previous (source 0), custom (1) or reset (2) parameters for all tools or
// the current one. spaceConfirmed: the user already accepted the set's
// working space, so it is not asked twice.
void LoadSet(EditRun* run, int source, bool allTools, bool spaceConfirmed = false) {
  TintbayPars* pars = run->pars;
  if (!pars->previewValid) return;
  EditSaveUndo(run);
  const uint32_t mask = allTools ? kGroupAll : EditOwnMask(pars->currentTool);
  int status = kOk;
  // Source 2 resets; sources 0 and 1 load the previous or custom set from the preferences, limited
  // to the tools in mask.
  if (source == 2) {
    status = EditStateReset(pars, mask);
    if (status) EditReport(run, status, kStrInitialising);
  } else {
    const PrefsRecord& prefs = *run->host->prefs;
    status = EditStateLoadStored(pars, source == 0 ? prefs.previousPars : prefs.customPars, mask, spaceConfirmed);
    if (status) {
      // Declined or failed: nothing of the set stays.
      if (status != kErrCancel) Ui_Report_Error(status, nullptr, nullptr);
      // Puts back the undo copy saved above, so this must stay after EditSaveUndo; a cancel is
      // restored but not reported.
      EditStateRestoreUndo(pars);
    }
  }
  // An all-tool load switches KeenColor mode off and unticks its box; a per-tool load re-analyses
  // the tools after the current one, unless their mask is 0 (the last tool).
  if (pars->keenColorMode) {
    if (allTools) {
      pars->keenColorMode = 0;
      Ui_Item_Check_Set(run->dialog, kItemKeenMode, 0);
    } else if (LaterToolsMask(pars->currentTool)) {
      EditStateRecompute(pars, *run->host->prefs, LaterToolsMask(pars->currentTool));
    }
  }
  // A reset for all tools leaves balance mode alone; previous and custom sets return it to neutral
  // clicks.
  if (allTools && source != 2) BalanceToNeutral(run);
  EditSyncChecks(run);
  PanelsSync(run);
  EditRebuildAndRedraw(run);
}

void ToggleKeenMode(EditRun* run) {
  TintbayPars* pars = run->pars;
  // Turning the mode off changes no parameters, so only turning it on with a valid preview saves
  // undo and re-analyses every tool.
  pars->keenColorMode = !pars->keenColorMode;
  Ui_Item_Check_Set(run->dialog, kItemKeenMode, pars->keenColorMode);
  if (pars->keenColorMode && pars->previewValid) {
    Ui_Cursor_Set(run->state, 1);
    EditSaveUndo(run);
    EditStateRecompute(pars, *run->host->prefs, kGroupAll);
    PanelsSync(run);
    EditRebuildAndRedraw(run);
    Ui_Cursor_Set(run->state, 0);
  }
  Ui_Item_Invalidate(run->dialog, kItemPanelFrame);
}

void ToggleLinear(EditRun* run) {
  TintbayPars* pars = run->pars;
  // Images of fewer than 2 bytes a sample, or without a valid preview, ignore the box.
  if (pars->channelDepth < 2 || !pars->previewValid) return;
  EditSaveUndo(run);
  pars->editPars.linear = !pars->editPars.linear;
  Ui_Item_Check_Set(run->dialog, kItemLinear, pars->editPars.linear);
  if (pars->keenColorMode) {
    // The re-analysis uses the same fixed mask that KeenColor mode widens the first tool to.
    EditStateRecompute(pars, *run->host->prefs, 0xFFFE);
    PanelsSync(run);
  }
  EditRebuildAndRedraw(run);
}

void SelectTool(EditRun* run) {
  UiDlgInfo* info = nullptr;
  UiRect r;
  if (Ui_Dlg_Info_Get(run->dialog, &info) != kOk || Ui_Item_Rect_Get(run->dialog, kItemTabs, &r) != kOk) return;
  const int offset = info->mouseH - r.left;
  int tool = 0;
  while (tool + 1 < kToolCount && offset >= kTabLeft[tool + 1]) ++tool;
  TintbayPars* pars = run->pars;
  if (tool == pars->currentTool) return;
  pars->currentTool = tool;
  // Hue analysis left pending is done on entering the hue tab.
  if (tool == kToolHue && pars->pendingHue && pars->previewValid)
    EditStateRecompute(pars, *run->host->prefs, kGroupHueAll);
  // The comparison that covers all edits does not depend on the tool.
  const int which = (pars->beforeIsOriginal ? 0 : kRebuildBefore) | (pars->afterIsAll ? 0 : kRebuildAfter);
  if (which && pars->previewValid) EditStateRebuild(pars, which);
  EditLayoutPanels(run);
  PanelsEnter(run);
  Ui_Dlg_Invalidate(run->dialog);
}

void SetScope(EditRun* run, bool allEdits) {
  TintbayPars* pars = run->pars;
  // Both sides of the comparison always change together; the button for the scope now in force is
  // hidden and the other shown.
  pars->beforeIsOriginal = pars->afterIsAll = allEdits;
  Ui_Item_Hide(run->dialog, allEdits ? kItemScopeToAll : kItemScopeToTool);
  Ui_Item_Show(run->dialog, allEdits ? kItemScopeToTool : kItemScopeToAll);
  if (pars->previewValid) EditRebuildAndRedraw(run);
}

void ToggleSharpenNoise(EditRun* run, int item) {
  EditPars& ep = run->pars->editPars;
  // Any item other than kItemSharpen toggles noise reduction.
  uint8_t& flag = item == kItemSharpen ? ep.sharpenNoise.sharpenOn : ep.sharpenNoise.noiseOn;
  flag = !flag;
  Ui_Cursor_Set(run->state, 1);
  EditSyncChecks(run);
  PreviewRedraw(run);
  Ui_Cursor_Set(run->state, 0);
}

// Alt-click on Custom: the chosen file becomes the custom set of the
// preferences, and is applied once its working space is accepted.
void ChooseAndLoadCustom(EditRun* run) {
  PrefsRecord& prefs = *run->host->prefs;
  CustomSettingsSlot slot{&prefs.customPars, prefs.customName, prefs.customPath};
  // Only a chosen file is loaded, for all tools, with its working space already accepted by the
  // chooser.
  if (CustomSettings_ChooseForEditing(run->state, &slot, &run->pars->editPars.refRGB) == kOk)
    LoadSet(run, 1, true, true);
}

// Proposed next to the last custom settings, else in the preferences folder.
void SaveCustom(EditRun* run) {
  const PrefsRecord& prefs = *run->host->prefs;
  char folder[kUiPathSize] = {0};
  // Takes the folder of the last custom settings path when there is one, else the preferences
  // folder.
  if (prefs.customPath[0])
    Ui_Path_FolderPart(prefs.customPath, folder);
  else
    Ui_Path_SetToPrefFolder(run->state, folder, sizeof folder);
  CustomSettings_SaveFromChooser(run->state, &run->pars->editPars, run->pars->imageTitle, folder);
}

}  // namespace

void EditSaveUndo(EditRun* run) { EditStateSaveUndo(run->pars); }

void EditSyncUndo(EditRun* run) {
  // Undo is enabled exactly when the history has a step to take back.
  EditHistoryCanUndo(run->pars) ? Ui_Item_Enable(run->dialog, kItemUndo) : Ui_Item_Disable(run->dialog, kItemUndo);
}

void EditEndAction(EditRun* run) {
  // Undo's state is refreshed only when this action added a step.
  if (EditHistoryCommit(run->pars)) EditSyncUndo(run);
}

bool EditUndoRedo(EditRun* run, bool redo) {
  TintbayPars* pars = run->pars;
  // Kept to see whether the history step moved to another tool, which needs a new layout and panel
  // entry.
  const int toolBefore = pars->currentTool;
  if (!(redo ? EditHistoryRedo(pars) : EditHistoryUndo(pars))) return false;
  if (pars->currentTool != toolBefore) {
    // The open curve belongs to the old panel, so it is closed before the layout changes.
    PanelCloseCurve(run);
    EditLayoutPanels(run);
    Ui_Item_Invalidate(run->dialog, kItemTabs);
  }
  EditSyncChecks(run);
  Ui_Popup_Set(run->dialog, kItemBalancePopup, pars->balanceMode);
  PanelsSync(run);
  if (pars->currentTool != toolBefore) {
    PanelsEnter(run);
    Ui_Dlg_Invalidate(run->dialog);
  }
  EditRebuildAndRedraw(run);
  // Redo or undo moved the position in the history, so Undo's enabled state is set again.
  EditSyncUndo(run);
  return true;
}

int EditRebuildAndRedraw(EditRun* run, int which) {
  // Without a valid preview nothing is rebuilt and kOk is returned, but the preview and readout
  // are still redrawn.
  const int status = run->pars->previewValid ? EditStateRebuild(run->pars, which) : kOk;
  PreviewRedraw(run);
  ReadoutRedraw(run);
  return status;
}

uint8_t EditItemHit(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  if (!run) return 0;
  UiDlgInfo* info = nullptr;
  if (Ui_Dlg_Info_Get(dialog, &info) != kOk) return 0;
  switch (item) {
    case kItemOk:
      // When OK does not close the dialog, the hit goes on to the preset update and the end of
      // action like any other.
      if (EditOkHit(run)) return 1;
      break;
    case kItemCancel:
      // Cancel saves the dialog preferences and returns at once, so no history step is committed.
      EditSaveDialogPrefs(run);
      info->itemHit = kItemCancel;
      info->done = true;
      return 1;
    case kItemHelp: Help_Show(run->state, run->host->helpFile, kHelpOverview, run->host->prefs); break;
    case kItemToolHelp:
      Help_Show(run->state, run->host->helpFile, kHelpFirstTool + run->pars->currentTool, run->host->prefs);
      break;
    case kItemPreviewOn:
      run->pars->previewOn = !run->pars->previewOn;
      Ui_Item_Check_Set(dialog, kItemPreviewOn, run->pars->previewOn);
      PreviewRedraw(run);
      break;
    case kItemSampleSize: SampleSizeStep(run); break;
    case kItemReadout: ReadoutStepMode(run); break;
    case kItemUndo: EditUndoRedo(run, false); break;
    case kItemKeenAll: KeenColor(run, true); break;
    case kItemKeenTool: KeenColor(run, false); break;
    case kItemPreviousAll: LoadSet(run, 0, true); break;
    case kItemPreviousTool: LoadSet(run, 0, false); break;
    case kItemCustomAll:
      // Alt first asks which file the custom set comes from.
      info->alt ? ChooseAndLoadCustom(run) : LoadSet(run, 1, true);
      break;
    case kItemSaveCustom: SaveCustom(run); break;
    case kItemPreferences: EditOpenPreferences(run); break;
    case kItemSharpenSettings: EditOpenSharpenNoise(run); break;
    case kItemCustomTool: LoadSet(run, 1, false); break;
    case kItemResetAll: LoadSet(run, 2, true); break;
    case kItemResetTool: LoadSet(run, 2, false); break;
    case kItemKeenMode: ToggleKeenMode(run); break;
    case kItemLinear: ToggleLinear(run); break;
    case kItemTabs: SelectTool(run); break;
    case kItemScopeToAll: SetScope(run, true); break;
    case kItemScopeToTool: SetScope(run, false); break;
    case kItemSharpen:
    case kItemNoise: ToggleSharpenNoise(run, item); break;
    // The small edit's hits report focus, not a user change, so they return before the preset
    // update and EditEndAction.
    case kItemValueEdit: EditValueEditHit(run, 0); return 1;
    // Everything else belongs to the tool panels.
    default: PanelsItemHit(run, item); break;
  }
  // Preset buttons follow the hue tool's presets after every hit.
  HuePanelUpdatePresets(run);
  // Every hit that reaches here ends one user action, so a click that changed the record becomes
  // one undo step.
  EditEndAction(run);
  return 1;
}
