// What the file choosers keep between calls while the module is loaded: the
// file-name settings of the preferences and the folder chosen last.
#include <cstring>

#include "filter/ui/ui_dlg_internal.h"

namespace {

// Kept for as long as the module is loaded, not per run: the folder chosen
// last is offered again by the next host call, and a UiState lives only for
// one call. The module is loaded once per process, so one record serves it.
struct FileMemory {
  bool useExtension = true;
  bool lowercaseExtension = true;
  char folder[kUiPathSize] = "";
};

FileMemory& Memory() {
  static FileMemory memory;
  return memory;
}

}  // namespace

void Ui_File_SetNameSettings(bool useExtension, bool lowercaseExtension) {
  Memory().useExtension = useExtension;
  Memory().lowercaseExtension = lowercaseExtension;
}

void Ui_File_GetNameSettings(bool* useExtension, bool* lowercaseExtension) {
  if (useExtension) *useExtension = Memory().useExtension;
  if (lowercaseExtension) *lowercaseExtension = Memory().lowercaseExtension;
}

void Ui_File_RememberFolder(const char* path) {
  if (!path) return;
  Ui_Path_FolderPart(path, Memory().folder);
}

const char* Ui_File_RememberedFolder() { return Memory().folder; }
