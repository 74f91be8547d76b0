// Edit state operations used by the start step (and later the dialog).
#include "filter/plugin/edit_state.h"

#include <cstring>

#include "filter/plugin/module_state.h"
#include "filter/resources/string_ids.h"

namespace {

// Logs the title with gamma and the six primaries; the caller logs the white point.
void LogSpace(const char* title, const WorkingSpace& ws) {
  Ui_Debug_Logf(Diag(), "%s\ngamma: %f", title, ws.gamma);
  Ui_Debug_Logf(Diag(), "primaries: %f %f %f %f %f %f", ws.primaries[0], ws.primaries[1], ws.primaries[2],
                ws.primaries[3], ws.primaries[4], ws.primaries[5]);
}
}  // namespace

// Host monitor values are 16.16 fixed point, so a gamma of 144179 becomes about 2.2. A zero gamma
// means the host gave none, and the default reference space is used.
int WorkingSpaceFromHost(const FilterRecord* record, WorkingSpace* ws) {
  const PlugInMonitor& m = record->monitor;
  if (m.gamma != 0) {
    Ui_Debug_Log(Diag(), "Host provides monitor information...");
    const float f = 1.0f / 65536.0f;
    ws->gamma = float(m.gamma) * f;
    const Fixed xy[6] = {m.redX, m.redY, m.greenX, m.greenY, m.blueX, m.blueY};
    for (int i = 0; i < 6; ++i) ws->primaries[i] = float(xy[i]) * f;
    // The host gives the white as xy only. Y is set to 1 before conversion to XYZ, and a failed
    // conversion returns before rounding and validation.
    const float whiteXyY[3] = {float(m.whiteX) * f, float(m.whiteY) * f, 1.0f};
    const int status = CmXyYToXyz(whiteXyY, ws->xyzWhite);
    if (status) return status;
  } else {
    Ui_Debug_Log(Diag(), "Using default reference space...");
    WorkingSpaceDefault(ws);
  }
  // Rounding applies to host and default primaries alike.
  for (float& p : ws->primaries) p = RoundPrimary(p);
  LogSpace("Working Space", *ws);
  // A zero sum would divide by zero, so xy is then logged as 0.
  const float sum = ws->xyzWhite[0] + ws->xyzWhite[1] + ws->xyzWhite[2];
  Ui_Debug_Logf(Diag(), "xyzWhite: %f %f %f (xy: %f %f)", ws->xyzWhite[0], ws->xyzWhite[1], ws->xyzWhite[2],
                sum != 0 ? ws->xyzWhite[0] / sum : 0.0f, sum != 0 ? ws->xyzWhite[1] / sum : 0.0f);
  return WorkingSpaceValidate(ws);
}

// Resets the masked groups through ResetPars, then the state derived from them. balanceTablesValid
// is cleared before a neutral-colour failure returns, so the tables are rebuilt either way.
int EditStateReset(TintbayPars* pars, const PrefsRecord& prefs, uint32_t mask) {
  EditPars& ep = pars->editPars;
  int status = ResetPars(&ep, mask);
  if (status) return status;
  if (mask & kGroupBalance) {
    pars->sliders[0] = pars->sliders[1] = pars->sliders[2] = 0.5f;
    status = SetNeutralFromColor(prefs.neutralColour, &ep.refRGB, ep.balanceTarget);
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

// Asks only when the stored refRGB differs from the current one, and a decline returns kErrCancel
// with nothing changed. The masked groups are then reset before the stored values are copied over
// them.
int EditStateLoadStored(TintbayPars* pars, const PrefsRecord& prefs, const EditPars& stored, uint32_t mask) {
  EditPars& ep = pars->editPars;
  if (!RefRgbMatch(&stored.refRGB, &ep.refRGB)) {
    char message[256], ok[256];
    Ui_ResToCString(gModule.ui, kStrWorkingSpaceChanged, message);
    Ui_ResToCString(gModule.ui, kStrUseAnyway, ok);
    if (Ui_Alert_Confirm(gModule.ui, message, true, ok) != 1) return kErrCancel;
  }
  int status = EditStateReset(pars, prefs, mask);
  if (status) return status;
  // The linear flag is taken only when channelDepth is 2.
  if ((mask & kGroupLinear) && pars->channelDepth == 2) ep.linear = stored.linear;
  if (mask & kGroupBalance) {
    std::memcpy(ep.balanceTarget, stored.balanceTarget, sizeof ep.balanceTarget);
    std::memcpy(ep.balBin, stored.balBin, sizeof ep.balBin);
    ep.balanceTablesValid = 0;
  }
  // Maps each scalar group bit to its EditPars member, so one loop copies every selected scalar.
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
  // Sharpen and noise settings are copied only when every group is selected.
  if (mask == kGroupAll) CopySharpenNoise(ep, stored);
  // Derived tables follow the copied fields; the working space stays ours.
  return EditParsUpdateDerived(&ep);
}
