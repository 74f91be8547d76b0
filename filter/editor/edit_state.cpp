// Edit state operations: what the start step and the editing dialog do to
// the working parameters and the transforms built from them.
#include "filter/editor/edit_state.h"

#include <cstring>

#include "filter/base/guarded_alloc.h"
#include "filter/editor/settings_dialogs.h"
#include "filter/keencolor/keencolor.h"
#include "filter/resources/string_ids.h"

namespace {

// Each tool's up-to mask is its ahead mask ORed with its own mask, and each ahead mask after the
// first equals the previous tool's up-to mask. For tool 1, 0x0003 | 0x001C = 0x001F, and its ahead
// mask 0x0003 is tool 0's up-to mask.
constexpr uint32_t kUpTo[kToolCount] = {0x0003, 0x001F, 0x03FF, 0xFFFF};
constexpr uint32_t kAhead[kToolCount] = {0x0001, 0x0003, 0x001F, 0x03FF};
constexpr uint32_t kOwn[kToolCount] = {0x0002, 0x001C, 0x03E0, 0xFC00};

// A tool number outside the tables reads index 0 instead of running past them, so a tool of -1
// gets tool 0's masks.
int ToolIndex(int tool) { return tool >= 0 && tool < kToolCount ? tool : 0; }

// Gives 1 when a report state exists and has diagnostics on; it serves as the enable flag for the
// debug log calls.
int DiagFlag() {
  const UiState* state = Ui_Report_State();
  return state && state->diagnostics ? 1 : 0;
}

// Reports status with the string resource as its subject, or with no subject when there is no
// report state. It hands back what Ui_Report_Error returns, and callers pass that on as their own
// result.
int ReportSubject(int status, int subjectId) {
  char subject[256];
  UiState* state = Ui_Report_State();
  return Ui_Report_Error(status, state ? Ui_ResToCString(state, subjectId, subject, sizeof subject) : nullptr, nullptr);
}

}  // namespace

uint32_t EditUpToMask(int tool) { return kUpTo[ToolIndex(tool)]; }
uint32_t EditAheadMask(int tool) { return kAhead[ToolIndex(tool)]; }
uint32_t EditOwnMask(int tool) { return kOwn[ToolIndex(tool)]; }

void EditStateTakePrefs(TintbayPars* pars, const PrefsRecord& prefs) {
  EditStateFromPrefs(pars, prefs, kPrefsCopyAtStart);
}

int EditStateInit(TintbayPars* pars, const PrefsRecord& prefs, const WorkingSpace& ws) {
  EditStateTakePrefs(pars, prefs);
  // The preview starts empty; the prepare step's sizes stay.
  pars->previewValid = pars->zoomedIn = pars->panning = pars->imageLoaded = 0;
  pars->zoomCentreH = pars->zoomCentreV = 0;
  pars->filterWidth = pars->filterHeight = pars->viewWidth = pars->viewHeight = 0;
  pars->reducedWidth = pars->reducedHeight = pars->shownWidth = pars->shownHeight = 0;
  pars->showSampleMask = 0;
  pars->readoutPointer = 1;
  for (auto& sample : pars->samples) sample[0] = sample[1] = -1;
  pars->showClipBlack = pars->showClipWhite = pars->curvePanelOpen = 0;
  pars->previewOn = 1;
  pars->beforeIsOriginal = pars->afterIsAll = 1;
  pars->currentTool = kToolBalance;
  pars->balanceMode = 1;
  pars->selectedHue = 0;
  pars->presetsEnabled = pars->pendingHue = 0;

  // A failure here is reported together with a hint and returns before any group is reset.
  int status = EditParsInit(&pars->editPars, &ws);
  if (status) {
    char subject[256], hint[256];
    UiState* state = Ui_Report_State();
    Ui_Report_Error(status, state ? Ui_ResToCString(state, kStrCheckingSpace, subject, sizeof subject) : nullptr,
                    state ? Ui_ResToCString(state, kStrSpaceHint, hint, sizeof hint) : nullptr);
    return status;
  }
  status = EditStateReset(pars, kGroupAll);
  if (status) {
    Ui_Debug_Logf(DiagFlag(), "ResetPars error %d", status);
    return ReportSubject(status, kStrInitialising);
  }
  // The sharpen/noise block is not part of kPrefsCopyAtStart. It is copied after every group is
  // reset, so the preference's values are the ones the run starts with.
  EditStateFromPrefs(pars, prefs, kPrefsCopySharpenNoise);
  // The undo snapshot is taken last, from the fully prepared parameters. Its sliders are 0.5,
  // matching what the balance reset set, so the first undo returns to the starting state.
  pars->undoPars = pars->editPars;
  pars->undoExtras = UndoExtras{pars->currentTool, pars->balanceMode, {0.5f, 0.5f, 0.5f}};
  EditHistoryStart(pars);
  return kOk;
}

int EditStateReset(TintbayPars* pars, uint32_t mask) {
  EditPars& ep = pars->editPars;
  // A ResetPars failure returns before any slider or hue field is touched.
  int status = ResetPars(&ep, mask);
  if (status) return status;
  if (mask & kGroupBalance) {
    pars->sliders[0] = pars->sliders[1] = pars->sliders[2] = 0.5f;
    status = SetNeutralFromColor(pars->neutralColour, &ep.refRGB, ep.balanceTarget);
    // The tables are marked stale even when deriving the target fails, so tables built from the
    // old target are not reused.
    ep.balanceTablesValid = 0;
    if (status) return status;
  }
  if (mask & kGroupHueAll) {
    pars->selectedHue = 0;
    pars->presetsEnabled = 0;
    pars->pendingHue = 0;
  }
  return kOk;
}

// Only one level: each save overwrites the previous snapshot, and restoring can be repeated with
// the same result.
void EditStateSaveUndo(TintbayPars* pars) {
  pars->undoPars = pars->editPars;
  pars->undoExtras.currentTool = pars->currentTool;
  pars->undoExtras.balanceMode = pars->balanceMode;
  std::memcpy(pars->undoExtras.sliders, pars->sliders, sizeof pars->sliders);
}

void EditStateRestoreUndo(TintbayPars* pars) {
  pars->editPars = pars->undoPars;
  pars->currentTool = pars->undoExtras.currentTool;
  pars->balanceMode = pars->undoExtras.balanceMode;
  std::memcpy(pars->sliders, pars->undoExtras.sliders, sizeof pars->sliders);
}

int EditStateBuildTransform(TintbayPars* pars, uint32_t mask, int inDepth, int outDepth, CCHandle** out) {
  *out = nullptr;
  // The caller's pointer was cleared first, so a failure leaves it null. A partly built handle is
  // freed here rather than handed out.
  CCHandle* handle = nullptr;
  int status = CCBuildFromEdit(&pars->editPars, mask, pars->gridLevelDialog, inDepth, &handle);
  if (!status) status = CCHandleSetDepth(handle, kCCSideIn, inDepth);
  if (!status) status = CCHandleSetDepth(handle, kCCSideOut, outDepth);
  if (status) {
    CCHandleFree(handle);
    return status;
  }
  *out = handle;
  return kOk;
}

// Example: with currentTool 1, afterIsAll 0 and beforeIsOriginal 0, the after side uses mask
// 0x001F and the before side 0x0003, so they differ by tool 1's own groups, 0x001C. With
// beforeIsOriginal 1 the before mask is 0 and that slot stays null.
int EditStateRebuild(TintbayPars* pars, int which) {
  const int depth = pars->channelDepth == 2 ? 2 : 1;
  // One transform at a time, its predecessor freed first: the dialog never
  // holds more than its two (the memory budget counts on that). A side that
  // fails stays empty until the next change rebuilds it.
  const struct {
    int bit;
    uint32_t mask;
    CCHandle** slot;
  } sides[] = {{kRebuildAfter, pars->afterIsAll ? uint32_t(kGroupAll) : EditUpToMask(pars->currentTool), &pars->afterCC},
               {kRebuildBefore, pars->beforeIsOriginal ? 0u : EditAheadMask(pars->currentTool), &pars->beforeCC}};
  for (const auto& side : sides) {
    if (!(which & side.bit)) continue;
    CCHandleFree(*side.slot);
    *side.slot = nullptr;
    // No edits is the image itself: shown as it is, no transform needed.
    if (side.mask == 0) continue;
    const int status = EditStateBuildTransform(pars, side.mask, depth, 1, side.slot);
    // The after side is handled first, so when it fails, a kRebuildBoth call returns without
    // touching the before transform.
    if (status) return ReportSubject(status, kStrCreatingTransform);
  }
  return kOk;
}

int EditStateRecompute(TintbayPars* pars, const PrefsRecord& prefs, uint32_t mask) {
  // The analysis needs the interleaved 8-bit reduced copy; without it, nothing is analysed and
  // kErrParam is returned.
  if (!pars->image2 || pars->reducedWidth <= 0 || pars->reducedHeight <= 0) return kErrParam;
  auto* base = static_cast<uint8_t*>(pars->image2);
  const int32_t rowBytes = pars->reducedWidth * 3;
  KeenColorInput in{};
  in.image.width = pars->reducedWidth;
  in.image.height = pars->reducedHeight;
  in.image.depth = 8;
  // Each plane starts at its channel's byte and steps 3 bytes per pixel. For a width of 400,
  // rowBytes is 1200, and the green sample of pixel x in row y sits at base + 1200·y + 3x + 1.
  for (int c = 0; c < 3; ++c) in.image.plane[c] = ToolImagePlane{base + c, 3, rowBytes};
  in.keenColorSet = uint32_t(prefs.keenColorSet);
  in.preferredSaturation = pars->preferredSaturation;
  in.level = pars->gridLevel;
  for (int c = 0; c < 3; ++c) in.neutralColour[c] = pars->neutralColour[c];
  // The hue step runs only when KeenColorHueStepDue agrees, given whether the hue tool is the
  // current one.
  in.runHueStep = KeenColorHueStepDue(&pars->editPars, pars->currentTool == kToolHue) ? 1 : 0;
  KeenColorOutcome outcome{};
  const int status = KeenColorRun(&in, &pars->editPars, mask, &outcome);
  if (status) {
    ReportSubject(status, kStrComputingAuto);
    // The failure is already reported, so kErrCancel keeps callers from reporting it again.
    // pendingHue keeps its old value.
    return kErrCancel;
  }
  pars->pendingHue = outcome.huePending;
  return kOk;
}

int EditStateLoadStored(TintbayPars* pars, const EditPars& stored, uint32_t mask, bool spaceConfirmed) {
  EditPars& ep = pars->editPars;
  // When the stored set comes from another working space and that space is not yet confirmed, the
  // user is asked. With no report state or a declined answer, this returns kErrCancel and nothing
  // is changed.
  if (!spaceConfirmed && !RefRgbMatch(&stored.refRGB, &ep.refRGB)) {
    UiState* state = Ui_Report_State();
    if (!state || CustomSettings_ConfirmWorkingSpace(state, &stored.refRGB, &ep.refRGB) != kOk) return kErrCancel;
  }
  // The selected groups are reset first, so any field that is not copied below keeps its reset
  // value.
  int status = EditStateReset(pars, mask);
  if (status) return status;
  // Linear settings are taken only for 16-bit images (channelDepth 2); for 8-bit images the group
  // keeps its reset value.
  if ((mask & kGroupLinear) && pars->channelDepth == 2) ep.linear = stored.linear;
  if (mask & kGroupBalance) {
    // The stored target overwrites the one EditStateReset derived from the neutral colour, and the
    // tables are marked stale to match.
    std::memcpy(ep.balanceTarget, stored.balanceTarget, sizeof ep.balanceTarget);
    std::memcpy(ep.balBin, stored.balBin, sizeof ep.balBin);
    ep.balanceTablesValid = 0;
  }
  // Pairs each single-float group bit with its member, so one loop copies every selected scalar.
  const struct {
    uint32_t bit;
    float EditPars::*field;
  } scalars[] = {{kGroupBlack, &EditPars::blackPoint},   {kGroupGray, &EditPars::grayPoint},
                 {kGroupWhite, &EditPars::whitePoint},   {kGroupBrightness, &EditPars::brightness},
                 {kGroupShadow, &EditPars::shadow},      {kGroupHighlight, &EditPars::highlight},
                 {kGroupContrast, &EditPars::contrast},  {kGroupSaturation, &EditPars::saturation}};
  for (const auto& s : scalars)
    if (mask & s.bit) ep.*(s.field) = stored.*(s.field);
  if (mask & kGroupHueAll) {
    std::memcpy(ep.hue, stored.hue, sizeof ep.hue);
    std::memcpy(ep.toneRGB, stored.toneRGB, sizeof ep.toneRGB);
  }
  // Sharpen/noise is taken only when the mask is exactly kGroupAll, not for any other selection.
  if (mask == kGroupAll) ep.sharpenNoise = stored.sharpenNoise;
  // Derived tables follow the copied fields; the working space stays ours.
  return EditParsUpdateDerived(&ep);
}

void EditStateFreeStuff(TintbayPars* pars, const void* hostInput) {
  const int diag = DiagFlag();
  Ui_Debug_Log(diag, "FreeTintbayParsStuff...");
  // The transforms are circuit handles: their circuits go with them.
  CCHandleFree(pars->beforeCC);
  CCHandleFree(pars->afterCC);
  pars->beforeCC = pars->afterCC = nullptr;
  Ui_Debug_Log(diag, "  Freed BeforeCC and AfterCC");
  Ui_Debug_Log(diag, "  Canzoom");
  // The analysis copy may be the host's own buffer, so it is freed only when it is a separate
  // block. The pointer is cleared either way.
  if (pars->image2 && pars->image2 != hostInput) {
    Ui_Debug_Log(diag, "  need to free image2");
    GuardedFree(pars->image2);
    Ui_Debug_Log(diag, "  freed image2");
  }
  pars->image2 = nullptr;
  if (pars->previewImage) {
    pars->previewImage = GuardedFree(pars->previewImage);
    Ui_Debug_Log(diag, "  freed previewImage");
  }
  pars->sampleMaskBits = GuardedFree(pars->sampleMaskBits);
  // Clearing these flags makes the preview count as empty until it is built again.
  pars->previewValid = pars->zoomedIn = pars->panning = 0;
  Ui_Debug_Log(diag, "... FreeTintbayParsStuff done");
  if (pars->memColorSwatch) {
    pars->memColorSwatch = GuardedFree(pars->memColorSwatch);
    Ui_Debug_Log(diag, "  freed memColorSwatch");
  }
}
