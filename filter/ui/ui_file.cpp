// File choosers: open and save with filters from resource strings ("name|
// pattern|" pairs), the folder browser, and the choice of an RGB input or
// display profile checked by its ICC header.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "filter/resources/string_ids.h"
#include "filter/ui/ui_dlg_internal.h"
#include "platform/sys/regular_file.h"

namespace {

// Splits the resource string on '|' and pairs the pieces as name and pattern. For example,
// "Text|*.txt|All|*.*|" gives two filters. A last piece without a closing '|' still counts, and an
// unpaired last name is dropped.
std::vector<GuiFileFilter> Filters(UiState* state, int stringId) {
  char text[kUiPathSize];
  std::string s = Ui_ResToCString(state, stringId, text, sizeof text);
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = s.find('|', from)) != std::string::npos; from = at + 1) parts.push_back(s.substr(from, at - from));
  if (from < s.size()) parts.push_back(s.substr(from));
  std::vector<GuiFileFilter> out;
  for (size_t n = 0; n + 1 < parts.size(); n += 2) out.push_back(GuiFileFilter{parts[n], parts[n + 1]});
  return out;
}

// The folder of the file chosen last for each kind of file (by its filter
// string), while the module is loaded: an ICC profile chooser opens where the
// last profile was, not where the last text file was.
std::map<int, std::string>& KindFolders() {
  static std::map<int, std::string> folders;
  return folders;
}

std::string FolderFor(int kind) {
  auto it = KindFolders().find(kind);
  // A kind with nothing remembered opens in the folder kept by the file settings.
  return it != KindFolders().end() ? it->second : std::string(Ui_File_RememberedFolder());
}

// Declared ahead because Choose remembers the folder of a chosen file through it.
std::string FolderOf(const char* path);

// While a chooser is open nothing of ours is its parent.
int Choose(UiState* state, GuiChooserParams& params, char* path, int kind = 0) {
  UiWindow parent = state->parent;
  params.owner = GuiDialogIsLive(UiGui(parent)) ? UiGui(parent) : nullptr;
  state->parent = nullptr;
  std::string chosen;
  int rc = GuiChooseFile(&params, &chosen);
  // The parent comes back before any result is looked at, so it is restored on cancel and failure
  // alike.
  state->parent = parent;
  if (rc == kErrCancel) return kErrCancel;
  // Cancel passes through; any other nonzero chooser result becomes kErrSystem.
  if (rc != 0) return kErrSystem;
  // Folders end with '/' throughout the path code, so a chosen folder is given one.
  if (params.mode == GuiChooseFolder && (chosen.empty() || chosen.back() != '/')) chosen += '/';
  // path is taken to hold kUiPathSize bytes. A longer choice is refused and leaves path as it was.
  if (chosen.size() >= kUiPathSize) return kErrSystem;
  std::memcpy(path, chosen.c_str(), chosen.size() + 1);
  // Kind 0, which the folder browser uses, remembers nothing. A folder choice is stored whole and
  // a file choice by its folder part.
  if (kind) KindFolders()[kind] = params.mode == GuiChooseFolder ? chosen : FolderOf(path);
  return kOk;
}

std::string FolderOf(const char* path) {
  char folder[kUiPathSize];
  return Ui_Path_FolderPart(path, folder);
}

int ChooseToOpen(UiState* state, const char* title, char* path, int filterId, const char* buttonLabel = nullptr) {
  if (!state || !path) return kErrParam;
  GuiChooserParams params;
  params.mode = GuiChooseOpen;
  params.title = title ? title : "";
  params.acceptLabel = buttonLabel ? buttonLabel : "";
  params.filters = Filters(state, filterId);
  // A path the caller already holds wins over the folder remembered for the kind.
  params.directory = path[0] ? FolderOf(path) : FolderFor(filterId);
  return Choose(state, params, path, filterId);
}

}  // namespace

int Ui_File_ChooseToOpen(UiState* state, const char* title, char* path) {
  return ChooseToOpen(state, title, path, kStrAllFiles);
}

int Ui_File_ChooseTextToOpen(UiState* state, const char* title, char* path, const char* buttonLabel) {
  return ChooseToOpen(state, title, path, kStrText, buttonLabel);
}

int Ui_File_ChooseToSave(UiState* state, const char* title, int kind, char* path) {
  if (!state || !path) return kErrParam;
  int filterId, extId;
  // kind picks a filter string and a default extension together; any other kind is kErrParam
  // before a chooser opens.
  switch (kind) {
    case kUiSaveColorConfig: filterId = kStrColorConfig, extId = kStrExtCc; break;
    case kUiSaveText: filterId = kStrText, extId = kStrExtTxt; break;
    case kUiSaveIccProfile: filterId = kStrIcc, extId = kStrExtIcc; break;
    default: return kErrParam;
  }
  char ext[kUiPathSize];
  GuiChooserParams params;
  params.mode = GuiChooseSave;
  params.title = title ? title : "";
  params.filters = Filters(state, filterId);
  bool useExtension = true, lowercase = true;
  Ui_File_GetNameSettings(&useExtension, &lowercase);
  if (useExtension) {
    params.defaultExt = Ui_ResToCString(state, extId, ext, sizeof ext);
    // The extension's case follows the file-name settings. With extensions turned off, defaultExt
    // stays unset.
    for (char& c : params.defaultExt) c = char(lowercase ? std::tolower(uint8_t(c)) : std::toupper(uint8_t(c)));
  }
  params.confirmOverwrite = true;
  if (path[0]) {
    params.directory = FolderOf(path);
    // The chooser starts in the folder of the given path, with the path's whole text as the
    // proposed name.
    params.fileName = path;
  } else {
    params.directory = FolderFor(filterId);
  }
  return Choose(state, params, path, filterId);
}

int Ui_File_ChooseFolder(UiState* state, const char* title, char* path) {
  if (!state || !path) return kErrParam;
  GuiChooserParams params;
  params.mode = GuiChooseFolder;
  params.title = title ? title : "";
  return Choose(state, params, path);
}

int Ui_File_ChooseRgbProfile(UiState* state, char* path) {
  if (!state || !path) return kErrParam;
  char previous[kUiPathSize];
  // The old path is kept so that any failure, a cancel or a rejected profile included, hands it
  // back unchanged.
  std::strncpy(previous, path, kUiPathSize - 1);
  previous[kUiPathSize - 1] = 0;
  GuiChooserParams params;
  params.mode = GuiChooseOpen;
  char title[kUiPathSize];
  params.title = Ui_ResToCString(state, kStrChooseRgbProfile, title, sizeof title);
  params.filters = Filters(state, kStrIcc);
  char folder[kUiPathSize];
  // Start folder: the current path's folder, else the last ICC folder, else the system
  // colour-profile folder, else the chooser's own default.
  if (path[0])
    params.directory = FolderOf(path);
  else if (KindFolders().count(kStrIcc))
    params.directory = KindFolders()[kStrIcc];
  else if (Ui_Path_SetToColorFolder(folder, sizeof folder) == kOk)
    params.directory = folder;
  // On success Choose has already stored the folder, so a rejected file still sets the remembered
  // ICC folder.
  int rc = Choose(state, params, path, kStrIcc);
  if (rc == kOk) {
    // Only the header decides: device class input or display, RGB data.
    unsigned char header[128];
    FILE* f = SysFopenRegularFile(path, "rb", nullptr, nullptr);
    if (!f) {
      rc = kErrOpen;
    } else {
      size_t got = std::fread(header, 1, sizeof header, f);
      std::fclose(f);
      // ICC header fields: device class at offset 12, colour space at 16, the "acsp" signature at
      // 36. A file shorter than 128 bytes fails.
      bool deviceOk = got == sizeof header &&
                      (std::memcmp(header + 12, "scnr", 4) == 0 || std::memcmp(header + 12, "mntr", 4) == 0);
      if (!deviceOk || std::memcmp(header + 16, "RGB ", 4) != 0 || std::memcmp(header + 36, "acsp", 4) != 0)
        rc = kErrUnsupported;
    }
  }
  if (rc != kOk) std::memcpy(path, previous, kUiPathSize);
  return rc;
}
