// The editing dialog's tooltips: what each button, check box and picture
// does, and the modifier keys that change it, in the interface language.
#include "filter/editor/edit_items.h"
#include "filter/resources/string_ids.h"

namespace {

// Pairs a dialog item id with the string resource of that item's tooltip.
struct Tip {
  int item;
  int text;
};

// One entry for each item that has its own text. The memory-colour preset buttons are absent
// because they share a single text, which is set separately.
constexpr Tip kTips[] = {
    {kItemOk, kStrTipOk},
    {kItemCancel, kStrTipCancel},
    {kItemHelp, kStrTipHelp},
    {kItemPreviewOn, kStrTipPreviewOn},
    {kItemSampleSize, kStrTipSampleSize},
    {kItemReadout, kStrTipReadout},
    {kItemPreferences, kStrTipPreferences},
    {kItemUndo, kStrTipUndo},
    {kItemKeenAll, kStrTipKeenAll},
    {kItemPreviousAll, kStrTipPreviousAll},
    {kItemCustomAll, kStrTipCustomAll},
    {kItemResetAll, kStrTipResetAll},
    {kItemSaveCustom, kStrTipSaveCustom},
    {kItemKeenMode, kStrTipKeenMode},
    {kItemLinear, kStrTipLinear},
    {kItemTabs, kStrTipTabs},
    {kItemNeutralPicture, kStrTipNeutralPicture},
    {kItemBalancePreferences, kStrTipBalancePreferences},
    {kItemCurveToggle, kStrTipCurveToggle},
    {kItemGrayscale, kStrTipGrayscale},
    {kItemSepia, kStrTipSepia},
    {kItemToneBox, kStrTipToneBox},
    {kItemToolHelp, kStrTipToolHelp},
    {kItemKeenTool, kStrTipKeenTool},
    {kItemPreviousTool, kStrTipPreviousTool},
    {kItemCustomTool, kStrTipCustomTool},
    {kItemResetTool, kStrTipResetTool},
    {kItemScopeToAll, kStrTipScopeToAll},
    {kItemScopeToTool, kStrTipScopeToTool},
    {kItemSharpen, kStrTipSharpen},
    {kItemNoise, kStrTipNoise},
    {kItemSharpenSettings, kStrTipSharpenSettings},
};

}  // namespace

// Sets every tooltip listed in kTips, then gives each of the kMemoryColourCount preset items the
// one shared preset text.
void EditSetTooltips(EditRun* run) {
  for (const Tip& tip : kTips) Ui_Item_Tip_Set(run->state, run->dialog, tip.item, tip.text);
  // Preset n's item is kItemFirstPreset + n, so the preset items must keep consecutive ids.
  for (int n = 0; n < kMemoryColourCount; ++n)
    Ui_Item_Tip_Set(run->state, run->dialog, kItemFirstPreset + n, kStrTipPreset);
}
