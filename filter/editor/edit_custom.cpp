// Custom settings from the editing dialog: saving the current parameters as
// a custom settings file, and choosing the file the Custom buttons load.
#include <cstdio>
#include <cstring>
#include <string>

#include "filter/editor/edit_items.h"
#include "filter/resources/string_ids.h"
#include "platform/sys/fill_text.h"

namespace {

constexpr int kStrChoosingSaveLocation = 3033;  // "获取文件保存位置"
constexpr int kStrChoosingFile = 3036;          // "选择文件"

void ReportFile(const EditRun* run, int status, int formatId, const char* path) {
  char format[256], subject[600];
  FillText(subject, sizeof subject, Ui_ResToCString(run->state, formatId, format), {path});
  Ui_Report_Error(status, subject, nullptr);
}

}  // namespace

int EditSaveCustom(EditRun* run) {
  const PrefsRecord& prefs = *run->host->prefs;
  char path[kUiPathSize] = {0}, name[kUiPathSize], title[256];
  // The folder of the last custom settings, else the preference folder.
  if (prefs.customPath[0])
    Ui_Path_FolderPart(prefs.customPath, path);
  else
    Ui_Path_SetToPrefFolder(run->state, path, sizeof path);
  std::snprintf(name, sizeof name, "%s", Ui_Path_FileName(run->pars->imageTitle));
  Ui_Path_StripExtension(name);
  const std::string proposed = std::string(path) + name + "Pars";
  if (proposed.size() >= sizeof path) return EditReport(run, kErrParam, kStrChoosingSaveLocation);
  std::memcpy(path, proposed.c_str(), proposed.size() + 1);
  int status = Ui_File_ChooseToSave(run->state, Ui_ResToCString(run->state, kStrSaveCustomTitle, title), kUiSaveText,
                                    path);
  if (status) {
    if (status != kErrCancel) EditReport(run, status, kStrChoosingSaveLocation);
    return status;
  }
  status = CustomSettingsSave(&run->pars->editPars, path);
  if (status) ReportFile(run, status, kStrWritingFile, path);
  return status;
}

int EditChooseCustom(EditRun* run) {
  PrefsRecord& prefs = *run->host->prefs;
  char path[kUiPathSize], title[256];
  std::snprintf(path, sizeof path, "%s", prefs.customPath);
  int status = Ui_File_ChooseTextToOpen(run->state, Ui_ResToCString(run->state, kStrChooseCustomTitle, title), path);
  if (status) {
    if (status != kErrCancel) EditReport(run, status, kStrChoosingFile);
    return status;
  }
  // All or nothing: the stored set changes only when the whole file reads.
  EditPars loaded = prefs.customPars;
  status = CustomSettingsLoad(&loaded, path);
  if (status) return EditReport(run, status, kStrChoosingFile);
  prefs.customPars = loaded;
  std::snprintf(prefs.customPath, sizeof prefs.customPath, "%s", path);
  std::snprintf(prefs.customName, sizeof prefs.customName, "%s", Ui_Path_FileName(path));
  return kOk;
}
