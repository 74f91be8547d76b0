// Saving a profile: always into a fresh temporary file beside the target,
// then one rename over the target. A failed write deletes the temporary
// file and leaves whatever had the target's name as it was; saving over the
// profile that was read works the same way, and a link is saved through.
#include <string>

#include "filter/icc/icc_flow.h"
#include "filter/resources/string_ids.h"
#include "platform/sys/fill_text.h"
#include "platform/sys/replace_file.h"

void IccFillText(UiState* state, int id, const char* arg1, const char* arg2, char* out, size_t size) {
  char pattern[kUiPathSize];
  FillText(out, size, Ui_ResToCString(state, id, pattern, sizeof pattern), {arg1, arg2});
}

int IccSaveProfile(UiState* state, IccProfile* profile, const char* path) {
  char subject[3 * kUiPathSize];
  SysReplacement replacement;
  if (SysReplaceBegin(path, &replacement) != 0) {
    Ui_Report_Error(kErrSystem, Ui_ResToCString(state, kStrSubjectTempName, subject, sizeof subject), nullptr);
    return kErrSystem;
  }
  FileSpec spec;
  int status = FileSpecSetPath(&spec, replacement.temp.c_str());
  if (status == kOk) status = IccProfileWrite(profile, &spec);
  if (status != kOk) {
    SysReplaceAbandon(&replacement);
    IccFillText(state, kStrWritingProfile, path, nullptr, subject, sizeof subject);
    Ui_Report_Error(status, subject, nullptr);
    return status;
  }
  const std::string temp = replacement.temp;
  if (SysReplaceCommit(&replacement) != 0) {
    IccFillText(state, kStrRenaming, temp.c_str(), path, subject, sizeof subject);
    Ui_Report_Error(kErrSystem, subject, nullptr);
    return kErrSystem;
  }
  return kOk;
}
