// Layout of the editing dialog: which panel items the current tool shows,
// OK's label by the OK action, and the one-time sizing to a larger window.
#include <algorithm>

#include "filter/editor/edit_items.h"
#include "filter/editor/preview.h"
#include "filter/resources/string_ids.h"

namespace {

constexpr int kPreviewTemplateUnits = 317;  // width of item 4 in the template

struct Range {
  int first, last;
};

void ShowRange(UiWindow dialog, Range r, bool show) {
  for (int item = r.first; item <= r.last; ++item) show ? Ui_Item_Show(dialog, item) : Ui_Item_Hide(dialog, item);
}

int DiagOf(UiWindow dialog) {
  UiDlgInfo* info = nullptr;
  return Ui_Dlg_Info_Get(dialog, &info) == kOk && info->state && info->state->diagnostics ? 1 : 0;
}

}  // namespace

int EditUnitsToPixels(UiWindow dialog, int units) {
  UiRect r;
  if (Ui_Item_Rect_Get(dialog, kItemPreview, &r) != kOk) return units;
  return units * (r.right - r.left) / kPreviewTemplateUnits;
}

void EditLayoutPanels(EditRun* run) {
  UiWindow dialog = run->dialog;
  const TintbayPars* pars = run->pars;
  const int tool = pars->currentTool;
  Ui_Item_Show(dialog, kItemTabs);
  Ui_Item_Show(dialog, kItemPanelFrame);
  // Everything of the other panels is hidden first, then this tool's items shown.
  for (Range r : {Range{kItemBalanceFirst, kItemBalanceLast}, Range{kItemPointsFirst, kItemPointsLast},
                  Range{kItemToneFirst, kItemToneLast}, Range{kItemHueFirst, kItemHueLast}})
    ShowRange(dialog, r, false);
  bool perToolButtons = true;
  switch (tool) {
    case kToolBalance: {
      const bool sliders = pars->showNeutralMenu && pars->balanceMode == 2;
      if (sliders) {
        ShowRange(dialog, {kItemBalanceSlidersFirst, kItemBalanceSlidersLast}, true);
        perToolButtons = false;
      } else {
        ShowRange(dialog, {kItemBalanceCastFirst, kItemBalanceCastLast}, true);
      }
      Ui_Item_Show(dialog, kItemBalancePreferences);
      if (pars->showNeutralMenu) Ui_Item_Show(dialog, kItemBalancePopup);
      break;
    }
    case kToolPoints: ShowRange(dialog, {kItemPointsFirst, kItemPointsLast}, true); break;
    case kToolTone:
      ShowRange(dialog, {kItemToneControlsFirst, kItemToneControlsLast}, true);
      if (pars->showCurve) Ui_Item_Show(dialog, kItemCurveToggle);
      break;
    default: ShowRange(dialog, {kItemHueFirst, kItemHueLast}, true); break;
  }
  for (int item = kItemKeenTool; item <= kItemResetTool; ++item) {
    if (perToolButtons || item == kItemResetTool)
      Ui_Item_Show(dialog, item);
    else
      Ui_Item_Hide(dialog, item);
  }
  Ui_Item_Show(dialog, kItemToolHelp);
}

void EditLabelOk(EditRun* run) {
  static const int kLabels[4] = {kStrOkEditImage, kStrOkEditProfile, kStrOkCreateProfile, kStrOkCreateColorConfig};
  const int action = run->pars->okAction >= 0 && run->pars->okAction <= 3 ? run->pars->okAction : 0;
  char label[256];
  Ui_Item_Text_Set(run->dialog, kItemOk, Ui_ResToCString(run->state, kLabels[action], label, sizeof label));
  // Profiles and configuration files carry no sharpening or noise reduction.
  for (int item : {int(kItemSharpen), int(kItemNoise), int(kItemSharpenSettings)})
    action == 0 ? Ui_Item_Show(run->dialog, item) : Ui_Item_Hide(run->dialog, item);
}

int EditImageResizeProc(UiWindow dialog, const UiRect* requested) {
  const int diag = DiagOf(dialog);
  Ui_Debug_Log(diag, "EditImageResizeProc...");
  if (!dialog) {
    Ui_Debug_Log(diag, "EditImageResizeProc: theDialog is NULL");
    return kErrParam;
  }
  UiDlgInfo* info = nullptr;
  int status = Ui_Dlg_Info_Get(dialog, &info);
  if (status) {
    Ui_Debug_Logf(diag, "EditImageResizeProc: Ui_Dlg_Info_Get returned %d", status);
    return status;
  }
  auto* run = static_cast<EditRun*>(info->clientData);
  if (!run || !run->pars) {
    Ui_Debug_Log(diag, "EditImageResizeProc: ep is NULL");
    return kErrParam;
  }
  const UiRect minBounds = info->boundsAtOpen;
  if (Ui_Rect_IsEmpty(&minBounds) || !requested) {
    Ui_Debug_Logf(diag, "EditImageResizeProc: minBoundsRect: %d,%d %d,%d", minBounds.left, minBounds.top,
                  minBounds.right, minBounds.bottom);
    return kErrParam;
  }
  const int minW = minBounds.right - minBounds.left, minH = minBounds.bottom - minBounds.top;
  UiRect area, target = *requested;
  if (Ui_Screen_WorkArea(&area) == kOk) {
    Ui_Rect_Inset(&area, 3, 3);
    if (!Ui_Rect_Intersect(&target, &area, &target)) target = area;
  }
  target.right = int16_t(std::max(target.right - target.left, minW) + target.left);
  target.bottom = int16_t(std::max(target.bottom - target.top, minH) + target.top);

  UiRect previewAtOpen;
  Ui_Item_Rect_Get(dialog, kItemPreview, &previewAtOpen);
  Ui_Rect_Inset(&previewAtOpen, 1, 1);
  // A preview larger than the whole reduced image would only show background.
  const TintbayPars* pars = run->pars;
  int newW = target.right - target.left, newH = target.bottom - target.top;
  const int curW = info->clientNow.right - info->clientNow.left, curH = info->clientNow.bottom - info->clientNow.top;
  if (pars->previewWidth > 0 && pars->previewHeight > 0) {
    // The whole image is all a preview can show: at most the preview size,
    // and no more than the filter rectangle when that is smaller.
    int wholeW = pars->previewWidth, wholeH = pars->previewHeight;
    if (run->host && run->host->filterWidth > 0 && run->host->filterHeight > 0) {
      wholeW = std::min(wholeW, int(run->host->filterWidth));
      wholeH = std::min(wholeH, int(run->host->filterHeight));
    }
    const int excessW = (previewAtOpen.right - previewAtOpen.left) + (newW - minW) - wholeW;
    const int excessH = (previewAtOpen.bottom - previewAtOpen.top) + (newH - minH) - wholeH;
    if (excessW > 0) newW = std::max(minW, newW - excessW);
    if (excessH > 0) newH = std::max(minH, newH - excessH);
    target.right = int16_t(target.left + newW);
    target.bottom = int16_t(target.top + newH);
  }
  status = Ui_Dlg_Bounds_Set(dialog, &target);
  if (status) return status;
  UiRect client;
  Ui_Dlg_ClientRect_Get(dialog, &client);
  const int dx = (client.right - client.left) - curW, dy = (client.bottom - client.top) - curH;
  if (dx || dy) {
    for (int item = 1; item <= kItemLast; ++item) {
      UiRect r;
      if (Ui_Item_Rect_Get(dialog, item, &r) != kOk) continue;
      if (item == kItemPreview) {
        r.right = int16_t(r.right + dx);
        r.bottom = int16_t(r.bottom + dy);
      } else {
        Ui_Rect_Offset(&r, dx, dy / 2);
      }
      Ui_Item_Rect_Set(dialog, item, &r);
    }
  }
  Ui_Dlg_Invalidate(dialog);
  info->clientNow = client;
  Ui_Debug_Log(diag, "...EditImageResizeProc");
  return kOk;
}
