// The start step: checks of the host and the image, preferences and
// scripting parameters, the working space, the starting parameters chosen by
// StartWith, then the editing dialog or the unattended path, and finally the
// filtering pass.
#include <cstdio>
#include <cstring>

#include "filter/editor/edit_state.h"
#include "filter/plugin/filter_image.h"
#include "filter/plugin/host_access.h"
#include "filter/plugin/host_space.h"
#include "filter/plugin/module_state.h"
#include "filter/plugin/preview_read.h"
#include "filter/plugin/script_params.h"
#include "filter/plugin/start_steps.h"
#include "filter/resources/string_ids.h"
#include "filter/settings/prefs_load.h"
#include "platform/sys/fill_text.h"
#include "platform/sys/temp_registry.h"

namespace {
// The help text blob, copied to a temporary file for the editing dialog.
constexpr int kHelpTextResourceId = 1000;

void ReportWith(int status, int formatId, const char* arg, const char* detail = nullptr) {
  char format[256], subject[600];
  Ui_ResToCString(gModule.ui, formatId, format, sizeof format);
  FillText(subject, sizeof subject, format, {arg});
  Ui_Report_Error(status, subject, detail);
}

void LogStoredSpace(const WorkingSpace& ws) {
  Ui_Debug_Logf(Diag(), "Previous Pars\ngamma: %f", ws.gamma);
  Ui_Debug_Logf(Diag(), "primaries: %f %f %f %f %f %f", ws.primaries[0], ws.primaries[1], ws.primaries[2],
                ws.primaries[3], ws.primaries[4], ws.primaries[5]);
  Ui_Debug_Logf(Diag(), "xyzWhite: %f %f %f", ws.xyzWhite[0], ws.xyzWhite[1], ws.xyzWhite[2]);
}

// What the host and the image must offer: three colour planes, the strip
// and display services, sampling, an RGB mode and a depth of 8 or 16 bits.
int16_t CheckHostAndImage() {
  FilterRecord* fr = gModule.filterRecord;
  if (fr->planes < 3) {
    char text[256];
    Ui_Alert_Stop(gModule.ui, Ui_ResToCString(gModule.ui, kStrNeedThreeChannels, text, sizeof text));
    return userCanceledErr;
  }
  if (HostCheckCallbacks() != kOk) {
    Ui_Debug_Log(Diag(), "advanceState or displayPixels not available");
    return errPlugInHostInsufficient;
  }
  if (fr->samplingSupport == hostDoesNotSupportSampling) {
    Ui_Debug_Log(Diag(), "hostDoesNotSupportSampling");
    return errPlugInHostInsufficient;
  }
  if (fr->imageMode != plugInModeRGBColor && fr->imageMode != plugInModeRGB48) {
    Ui_Debug_Logf(Diag(), "gFilterRecord->imageMode = %d", fr->imageMode);
    return filterBadMode;
  }
  if (fr->depth == 0) fr->depth = 8;
  if (fr->depth != 8 && fr->depth != 16) {
    Ui_Debug_Logf(Diag(), "gFilterRecord->depth = %d", int(fr->depth));
    return filterBadParameters;
  }
  return noErr;
}

// A fresh working record in the working space, with the dialog preferences
// copied into the edit state.
int16_t PrepareWorkingPars(TintbayPars* pars, const PrefsRecord& prefs) {
  WorkingSpace ws;
  int status = WorkingSpaceFromHost(gModule.filterRecord, &ws);
  if (status) {
    char subject[256], hint[256];
    Ui_Report_Error(status, Ui_ResToCString(gModule.ui, kStrCheckingSpace, subject, sizeof subject),
                    Ui_ResToCString(gModule.ui, kStrSpaceHint, hint, sizeof hint));
    Ui_Debug_Log(Diag(), "Bad working space");
    return filterBadParameters;
  }
  pars->channelDepth = gModule.filterRecord->depth == 16 ? 2 : 1;
  // Failures are reported by the initialisation itself.
  return EditStateInit(pars, prefs, ws) ? int16_t(filterBadParameters) : int16_t(noErr);
}

// The interactive run: the help text goes to a temporary file for the
// dialog's lifetime. True when the dialog ended with OK.
bool RunDialog(TintbayPars* pars, int16_t* err) {
  ParametersBlock* params = gModule.params;
  char folder[256], file[256];
  std::snprintf(folder, sizeof folder, "%s", params->tempFolder);
  int status = Ui_Path_SetToTempFile(gModule.ui, folder, file, sizeof file);
  if (status) {
    ReportWith(status, kStrCreatingFile, folder);
    Ui_Debug_Logf(Diag(), "Ui_Path_SetToTempFile error %d, %s", status, folder);
    *err = filterBadParameters;
    return false;
  }
  std::snprintf(params->tempFolder, sizeof params->tempFolder, "%s", file);
  // Removed also when the process is ended by SIGTERM or SIGHUP meanwhile.
  SysTempKeep(file);
  status = Ui_ResToFile(gModule.ui, SysFourCC("LUsf"), kHelpTextResourceId, file);
  if (status) {
    std::remove(file);
    SysTempRelease(file);
    ReportWith(status, kStrCreatingFile, file);
    Ui_Debug_Logf(Diag(), "Ui_ResToFile error %d, %s", status, file);
    *err = filterBadParameters;
    return false;
  }
  if (HostDocumentTitle(pars->imageTitle, sizeof pars->imageTitle) != kOk)
    Ui_ResToCString(gModule.ui, kStrProductName, pars->imageTitle, sizeof pars->imageTitle);
  int16_t hostResult = noErr;
  const bool ok = RunEditDialog(pars, file, &hostResult) == 1;
  if (hostResult != noErr) *err = hostResult;
  // The pass builds its own transform: the preview's blocks go first, so
  // the two never count against the budget together.
  FreeTintbayParsStuff(pars);
  std::remove(file);
  SysTempRelease(file);
  gModule.data->showDialog = 0;
  return ok;
}

// The run without a dialog. True when the outcome is to be applied.
bool RunUnattended(TintbayPars* pars) {
  pars->okAction = 0;
  if (pars->startWith != 0) {
    Ui_Debug_Log(Diag(), "Build CC from fixed parameters (previous, custom, or null)...");
    return true;
  }
  Ui_Debug_Log(Diag(), "Find KeenColor edit pars...");
  int status = ReadReducedImage(pars, false);
  if (!status) {
    pars->imageLoaded = 1;
    status = EditStateRecompute(pars, *gModule.prefs, kGroupAll);
  }
  if (status) {
    if (status != kErrCancel) ReportWith(status, kStrReadingImage, " ");
    return false;
  }
  return true;
}

}  // namespace

void DoStart() {
  Ui_Debug_Log(Diag(), "DoStart...");
  int16_t err = CheckHandles();
  if (err) {
    SetResult(err);
    return;
  }
  err = CheckHostAndImage();
  if (err) {
    SetResult(err);
    return;
  }
  PrefsRecord* prefs = gModule.prefs;
  TintbayPars* pars = &gModule.data->pars;
  int status = PrefsLoadForRun(gModule.ui, gModule.prefsPath, prefs);
  if (status) {
    ReportWith(status, kStrReadingPrefs, gModule.prefsPath);
    Ui_Debug_Logf(Diag(), "Error reading file %s", gModule.prefsPath);
    SetResult(filterBadParameters);
    return;
  }
  status = ReadScriptParameters();
  if (status) {
    char subject[256];
    Ui_Report_Error(status, Ui_ResToCString(gModule.ui, kStrReadingScript, subject, sizeof subject), nullptr);
  }
  FreeTintbayParsStuff(pars);
  err = PrepareWorkingPars(pars, *prefs);
  if (err) {
    FreeTintbayParsStuff(pars);
    SetResult(err);
    return;
  }

  switch (pars->startWith) {
    case 1:
    case 3: {
      pars->keenColorMode = 0;
      const EditPars& stored = pars->startWith == 1 ? prefs->previousPars : prefs->customPars;
      if (pars->startWith == 1) LogStoredSpace(stored.refRGB);
      status = EditStateLoadStored(pars, stored, kGroupAll);
      if (status == kErrCancel) {
        err = userCanceledErr;
      } else if (status) {
        err = StatusHostResult(Ui_Report_Error(status, nullptr, nullptr));
      }
      break;
    }
    case 2: pars->keenColorMode = 0; break;
    default: pars->keenColorMode = 1; break;
  }

  bool accepted = false;
  if (!err) {
    if (gModule.data->showDialog) {
      accepted = RunDialog(pars, &err);
    } else {
      accepted = RunUnattended(pars);
      if (accepted) {
        prefs->okAction = pars->okAction;
        prefs->previousPars = pars->editPars;
      }
    }
  }

  Ui_Debug_Log(Diag(), "Update preferences...");
  status = PrefsWriteFile(gModule.ui, gModule.prefsPath, prefs);
  if (status) ReportWith(status, kStrUpdatingPrefs, gModule.prefsPath);
  Ui_Debug_Log(Diag(), "... preferences done");

  if (!err) {
    if (!accepted || pars->okAction != 0) {
      err = userCanceledErr;
    } else {
      Ui_Debug_Log(Diag(), "filter image...");
      status = FilterImage(pars);
      // The pass has set the host result from its own failure.
      err = status ? *gModule.result : int16_t(noErr);
      if (status && !err) err = StatusHostResult(status);
      Ui_Debug_Log(Diag(), "... filter image");
    }
  }
  FreeTintbayParsStuff(pars);
  SetResult(err);
  Ui_Debug_Log(Diag(), "...DoStart");
}
