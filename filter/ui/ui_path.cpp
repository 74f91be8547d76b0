// Paths of the preference folder, the diagnostics log, temporary files and
// the colour-profile folder, and small path-string operations. Folders end
// with '/'.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "filter/resources/string_ids.h"
#include "filter/ui/ui.h"
#include "platform/sys/fill_text.h"
#include "platform/sys/temp_registry.h"

namespace {
constexpr const char* kDefaultFolderName = "Vallohue";

// Copies folder + '/' into buf when it fits; kErrSystem otherwise.
int PutFolder(const std::string& folder, char* buf, size_t size) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  if (path.size() >= size) return kErrSystem;
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return kOk;
}

// The last '.' that belongs to the file name, or null.
char* ExtensionDot(char* path) {
  char* dot = std::strrchr(path, '.');
  const char* slash = std::strrchr(path, '/');
  return dot && (!slash || dot > slash) ? dot : nullptr;
}
}  // namespace

int Ui_Path_SetToPrefFolder(UiState* state, char* buf, size_t size) {
  if (!buf || size == 0) return kErrParam;
  const int diag = state ? state->diagnostics : 0;
  std::string appData;
  const int err = SysPathAppData(appData);
  if (err) {
    Ui_Debug_Logf(diag, "Ui_Path_SetToPrefFolder: Error %d getting appdata folder", err);
  } else {
    const std::string name = state ? state->prefFolderName : kDefaultFolderName;
    if (size < name.size() + appData.size() + 3) {
      Ui_Debug_Logf(diag, "程序数据路径过长 (%s)", appData.c_str());
    } else {
      const std::string folder = appData + "/" + name;
      const int made = SysMakeDir(folder.c_str());
      if (made >= 0) return PutFolder(folder, buf, size);
      Ui_Debug_Logf(diag, "出错 %d 于创建目录 %s", made, folder.c_str());
    }
  }
  // The system-wide fallback folder is the temporary folder here.
  std::string fallback;
  if (SysPathTemp(fallback) != 0 || PutFolder(fallback, buf, size) != 0) {
    Ui_Debug_Logf(diag, "Ui_Path_SetToPrefFolder: GetWindowsDirectory returned %d", int(fallback.size()));
    buf[0] = 0;
    return kErrSystem;
  }
  return kOk;
}

int Ui__Path_SetToDebugLog(char* buf, size_t size) {
  const int err = Ui_Path_SetToPrefFolder(nullptr, buf, size);
  if (err) return err;
  if (std::strlen(buf) + std::strlen("ValloDebug.txt") >= size) return kErrSystem;
  std::strcat(buf, "ValloDebug.txt");
  return kOk;
}

int Ui_Path_SetToTempFolder(char* buf, size_t size) {
  if (!buf || size == 0) return kErrParam;
  std::string folder;
  if (SysPathTemp(folder) != 0) return kErrSystem;
  return PutFolder(folder, buf, size);
}

int Ui_Path_SetToCurrentFolder(char* buf, size_t size) {
  if (!buf || size == 0) return kErrParam;
  std::string folder;
  if (SysPathCurrent(folder) != 0) return kErrSystem;
  return PutFolder(folder, buf, size);
}

int Ui_Path_SetToColorFolder(char* buf, size_t size) {
  if (!buf || size == 0) return kErrParam;
  std::string folder;
  if (SysPathColorProfiles(folder) != 0) return kErrSystem;
  return PutFolder(folder, buf, size);
}

int Ui_Path_SetToTempFile(UiState* state, const char* folder, char* out, size_t size) {
  if (!folder || !out || size < std::strlen(folder) + 16 + 1) return kErrParam;
  char pattern[kUiPathSize] = "Vallo%06d.tmp";
  if (state && state->module) {
    char loaded[kUiPathSize];
    // A pattern without its number would give the same name every time.
    if (SysResLoadString(state->module, kStrTempFilePattern, loaded, sizeof loaded) > 0 && std::strstr(loaded, "%06d"))
      std::strcpy(pattern, loaded);
  }
  // The name carries our process id, so that what a killed run left can be
  // told from what a live one holds, and is removed here.
  const char* number = std::strstr(pattern, "%06d");
  const std::string prefix(pattern, size_t(number - pattern)), suffix(number + 4);
  SysTempRemoveStale(folder[0] ? folder : ".", prefix, suffix);
  for (int n = 0; n <= 999998; ++n) {
    const std::string name = SysTempName(folder, prefix, n, suffix);
    if (name.size() >= size) return kErrParam;
    std::snprintf(out, size, "%s", name.c_str());
    // Created here, not just looked for: another run choosing at the same
    // moment would otherwise take the same name and overwrite or delete it.
    const int fd = open(out, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return kOk;
    }
    if (errno != EEXIST) break;
  }
  out[0] = 0;
  return kErrSystem;
}

const char* Ui_Path_FileName(const char* path) {
  if (!path) return nullptr;
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

char* Ui_Path_FolderPart(const char* path, char* out) {
  if (!out) return nullptr;
  char* dst = out;
  dst[0] = 0;
  if (!path) return dst;
  const char* name = Ui_Path_FileName(path);
  size_t n = size_t(name - path);
  if (n >= kUiPathSize) n = kUiPathSize - 1;
  std::memcpy(dst, path, n);
  dst[n] = 0;
  return dst;
}

int Ui_Path_StripExtension(char* path) {
  if (!path) return kErrParam;
  if (char* dot = ExtensionDot(path)) *dot = 0;
  return kOk;
}

int Ui_Path_SetExtension(char* path, size_t size, const char* extension) {
  if (!path || !extension) return kErrParam;
  char* dot = ExtensionDot(path);
  const size_t base = dot ? size_t(dot - path) : std::strlen(path);
  if (base + 1 + std::strlen(extension) >= size) return kErrParam;
  path[base] = '.';
  std::strcpy(path + base + 1, extension);
  return kOk;
}
