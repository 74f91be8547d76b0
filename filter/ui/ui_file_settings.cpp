// What the file choosers keep between calls while the module is loaded: the
// file-name settings of the preferences and the folder chosen last.
#include <cstring>

#include "filter/ui/ui_dlg_internal.h"

namespace {

bool gUseExtension = true;
bool gLowercaseExtension = true;
char gFolder[kUiPathSize] = "";

}  // namespace

void Ui_File_SetNameSettings(bool useExtension, bool lowercaseExtension) {
  gUseExtension = useExtension;
  gLowercaseExtension = lowercaseExtension;
}

void Ui_File_GetNameSettings(bool* useExtension, bool* lowercaseExtension) {
  if (useExtension) *useExtension = gUseExtension;
  if (lowercaseExtension) *lowercaseExtension = gLowercaseExtension;
}

void Ui_File_RememberFolder(const char* path) {
  if (!path) return;
  Ui_Path_FolderPart(path, gFolder);
}

const char* Ui_File_RememberedFolder() { return gFolder; }
