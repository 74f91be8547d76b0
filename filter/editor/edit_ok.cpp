// OK in the editing dialog: Alt cycles the action, Control keeps the dialog
// open for another profile or configuration file, and the action itself:
// filter the image, an ICC profile, or the ColorCircuit file of the edit.
// The dialog's preferences are written whenever it closes.
#include <cstdio>
#include <cstring>

#include "filter/base/guarded_alloc.h"
#include "filter/editor/edit_state.h"
#include "filter/editor/preview.h"
#include "filter/icc/icc_export.h"
#include "filter/resources/string_ids.h"
#include "platform/sys/fill_text.h"
#include "platform/sys/replace_file.h"

namespace {

enum : int { kActionEditImage = 0, kActionEditProfile = 1, kActionCreateProfile = 2, kActionColorConfig = 3 };

int WriteColorConfig(EditRun* run, char* path) {
  TintbayPars* pars = run->pars;
  char ext[256], title[256];
  std::snprintf(path, kUiPathSize, "%s", pars->imageTitle[0] ? pars->imageTitle : "Untitled");
  Ui_Path_SetExtension(path, kUiPathSize, Ui_ResToCString(run->state, kStrColorConfigExtension, ext, sizeof ext));
  int status = Ui_File_ChooseToSave(run->state, Ui_ResToCString(run->state, kStrSaveColorConfigTitle, title, sizeof title),
                                    kUiSaveColorConfig, path);
  if (status) {
    if (status != kErrCancel) EditReport(run, status, kStrSubjectSaveLocation);
    return status;
  }
  Ui_Cursor_Set(run->state, 1);
  // The file converts images of the edited depth, in and out.
  const int depth = pars->channelDepth == 2 ? 2 : 1;
  CCHandle* handle = nullptr;
  status = EditStateBuildTransform(pars, kGroupAll, depth, depth, &handle);
  if (status) {
    EditReport(run, status, kStrCreatingTransform);
  } else {
    // Written beside the old file and renamed over it only when complete.
    SysReplacement replacement;
    FileSpec spec{};
    status = SysReplaceBegin(path, &replacement) == 0 ? kOk : kErrOpen;
    if (!status) status = FileSpecSetPath(&spec, replacement.temp.c_str());
    if (!status) status = CCWriteFile(handle->circuit, &spec);
    if (status)
      SysReplaceAbandon(&replacement);
    else if (SysReplaceCommit(&replacement) != 0)
      status = kErrWrite;
    if (status) {
      char format[256], subject[600];
      FillText(subject, sizeof subject, Ui_ResToCString(run->state, kStrWritingFile, format, sizeof format), {path});
      Ui_Report_Error(status, subject, nullptr);
    }
  }
  CCHandleFree(handle);
  Ui_Cursor_Set(run->state, 0);
  return status;
}

}  // namespace

void EditSaveDialogPrefs(EditRun* run) {
  PrefsRecord* prefs = run->host->prefs;
  TintbayPars* pars = run->pars;
  // The window as the person left it opens the same way next time.
  UiRect bounds;
  if (Ui_Dlg_Bounds_Get(run->dialog, &bounds) == kOk && !Ui_Rect_IsEmpty(&bounds)) pars->savedWindow = bounds;
  EditStateToPrefs(*pars, prefs, kPrefsCopyDialogChoices);
  const int status = PrefsWriteFile(run->state, run->host->prefsPath, prefs);
  if (status) {
    char format[256], subject[600];
    FillText(subject, sizeof subject, Ui_ResToCString(run->state, kStrUpdatingPrefs, format, sizeof format), {run->host->prefsPath});
    Ui_Report_Error(status, subject, nullptr);
  }
}

bool EditOkHit(EditRun* run) {
  TintbayPars* pars = run->pars;
  UiDlgInfo* info = nullptr;
  if (Ui_Dlg_Info_Get(run->dialog, &info) != kOk) return false;
  if (info->alt && pars->altCyclesOkAction) {
    pars->okAction = (pars->okAction + 1) % 4;
    EditStateToPrefs(*pars, run->host->prefs, kPrefsCopyOkAction);
    EditLabelOk(run);
    return false;
  }
  int status = kOk;
  char written[kUiPathSize] = "";
  switch (pars->okAction) {
    case kActionEditProfile: status = IccEditProfile(run->state, &pars->editPars, written); break;
    case kActionCreateProfile: status = IccCreateProfile(run->state, &pars->editPars, pars->imageTitle, written); break;
    case kActionColorConfig: status = WriteColorConfig(run, written); break;
    default: break;
  }
  if (status) return false;  // reported where it happened; the dialog stays
  // The host hears of the file: the image stays as it was, yet the run did its work.
  if (written[0] && run->host->fileWritten) run->host->fileWritten(written);
  if (info->control && pars->okAction != kActionEditImage) return false;
  EditStateToPrefs(*pars, run->host->prefs, kPrefsCopyAccepted);
  EditSaveDialogPrefs(run);
  info->itemHit = kItemOk;
  info->done = true;
  return true;
}
