// Layout of the editing dialog: which panel items the current tool shows,
// OK's label by the OK action, and the one-time sizing to a larger window.
#include <algorithm>
#include <cstring>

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

  // Sizes are laid out from the template's: the window may have been
  // resized before, by this proc or by the window manager.
  const int openW = info->clientAtOpen.right - info->clientAtOpen.left;
  const int openH = info->clientAtOpen.bottom - info->clientAtOpen.top;
  const int curW = info->clientNow.right - info->clientNow.left, curH = info->clientNow.bottom - info->clientNow.top;
  UiRect previewNow;
  Ui_Item_Rect_Get(dialog, kItemPreview, &previewNow);
  Ui_Rect_Inset(&previewNow, 1, 1);
  const int previewOpenW = (previewNow.right - previewNow.left) - (curW - openW);
  const int previewOpenH = (previewNow.bottom - previewNow.top) - (curH - openH);
  // A preview larger than the whole reduced image would only show background.
  const TintbayPars* pars = run->pars;
  int newW = target.right - target.left, newH = target.bottom - target.top;
  const int largestW = pars->previewLimitWidth > 0 ? pars->previewLimitWidth : pars->previewWidth;
  const int largestH = pars->previewLimitHeight > 0 ? pars->previewLimitHeight : pars->previewHeight;
  if (largestW > 0 && largestH > 0) {
    // The whole image is all a preview can show: at most the largest
    // preview size, and no more than the filter rectangle when that is smaller.
    int wholeW = largestW, wholeH = largestH;
    if (run->host && run->host->filterWidth > 0 && run->host->filterHeight > 0) {
      wholeW = std::min(wholeW, int(run->host->filterWidth));
      wholeH = std::min(wholeH, int(run->host->filterHeight));
    }
    const int excessW = previewOpenW + (newW - minW) - wholeW;
    const int excessH = previewOpenH + (newH - minH) - wholeH;
    if (excessW > 0) newW = std::max(minW, newW - excessW);
    if (excessH > 0) newH = std::max(minH, newH - excessH);
    target.right = int16_t(target.left + newW);
    target.bottom = int16_t(target.top + newH);
  }
  UiRect bounds;
  if (Ui_Dlg_Bounds_Get(dialog, &bounds) != kOk || std::memcmp(&bounds, &target, sizeof bounds) != 0) {
    status = Ui_Dlg_Bounds_Set(dialog, &target);
    if (status) return status;
  }
  UiRect client;
  Ui_Dlg_ClientRect_Get(dialog, &client);
  const int newClientW = client.right - client.left, newClientH = client.bottom - client.top;
  // The items to the right move with the right edge and keep to the middle
  // of the height; the preview takes up all the growth.
  const int dx = newClientW - curW, dy = newClientH - curH;
  const int shiftDown = (newClientH - openH) / 2 - (curH - openH) / 2;
  if (dx || dy) {
    // What was drawn where the items stood goes; they are all drawn again.
    if (Ui_Draw_Begin(dialog) == kOk) {
      Ui_Draw_EraseRect(dialog, &client);
      Ui_Draw_End(dialog);
    }
    for (int item = kItemFirst; item <= kItemLast; ++item) {
      UiRect r;
      if (Ui_Item_Rect_Get(dialog, item, &r) != kOk) continue;
      if (item == kItemPreview) {
        r.right = int16_t(r.right + dx);
        r.bottom = int16_t(r.bottom + dy);
      } else {
        Ui_Rect_Offset(&r, dx, shiftDown);
      }
      Ui_Item_Rect_Set(dialog, item, &r);
    }
    // The preview is read again at its new size once the window rests.
    run->previewResizedAt = Ui_Tick_Get();
    run->previewSizeStale = true;
  }
  Ui_Dlg_Invalidate(dialog);
  info->clientNow = client;
  Ui_Debug_Log(diag, "...EditImageResizeProc");
  return kOk;
}

void EditPreviewSizeFromItem(EditRun* run) {
  TintbayPars* pars = run->pars;
  // Without a budget's word the prepare step's size is the largest.
  if (pars->previewLimitWidth <= 0 || pars->previewLimitHeight <= 0) {
    pars->previewLimitWidth = pars->previewWidth;
    pars->previewLimitHeight = pars->previewHeight;
  }
  UiRect r;
  if (Ui_Item_Rect_Get(run->dialog, kItemPreview, &r) != kOk) return;
  Ui_Rect_Inset(&r, 1, 1);
  const int w = std::min(r.right - r.left, int(pars->previewLimitWidth));
  const int h = std::min(r.bottom - r.top, int(pars->previewLimitHeight));
  if (w < 1 || h < 1) return;
  pars->previewWidth = w;
  pars->previewHeight = h;
}
