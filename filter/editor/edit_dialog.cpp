// The editing dialog's run: initialisation, the idle proc that reads Escape,
// the activate proc that opens the startup guide, the cursor and track procs,
// and the drawing of the dialog's own user items (tabs, help buttons, panel
// frame).
#include "filter/editor/edit_dialog.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "filter/editor/edit_history.h"
#include "filter/editor/edit_state.h"
#include "filter/editor/help_window.h"
#include "filter/editor/panel_common.h"
#include "filter/editor/panel_hue.h"
#include "filter/editor/preview.h"
#include "filter/editor/samples_readout.h"
#include "filter/editor/tool_panels.h"
#include "filter/resources/dialog_1000_items.h"
#include "filter/resources/string_ids.h"

namespace {

constexpr int kPreviewShiftUnits = 61;  // the Preview box moves when the readout is hidden

const UiColor kBackground{49344, 49344, 49344};
const UiColor kFrameColour{0x6000, 0x6000, 0x6000};
const UiColor kInk{0x1800, 0x1800, 0x1800};
const UiColor kTabOther{0xA800, 0xA800, 0xA800};
const UiColor kHelpFace{0x3000, 0x5800, 0xA000};
const UiColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};

bool BeginItem(UiWindow dialog, int item, UiRect* r) {
  return Ui_Item_Rect_Get(dialog, item < 0 ? -item : item, r) == kOk && Ui_Draw_Begin(dialog) == kOk;
}

void DrawTabs(UiWindow dialog, int item) {
  EditRun* run = EditRunOf(dialog);
  UiRect r;
  if (!run || !BeginItem(dialog, item, &r)) return;
  Ui_Draw_EraseRect(dialog, &r);
  const int names[kToolCount] = {kStrToolTabBalance, kStrToolTabPoints, kStrToolTabTone, kStrToolTabHue};
  for (int t = 0; t < kToolCount; ++t) {
    UiRect tab = r;
    tab.left = int16_t(r.left + kTabLeft[t]);
    tab.right = int16_t(t + 1 < kToolCount ? r.left + kTabLeft[t + 1] - 1 : r.right);
    const bool selected = t == run->pars->currentTool;
    tab.top = int16_t(r.top + (selected ? 0 : 3));
    Ui_Draw_FillRect(dialog, &tab, selected ? &kPanelFace : &kTabOther);
    Ui_Draw_FrameRect(dialog, &tab, &kFrameColour);
    if (selected) {
      // The selected tab opens into the panel below it.
      UiRect seam{int16_t(tab.bottom - 1), int16_t(tab.left + 1), tab.bottom, int16_t(tab.right - 1)};
      Ui_Draw_FillRect(dialog, &seam, &kPanelFace);
    }
    char name[256];
    Ui_Draw_TextLineInRect(dialog, Ui_ResToCString(run->state, names[t], name, sizeof name), &tab, &kInk, kUiAlignCenter, 1);
  }
  Ui_Draw_End(dialog);
}

void DrawHelpButton(UiWindow dialog, int item) {
  UiRect r;
  if (!BeginItem(dialog, item, &r)) return;
  Ui_Draw_EraseRect(dialog, &r);
  UiRect disc = r;
  const int side = std::min(r.right - r.left, r.bottom - r.top);
  disc.right = int16_t(disc.left + side);
  disc.bottom = int16_t(disc.top + side);
  Ui_Draw_FillOval(dialog, &disc, item < 0 ? &kInk : &kHelpFace);
  Ui_Draw_TextLineInRect(dialog, "?", &disc, &kWhite, kUiAlignCenter, 1);
  Ui_Draw_End(dialog);
}

void DrawPanelFrame(UiWindow dialog, int item) {
  UiRect r;
  if (!BeginItem(dialog, item, &r)) return;
  Ui_Draw_FillRect(dialog, &r, &kPanelFace);
  Ui_Draw_FrameRect(dialog, &r, &kFrameColour);
  Ui_Draw_End(dialog);
  // The tool's help button, the sample-size button, the readout and the
  // panel's controls sit on the panel: drawn again over its background.
  DrawHelpButton(dialog, kItemToolHelp);
  EditRun* run = EditRunOf(dialog);
  if (run && run->pars->showPixelValues) {
    SampleSizeDraw(dialog, kItemSampleSize);
    ReadoutDraw(dialog, kItemReadout);
  }
  PanelsRedrawOverFrame(dialog);
}

// How long the window must rest before the preview is read at its new size.
constexpr uint32_t kResizeRestMs = 120;

bool EditIdle(UiWindow dialog) {
  EditRun* run = EditRunOf(dialog);
  if (!run) return false;
  if (run->previewSizeStale && Ui_Tick_Get() - run->previewResizedAt >= kResizeRestMs) {
    run->previewSizeStale = false;
    PreviewFollowSize(run);
    if (PreviewHostEnded(run)) return true;
  }
  const bool escape = Ui_Key_EscapeDown();
  const bool pressed = escape && !run->escapeWasDown;
  run->escapeWasDown = escape;
  if (!pressed || !Ui_Win_IsActive(dialog)) return false;
  UiDlgInfo* info = nullptr;
  if (Ui_Dlg_Info_Get(dialog, &info) != kOk) return false;
  info->itemHit = kItemCancel;
  EditItemHit(dialog, kItemCancel);
  return true;
}

int EditActivate(UiWindow dialog) {
  EditRun* run = EditRunOf(dialog);
  if (run && run->host->prefs && run->host->prefs->showStartWizard)
    Help_Show(run->state, run->host->helpFile, kHelpStartupGuide, run->host->prefs);
  return 0;
}

uint8_t EditCursor(UiWindow dialog) {
  EditRun* run = EditRunOf(dialog);
  UiDlgInfo* info = nullptr;
  if (!run || Ui_Dlg_Info_Get(dialog, &info) != kOk) return 0;
  const int cursor = PreviewCursorAt(run, info->mouseH, info->mouseV);
  if (cursor != run->state->cursorId) Ui_Cursor_Set(run->state, cursor);
  HuePanelPointer(run);
  if (run->pars->showPixelValues) ReadoutFollowPointer(run, info->mouseH, info->mouseV);
  return 1;
}

uint8_t EditTrack(UiWindow dialog, int item, int phase) {
  EditRun* run = EditRunOf(dialog);
  if (!run) return 0;
  UiDlgInfo* info = nullptr;
  TypedValue typed{};
  // A double click on a readout (or on a handle of the black/white point
  // bar) opens the small edit for its number.
  if (phase == 0 && Ui_Dlg_Info_Get(dialog, &info) == kOk && info->clickCount == 2 &&
      PanelsTypedValue(run, item, &typed) && (typed.target != item || item == kItemPointsBar) &&
      EditOpenValueEdit(run, item))
    return 2;
  const uint8_t result = item == kItemPreview ? PreviewTrack(run, phase) : PanelsTrack(run, item, phase);
  // A finished drag or click is one step of the history (buttons drawn by
  // the dialog go on to the item-hit proc, which ends theirs).
  if (phase == 2) EditEndAction(run);
  return result;
}

int EditInit(UiWindow dialog) {
  EditRun* run = EditRunOf(dialog);
  if (!run) return kErrSystem;
  run->dialog = dialog;
  run->dragSample = -1;
  TintbayPars* pars = run->pars;
  Ui_Draw_BgColor_Set(dialog, &kBackground);
  Ui_Dlg_SetIdleProc(dialog, EditIdle);
  Ui_Dlg_SetItemHitProc(dialog, EditItemHit);
  Ui_Dlg_SetCursorProc(dialog, EditCursor);
  Ui_Dlg_SetActivateProc(dialog, EditActivate);
  Ui_Dlg_SetResizeProc(dialog, EditImageResizeProc);
  Ui_Dlg_SetTrackProc(dialog, EditTrack);
  Ui_Dlg_SetKeyProc(dialog, EditKey);
  char text[256];
  Ui_Dlg_Title_Set(dialog, Ui_ResToCString(run->state, kStrProductName, text, sizeof text));
  Ui_Item_Hide(dialog, kItemUnused89);
  // The other unused items draw nothing, but as windows they would take the
  // clicks meant for the preview once a resize moves them over it.
  Ui_Item_Hide(dialog, kItemUnused88);
  Ui_Item_Hide(dialog, kItemUnused90);
  Ui_Item_SetDefault(dialog, kItemOk);

  Ui_Dlg_SetDrawProc(dialog, kItemHelp, DrawHelpButton);
  Ui_Dlg_SetDrawProc(dialog, kItemToolHelp, DrawHelpButton);
  Ui_Dlg_SetDrawProc(dialog, kItemPreview, PreviewDraw);
  Ui_Dlg_SetDrawProc(dialog, kItemSampleSize, SampleSizeDraw);
  Ui_Dlg_SetDrawProc(dialog, kItemReadout, ReadoutDraw);
  Ui_Dlg_SetDrawProc(dialog, kItemTabs, DrawTabs);
  Ui_Dlg_SetDrawProc(dialog, kItemPanelFrame, DrawPanelFrame);

  Ui_Item_Check_Set(dialog, kItemKeenMode, pars->keenColorMode ? 1 : 0);
  Ui_Item_Check_Set(dialog, kItemPreviewOn, pars->previewOn ? 1 : 0);
  for (int item : {kItemLinear, kItemToneBox, kItemSharpen, kItemNoise}) Ui_Item_Check_Set(dialog, item, 0);
  for (int item : {kItemPreviewOn, kItemKeenMode, kItemLinear, kItemToneBox, kItemSharpen, kItemNoise})
    Ui_Item_NoTheme(dialog, item);
  Ui_Popup_Fill(dialog, kItemBalancePopup, kStrBalanceModeFirst, kStrBalanceModeLast);
  Ui_Popup_Set(dialog, kItemBalancePopup, pars->balanceMode);

  Ui_Item_Disable(dialog, kItemUndo);
  for (int n = 0; n < kMemoryColourCount; ++n) {
    const MemoryColour& preset = pars->memoryColours[n];
    Ui_Item_Disable(dialog, kItemFirstPreset + n);
    Ui_Item_Text_Set(dialog, kItemFirstPreset + n, preset.enabled && preset.tag[0] ? preset.tag : "_");
  }
  Ui_Item_Hide(dialog, kItemLinear);
  for (int item = kItemTabs; item <= kItemHueLast; ++item) Ui_Item_Hide(dialog, item);
  Ui_Item_Hide(dialog, kItemScopeToAll);
  run->previewOnShift = EditUnitsToPixels(dialog, kPreviewShiftUnits);
  if (!pars->showPixelValues) {
    EditMoveItem(dialog, kItemPreviewOn, run->previewOnShift, 0);
    Ui_Item_Hide(dialog, kItemSampleSize);
    Ui_Item_Hide(dialog, kItemReadout);
  }
  PanelsInit(run);
  EditLayoutPanels(run);
  EditLabelOk(run);
  EditSetTooltips(run);
  // The window as it last closed; without one, the large window fills the work area.
  UiRect area = pars->savedWindow;
  const bool saved = !(area.top == -1 && area.left == -1 && area.bottom == -1 && area.right == -1);
  if (saved || pars->largeWindow) {
    if (!saved) Ui_Screen_WorkArea(&area);
    const int status = EditImageResizeProc(dialog, &area);
    if (status) EditReport(run, status, kStrResizingDialog);
  }
  // The first read is at the size the window opened with.
  run->previewSizeStale = false;
  EditPreviewSizeFromItem(run);

  const int status = PreviewLoad(run);
  if (status) return status;  // the host gave up
  if (pars->previewValid) {
    if (pars->startWith == 0) EditStateRecompute(pars, *run->host->prefs, kGroupAll);
    if (pars->channelDepth == 2) Ui_Item_Show(dialog, kItemLinear);
    EditSyncChecks(run);
    // A transform that cannot be built is reported; the dialog stays usable.
    EditStateRebuild(pars);
  }
  PanelsSync(run);
  PanelsEnter(run);
  EditStateSaveUndo(pars);
  EditHistoryStart(pars);
  Ui_Cursor_Set(run->state, 0);
  return kOk;
}

struct Measure {
  EditRun run;  // first: the resize proc reads the dialog's client data as the run
  bool largeWindow;
  UiRect minRect, maxRect;
  bool measured;
};

int PreviewArea(UiWindow dialog, UiRect* r) {
  if (Ui_Item_Rect_Get(dialog, kItemPreview, r) != kOk) return kErrSystem;
  Ui_Rect_Inset(r, 1, 1);
  return kOk;
}

int MeasureInit(UiWindow dialog) {
  UiDlgInfo* info = nullptr;
  if (Ui_Dlg_Info_Get(dialog, &info) != kOk || !info->clientData) return kErrCancel;
  Ui_Debug_Log(info->state->diagnostics, "GetMinMaxPrevInitProc...");
  auto* m = static_cast<Measure*>(info->clientData);
  m->run.dialog = dialog;
  if (PreviewArea(dialog, &m->minRect) == kOk) {
    m->maxRect = m->minRect;
    m->measured = true;
    UiRect area;
    if (m->largeWindow && Ui_Screen_WorkArea(&area) == kOk && EditImageResizeProc(dialog, &area) == kOk)
      PreviewArea(dialog, &m->maxRect);
  }
  Ui_Debug_Log(info->state->diagnostics, "... GetMinMaxPrevInitProc");
  return kErrCancel;  // never shown
}

}  // namespace

int EditDialogMeasurePreview(UiState* state, bool largeWindow, UiRect* minRect, UiRect* maxRect) {
  if (!state || !minRect || !maxRect) return kErrParam;
  // No preview yet: a zero preview size leaves the resize unlimited.
  auto pars = std::make_unique<TintbayPars>();
  auto m = std::make_unique<Measure>();
  m->run.state = state;
  m->run.pars = pars.get();
  m->largeWindow = largeWindow;
  int item = 0;
  Ui_Dlg_RunModal(state, kEditDialogId, nullptr, MeasureInit, &m->run, &item);
  if (!m->measured || Ui_Rect_IsEmpty(&m->minRect)) return kErrSystem;
  *minRect = m->minRect;
  *maxRect = m->maxRect;
  return kOk;
}

void EditMoveItem(UiWindow dialog, int item, int dx, int dy) {
  UiRect r;
  if (Ui_Item_Rect_Get(dialog, item, &r) != kOk) return;
  Ui_Rect_Offset(&r, dx, dy);
  Ui_Item_Rect_Set(dialog, item, &r);
}

EditRun* EditRunOf(UiWindow dialog) {
  UiDlgInfo* info = nullptr;
  if (Ui_Dlg_Info_Get(dialog, &info) != kOk || !info->clientData) return nullptr;
  return static_cast<EditRun*>(info->clientData);
}

int EditReport(const EditRun* run, int status, int subjectId) {
  char subject[256];
  return Ui_Report_Error(status, Ui_ResToCString(run->state, subjectId, subject, sizeof subject), nullptr);
}

void EditSyncChecks(EditRun* run) {
  const EditPars& ep = run->pars->editPars;
  Ui_Item_Check_Set(run->dialog, kItemLinear, ep.linear ? 1 : 0);
  Ui_Item_Check_Set(run->dialog, kItemSharpen, ep.sharpenNoise.sharpenOn ? 1 : 0);
  Ui_Item_Check_Set(run->dialog, kItemNoise, ep.sharpenNoise.noiseOn ? 1 : 0);
  if (ep.sharpenNoise.sharpenOn || ep.sharpenNoise.noiseOn)
    Ui_Item_Enable(run->dialog, kItemSharpenSettings);
  else
    Ui_Item_Disable(run->dialog, kItemSharpenSettings);
}

int EditDialogRun(UiState* state, TintbayPars* pars, const EditDialogHost* host, int* item) {
  if (!state || !pars || !host || !item || !host->pixels || !host->prefs) return kErrParam;
  EditRun run{};
  run.state = state;
  run.pars = pars;
  run.host = host;
  run.escapeWasDown = Ui_Key_EscapeDown();
  Ui_Debug_Log(state->diagnostics, "EditImage...");
  const int status = Ui_Dlg_RunModal(state, kEditDialogId, nullptr, EditInit, &run, item);
  Ui_Cursor_Set(state, 0);
  Ui_Debug_Logf(state->diagnostics, "...EditImage (item %d, status %d)", *item, status);
  return status;
}
