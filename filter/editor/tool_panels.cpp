// Routes the editing dialog's events to the panel that owns the item.
#include "filter/editor/tool_panels.h"

#include "filter/editor/panel_common.h"

namespace {

// Indexed by tool number, so the order must match kToolBalance to kToolHue (0 to 3). currentTool
// and OwnerOf's results index it directly.
const PanelOps* const kPanels[kToolCount] = {&kBalancePanel, &kPointsPanel, &kTonePanel, &kHuePanel};

// The tool whose panel holds the item, or -1.
int OwnerOf(int item) {
  // Ranges are tried in tool order. An item in none of the four ranges, such as one of the
  // dialog's own items, gives -1, which every router below treats as "not a panel's".
  if (item >= kItemBalanceFirst && item <= kItemBalanceLast) return kToolBalance;
  if (item >= kItemPointsFirst && item <= kItemPointsLast) return kToolPoints;
  if (item >= kItemToneFirst && item <= kItemToneLast) return kToolTone;
  if (item >= kItemHueFirst && item <= kItemHueLast) return kToolHue;
  return -1;
}

}  // namespace

// Every panel's init runs, not only the current tool's. A null entry in a PanelOps record means
// that panel ignores the event.
void PanelsInit(EditRun* run) {
  for (const PanelOps* p : kPanels)
    if (p->init) p->init(run);
}

void PanelsEnter(EditRun* run) {
  // A tool is always entered with the curve panel closed, tool 2 included.
  PanelCloseCurve(run);
  // currentTool indexes kPanels unchecked, so it must already be 0 to 3.
  const PanelOps* p = kPanels[run->pars->currentTool];
  if (p->enter) p->enter(run);
}

void PanelsSync(EditRun* run) {
  for (const PanelOps* p : kPanels)
    if (p->sync) p->sync(run);
}

uint8_t PanelsTrack(EditRun* run, int item, int phase) {
  const int tool = OwnerOf(item);
  // Tracking goes to the item's owner whatever tool is current.
  if (tool < 0 || !kPanels[tool]->track) return 0;
  return kPanels[tool]->track(run, item, phase);
}

bool PanelsItemHit(EditRun* run, int item) {
  const int tool = OwnerOf(item);
  if (tool < 0 || !kPanels[tool]->itemHit) return false;
  return kPanels[tool]->itemHit(run, item);
}

void PanelsPreviewClick(EditRun* run, int imageV, int imageH) {
  const PanelOps* p = kPanels[run->pars->currentTool];
  if (p->previewClick) p->previewClick(run, imageV, imageH);
}

uint8_t PanelsKey(EditRun* run, int item, int key) {
  const int tool = OwnerOf(item);
  // Unlike tracking and hits, keys reach a panel only when it is the current tool's, so a hidden
  // panel's item returns 0.
  if (tool < 0 || tool != run->pars->currentTool || !kPanels[tool]->key) return 0;
  return kPanels[tool]->key(run, item, key);
}

bool PanelsTypedValue(EditRun* run, int item, TypedValue* out) {
  const int tool = OwnerOf(item);
  if (tool < 0 || tool != run->pars->currentTool || !kPanels[tool]->typedValue) return false;
  return kPanels[tool]->typedValue(run, item, out);
}

void PanelsTakeTyped(EditRun* run, int target, int value) {
  const int tool = OwnerOf(target);
  // Routed by the target control's range with no current-tool check, so a target taken from
  // TypedValue reaches its own panel.
  if (tool >= 0 && kPanels[tool]->takeTyped) kPanels[tool]->takeTyped(run, target, value);
}
