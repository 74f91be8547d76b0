// Create profile: the editing dialog's OK action 2. Asks where to save,
// builds the working space's input profile with the correction in its table
// and writes it.
#include <cstdio>
#include <cstring>
#include <memory>

#include "filter/icc/icc_export.h"
#include "filter/icc/icc_flow.h"
#include "filter/resources/string_ids.h"

namespace {

// The colour-profile folder with the image's name, extension "icc".
int ProposedPath(UiState* state, const char* imageName, char* path) {
  // A folder failure is returned as is. With no image name the path stays the folder alone, and
  // kOk is returned.
  int status = Ui_Path_SetToColorFolder(path, kUiPathSize);
  if (status != kOk || !imageName || !*imageName) return status;
  char name[kUiPathSize], ext[kUiPathSize];
  // Only the file-name part of the image name is kept, truncated to fit the buffer.
  std::strncpy(name, Ui_Path_FileName(imageName), sizeof name - 1);
  name[sizeof name - 1] = 0;
  // The name is appended only when its extension is set and folder plus name fit; otherwise the
  // folder alone is proposed, still with kOk.
  if (Ui_Path_SetExtension(name, sizeof name, Ui_ResToCString(state, kStrExtIcc, ext, sizeof ext)) == kOk &&
      std::strlen(path) + std::strlen(name) < kUiPathSize)
    std::strcat(path, name);
  return kOk;
}

int Build(UiState* state, const EditPars* editPars, const char* path) {
  char subject[2 * kUiPathSize];
  // Works on a copy, so updating derived values leaves the caller's parameters untouched.
  std::unique_ptr<EditPars, GuardedDeleter> pars(IccEditParsCopy(editPars));
  if (!pars) return Ui_Report_Error(kErrMemory, nullptr, nullptr);
  int status = EditParsUpdateDerived(pars.get());
  if (status == kOk) status = EditParsValidate(pars.get());
  if (status != kOk)
    return Ui_Report_Error(status, Ui_ResToCString(state, kStrSubjectEditingColour, subject, sizeof subject), nullptr);
  char description[kUiPathSize];
  // The description is the saved file's name without its extension: "portrait.icc" gives
  // "portrait".
  std::strcpy(description, Ui_Path_FileName(path));
  Ui_Path_StripExtension(description);
  IccProfile profile;
  status = IccBuildCreated(pars.get(), description, &profile);
  if (status == kOk) {
    // Save failures are reported inside IccSaveProfile; build failures are reported below against
    // the profile being created.
    status = IccSaveProfile(state, &profile, path);  // reports its own failures
  } else {
    IccFillText(state, kStrCreatingProfile, path, nullptr, subject, sizeof subject);
    Ui_Report_Error(status, subject, nullptr);
  }
  // Freed on both paths, after a failed build too.
  IccProfileFree(&profile);
  return status;
}

}  // namespace

int IccCreateProfile(UiState* state, const EditPars* editPars, const char* imageName, char* written) {
  if (!state || !editPars) return kErrParam;
  char subject[kUiPathSize], title[kUiPathSize], path[kUiPathSize];
  int status = ProposedPath(state, imageName, path);
  if (status != kOk)
    return Ui_Report_Error(status, Ui_ResToCString(state, kStrSubjectIccFolder, subject, sizeof subject), nullptr);
  status =
      Ui_File_ChooseToSave(state, Ui_ResToCString(state, kStrSaveIccTitle, title, sizeof title), kUiSaveIccProfile, path);
  // Cancel returns quietly, with no alert.
  if (status == kErrCancel) return status;
  if (status != kOk)
    return Ui_Report_Error(status, Ui_ResToCString(state, kStrSubjectSaveLocation, subject, sizeof subject), nullptr);
  // Busy cursor on for the build and save, off again after.
  Ui_Cursor_Set(state, 1);
  status = Build(state, editPars, path);
  Ui_Cursor_Set(state, 0);
  // written gets the chosen path only on success and must hold kUiPathSize bytes.
  if (status == kOk && written) std::snprintf(written, kUiPathSize, "%s", path);
  return status;
}
