// The selectors other than start: about, parameters, prepare (the memory
// budget and the preview measure), continue and finish.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "filter/base/guarded_alloc.h"
#include "filter/editor/edit_state.h"
#include "filter/plugin/budget.h"
#include "filter/plugin/module_state.h"
#include "filter/plugin/preview_read.h"
#include "filter/plugin/script_params.h"
#include "filter/resources/string_ids.h"
#include "filter/settings/prefs_load.h"
#include "platform/sys/fill_text.h"

namespace {

// Picture resource shown in the about box, passed through UiAboutInfo.
constexpr int kPictureAbout = 1000;
// Left, top, right and bottom, as the prepare step logs them: a preview 384 wide and 512 high,
// used when the preview area cannot be measured.
constexpr UiRect kFallbackPreview{0, 0, 384, 512};

// Preference folder, else the current folder, else nothing; then the file name.
void BuildPrefsPath(char* path, size_t size) {
  // When neither folder can be had, the path is emptied and the file name alone is appended.
  if (Ui_Path_SetToPrefFolder(gModule.ui, path, size) != kOk &&
      Ui_Path_SetToCurrentFolder(path, size) != kOk)
    path[0] = 0;
  char name[256];
  Ui_ResToCString(gModule.ui, kStrPrefsFileName, name, sizeof name);
  // The sum must stay below size to leave room for the terminator; when it does not fit, the path
  // keeps only the folder.
  if (std::strlen(path) + std::strlen(name) < size) std::strcat(path, name);
}

// The resource format gets the path filled in; subject is larger than format so that a long path
// still fits.
void ReportWithPath(int status, int formatId, const char* path) {
  char format[256], subject[600];
  Ui_ResToCString(gModule.ui, formatId, format, sizeof format);
  FillText(subject, sizeof subject, format, {path});
  Ui_Report_Error(status, subject, nullptr);
}

Handle NewHandle(size_t size) {
  return gModule.filterRecord->handleProcs->newProc(int32_t(size));
}

// Fills the parameters block: the preferences path, a temporary folder and the preferences loaded
// for this run. A load failure is reported with the path and gives filterBadParameters.
int16_t InitParameters() {
  FilterRecord* fr = gModule.filterRecord;
  // A depth of 0 is taken as 8 bits, as the start step also does.
  if (fr->depth == 0) fr->depth = 8;
  ParametersBlock* params = gModule.params;
  params->magic = kParamsMagic;
  BuildPrefsPath(params->prefsPath, sizeof params->prefsPath);
  if (Ui_Path_SetToTempFolder(params->tempFolder, sizeof params->tempFolder) != kOk) {
    // Without a temporary folder, the folder holding the preferences file is used instead; the
    // last byte is then forced to 0 so the folder is always terminated.
    Ui_Path_FolderPart(params->prefsPath, params->tempFolder);
    params->tempFolder[sizeof params->tempFolder - 1] = 0;
  }
  // Defaults go in first, so the load works on a fully set record.
  PrefsSetDefaults(&params->prefs);
  const int status = PrefsLoadForRun(gModule.ui, params->prefsPath, &params->prefs);
  if (status != kOk) {
    ReportWithPath(status, kStrReadingPrefs, params->prefsPath);
    Ui_Debug_Logf(Diag(), "InitParameters: Ui_Prefs_ReadAll error %d, %s", status, params->prefsPath);
    return filterBadParameters;
  }
  return noErr;
}

}  // namespace

// Ensures both host handles exist, locks them, loads the preferences and resets the data block.
// Any failure skips the later steps, and the first error becomes the host result.
void DoParameters() {
  Ui_Debug_Log(Diag(), "DoParameters...");
  FilterRecord* fr = gModule.filterRecord;
  int16_t err = noErr;
  // Without handle procedures no block can be allocated at all.
  if (!fr->handleProcs) {
    err = errPlugInHostInsufficient;
  } else {
    if (!fr->parameters) {
      fr->parameters = NewHandle(sizeof(ParametersBlock));
      if (!fr->parameters) err = memFullErr;
    }
    // The data block's handle is kept as an integer in the host's data slot; 0 means none yet, and
    // a failed allocation stores 0 again.
    if (!err && *gModule.dataHandle == 0) {
      Handle h = NewHandle(sizeof(DataBlock));
      if (!h) err = memFullErr;
      *gModule.dataHandle = reinterpret_cast<intptr_t>(h);
    }
  }
  // Locking happens only while gModule.params is still unset.
  if (!err && !gModule.params) err = LockHandles();
  if (!err) err = InitParameters();
  if (!err) {
    DataBlock* data = gModule.data;
    // Fresh handles hold whatever the host's memory held; every field is set.
    std::memset(data, 0, sizeof *data);
    data->magic = kParamsMagic;
    data->rowSkip = 1;
    data->showDialog = 1;
    // CMYK readouts are offered only when the host provides colour services.
    data->pars.readoutCmyk = fr->colorServices ? 1 : 0;
    EditStateTakePrefs(&data->pars, gModule.params->prefs);
  }
  SetResult(err);
  Ui_Debug_Log(Diag(), "...DoParameters");
}

// The report state is set for the whole call and cleared again on every exit, including the two
// failure paths.
void DoAbout() {
  Ui_Debug_Log(Diag(), "DoAbout...");
  Ui_Report_SetStateRef(&gModule.ui);
  auto* path = static_cast<char*>(GuardedAlloc(256));
  if (!path) {
    Ui_Report_Error(kErrMemory, nullptr, nullptr);
    Ui_Report_SetStateRef(nullptr);
    return;
  }
  BuildPrefsPath(path, 256);
  // The about box is shown only after the preferences file is touched successfully.
  const int status = PrefsTouchFile(gModule.ui, path);
  if (status != kOk) {
    ReportWithPath(status, kStrReadingPrefs, path);
    GuardedFree(path);
    Ui_Report_SetStateRef(nullptr);
    return;
  }
  GuardedFree(path);
  char version[256];
  const UiAboutInfo info{kStrProductName, kPictureAbout, Ui_ResToCString(gModule.ui, kStrVersion, version, sizeof version),
                         kStrFirstNotice, 3, false};
  Ui_About_Show(gModule.ui, &info);
  Ui_Report_SetStateRef(nullptr);
  Ui_Debug_Log(Diag(), "...DoAbout");
}

// Asks the budget for memory and preview size and passes the result back to the host and the edit
// state. For example, a budgeted preview of 600 by 700 with a 384 by 512 minimum gives limits of
// 600 by 700 but opens at 384 by 512.
void DoPrepare() {
  Ui_Debug_Log(Diag(), "DoPrepare...");
  int16_t err = CheckHandles();
  if (err) {
    SetResult(err);
    return;
  }
  FilterRecord* fr = gModule.filterRecord;
  BudgetInput in{fr->maxSpace, fr->depth, fr->planes, fr->filterRect, {}, {}};
  if (GetMinMaxPrev(&in.minPreview, &in.maxPreview) != kOk) {
    // Without a measured preview area the fit still needs one: the preview
    // of the standard dialog size is used for both bounds.
    Ui_Debug_Log(Diag(), "GetMinMaxPrev failed, using the standard preview size");
    in.minPreview = in.maxPreview = kFallbackPreview;
  }
  Ui_Debug_Logf(Diag(), "GetMinMaxPrev -> min: %d,%d %d,%d  max: %d,%d %d,%d", in.minPreview.left, in.minPreview.top,
                in.minPreview.right, in.minPreview.bottom, in.maxPreview.left, in.maxPreview.top,
                in.maxPreview.right, in.maxPreview.bottom);
  in.sharpenNoiseNeeds = SharpenNoiseReserve(fr->depth);
  BudgetResult out;
  ComputeBudget(in, &out);
  if (out.result == noErr) {
    fr->bufferSpace = out.bufferSpace;
    fr->maxSpace = out.maxSpace;
    gModule.data->rowSkip = out.rowSkip;
    TintbayPars& pars = gModule.data->pars;
    // The budget holds the largest window a person can make; the dialog
    // opens at its template size unless the large window is asked for.
    pars.previewLimitWidth = out.previewWidth;
    pars.previewLimitHeight = out.previewHeight;
    pars.previewWidth = out.previewWidth;
    pars.previewHeight = out.previewHeight;
    // A missing preferences record counts as the normal window.
    if (!(gModule.prefs && gModule.prefs->largeWindow == 1)) {
      pars.previewWidth = std::min(out.previewWidth, in.minPreview.right - in.minPreview.left);
      pars.previewHeight = std::min(out.previewHeight, in.minPreview.bottom - in.minPreview.top);
    }
    // Zooming is judged on the size the dialog actually opens at, not on the limit.
    pars.canZoom = PreviewCanZoom(fr->filterRect, pars.previewWidth, pars.previewHeight) ? 1 : 0;
    Ui_Debug_Logf(Diag(), "Tell Photoshop: maxSpace = %ld, bufferSpace = %ld", long(fr->maxSpace),
                  long(fr->bufferSpace));
  }
  SetResult(out.result);
  Ui_Debug_Log(Diag(), "...DoPrepare");
}



// Empty rectangles ask the host for no further data.
void DoContinue() {
  Ui_Debug_Log(Diag(), "DoContinue...");
  FilterRecord* fr = gModule.filterRecord;
  fr->inRect = Rect{0, 0, 0, 0};
  fr->outRect = Rect{0, 0, 0, 0};
  fr->maskRect = Rect{0, 0, 0, 0};
  Ui_Debug_Log(Diag(), "...DoContinue");
}

void DoFinish() {
  Ui_Debug_Log(Diag(), "DoFinish...");
  int16_t err = LockHandles();
  // The status of writing the scripting parameters is turned into a host result code.
  if (!err) err = StatusHostResult(WriteScriptParameters());
  SetResult(err);
  Ui_Debug_Log(Diag(), "...DoFinish");
}

void FreeTintbayParsStuff(TintbayPars* pars) {
  // The host's input buffer is passed along because image2 may alias it; without a filter record,
  // null is passed.
  EditStateFreeStuff(pars, gModule.filterRecord ? gModule.filterRecord->inData : nullptr);
}
