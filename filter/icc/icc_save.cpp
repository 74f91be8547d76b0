// Saving a profile: always into a fresh temporary file beside the target,
// then one rename over the target. A failed write deletes the temporary
// file and leaves whatever had the target's name as it was; saving over the
// profile that was read works the same way.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "filter/icc/icc_flow.h"
#include "filter/resources/string_ids.h"
#include "platform/sys/fill_text.h"

void IccFillText(UiState* state, int id, const char* arg1, const char* arg2, char* out, size_t size) {
  char pattern[kUiPathSize];
  FillText(out, size, Ui_ResToCString(state, id, pattern, sizeof pattern), {arg1, arg2});
}

int IccSaveProfile(UiState* state, IccProfile* profile, const char* path) {
  char subject[3 * kUiPathSize];
  char folder[kUiPathSize], temp[kUiPathSize];
  Ui_Path_FolderPart(path, folder);
  int status = Ui_Path_SetToTempFile(state, folder, temp, sizeof temp);
  if (status != kOk) {
    Ui_Report_Error(status, Ui_ResToCString(state, kStrSubjectTempName, subject, sizeof subject), nullptr);
    return status;
  }
  FileSpec spec;
  status = FileSpecSetPath(&spec, temp);
  if (status == kOk) status = IccProfileWrite(profile, &spec);
  if (status != kOk) {
    std::remove(temp);
    IccFillText(state, kStrWritingProfile, path, nullptr, subject, sizeof subject);
    Ui_Report_Error(status, subject, nullptr);
    return status;
  }
  std::error_code error;
  std::filesystem::rename(temp, path, error);
  if (error) {
    std::filesystem::remove(temp, error);
    IccFillText(state, kStrRenaming, temp, path, subject, sizeof subject);
    Ui_Report_Error(kErrSystem, subject, nullptr);
    return kErrSystem;
  }
  return kOk;
}
