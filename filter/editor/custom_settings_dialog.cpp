// Custom settings files from the dialogs: choosing one to load, the
// question when it was made in another working space, and saving the
// current parameters under a name taken from the image.
#include <cstdio>
#include <memory>
#include <string>

#include "filter/base/guarded_alloc.h"
#include "filter/editor/settings_dialogs.h"
#include "filter/resources/string_ids.h"
#include "filter/settings/settings.h"
#include "platform/sys/fill_text.h"

namespace {

// The subject is the resource text with path filled into its placeholder. An empty detail is
// passed on as null.
int ReportWithPath(UiState* state, int status, int subjectId, const char* path, const char* detail = nullptr) {
  char format[kUiPathSize], subject[2 * kUiPathSize];
  FillText(subject, sizeof subject, Ui_ResToCString(state, subjectId, format, sizeof format), {path});
  return Ui_Report_Error(status, subject, detail && *detail ? detail : nullptr);
}

// Cancel is returned without a message, so backing out of a chooser is not reported.
int ReportChooser(UiState* state, int status, int subjectId) {
  if (status == kErrCancel) return status;
  char subject[kUiPathSize];
  return Ui_Report_Error(status, Ui_ResToCString(state, subjectId, subject, sizeof subject), nullptr);
}

// Copies are cut to kPrefsTextSize and are always terminated.
void CopyText(char* to, const char* from) { std::snprintf(to, kPrefsTextSize, "%s", from); }

}  // namespace

// The chooser starts from the slot's current path. The chosen folder is remembered before loading,
// even if the load then fails.
int CustomSettings_LoadFromChooser(UiState* state, CustomSettingsSlot* slot) {
  if (!state || !slot || !slot->pars || !slot->name || !slot->path) return kErrParam;
  char path[kUiPathSize];
  std::snprintf(path, sizeof path, "%s", slot->path);
  char title[kUiPathSize], load[kUiPathSize];
  int status = Ui_File_ChooseTextToOpen(state, Ui_ResToCString(state, kStrChooseCustomTitle, title, sizeof title), path,
                                        Ui_ResToCString(state, kStrLoadButton, load, sizeof load));
  if (status != kOk) return ReportChooser(state, status, kStrSubjectChoosingFile);
  Ui_File_RememberFolder(path);

  // Read into a copy so that a damaged file leaves the slot as it was.
  std::unique_ptr<EditPars, GuardedDeleter> loaded(static_cast<EditPars*>(GuardedAlloc(sizeof(EditPars))));
  if (!loaded) return Ui_Report_Error(kErrMemory, nullptr, nullptr);
  *loaded = *slot->pars;
  char why[256];
  status = CustomSettingsLoad(loaded.get(), path, why, sizeof why);
  if (status != kOk) return ReportWithPath(state, status, kStrReadingFile, path, why);
  *slot->pars = *loaded;
  CopyText(slot->name, Ui_Path_FileName(path));
  CopyText(slot->path, path);
  return kOk;
}

// Spaces within RefRgbMatch's tolerance pass silently. Otherwise the user is asked, and only
// button 1 accepts.
int CustomSettings_ConfirmWorkingSpace(UiState* state, const WorkingSpace* stored,
                                       const WorkingSpace* current) {
  if (!state || !stored || !current) return kErrParam;
  if (RefRgbMatch(stored, current)) return kOk;
  char message[kUiPathSize], useAnyway[kUiPathSize];
  const int button = Ui_Alert_Confirm(state, Ui_ResToCString(state, kStrWorkingSpaceChanged, message, sizeof message), true,
                                      Ui_ResToCString(state, kStrUseAnyway, useAnyway, sizeof useAnyway), nullptr);
  return button == 1 ? kOk : kErrCancel;
}

// The question comes after loading, so when the user cancels it, the slot already holds the loaded
// settings.
int CustomSettings_ChooseForEditing(UiState* state, CustomSettingsSlot* slot, const WorkingSpace* current) {
  if (!current) return kErrParam;
  const int status = CustomSettings_LoadFromChooser(state, slot);
  if (status != kOk) return status;
  return CustomSettings_ConfirmWorkingSpace(state, &slot->pars->refRGB, current);
}

// The proposed name is folder + image file name without its extension + "Pars". No separator is
// inserted, so the folder must end with one. Without a folder, the remembered one is used.
int CustomSettings_SaveFromChooser(UiState* state, const EditPars* editPars, const char* imageTitle,
                                   const char* folder) {
  if (!state || !editPars) return kErrParam;
  char name[kUiPathSize];
  std::snprintf(name, sizeof name, "%s", Ui_Path_FileName(imageTitle ? imageTitle : ""));
  Ui_Path_StripExtension(name);
  const std::string proposed =
      std::string(folder && *folder ? folder : Ui_File_RememberedFolder()) + name + "Pars";
  char path[kUiPathSize];
  // The proposed path is cut to fit kUiPathSize, terminator included.
  std::snprintf(path, sizeof path, "%s", proposed.c_str());
  char title[kUiPathSize];
  int status =
      Ui_File_ChooseToSave(state, Ui_ResToCString(state, kStrSaveCustomTitle, title, sizeof title), kUiSaveText, path);
  if (status != kOk) return ReportChooser(state, status, kStrSubjectSaveLocation);
  Ui_File_RememberFolder(path);
  status = CustomSettingsSave(editPars, path);
  if (status != kOk) return ReportWithPath(state, status, kStrWritingFile, path);
  return kOk;
}
