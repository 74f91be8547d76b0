// Folders the modules keep their files in, following the XDG conventions.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/sys/sys.h"

namespace {

// A lone "/" is kept, so the root never becomes empty.
std::string TrimSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

int SysPathAppData(std::string& out) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME is used; a relative one falls back to $HOME/.config.
  if (xdg && *xdg == '/') {
    out = TrimSlash(xdg);
    return 0;
  }
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return kErrSystem;
  out = TrimSlash(std::string(home) + "/.config");
  return 0;
}

int SysPathTemp(std::string& out) {
  const char* tmp = std::getenv("TMPDIR");
  // Never fails: a missing or relative TMPDIR gives /tmp.
  out = TrimSlash(tmp && *tmp == '/' ? tmp : "/tmp");
  return 0;
}

int SysPathCurrent(std::string& out) {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return kErrSystem;
  out = TrimSlash(buf);
  return 0;
}

int SysPathColorProfiles(std::string& out) {
  out = "/usr/share/color/icc";
  return 0;
}

// Returns 0 when created and 1 when a folder is already there; a non-folder in the way gives
// kErrSystem.
int SysMakeDir(const char* path) {
  if (!path || !*path) return kErrSystem;
  if (mkdir(path, 0755) == 0) return 0;
  if (errno == EEXIST) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : kErrSystem;
  }
  if (errno == ENOENT) {  // create missing parents, as ~/.config may not exist yet
    std::string parent(path);
    const size_t slash = parent.find_last_of('/');
    // A name without a slash, or with only a leading one, has no parent that could be made.
    if (slash == std::string::npos || slash == 0) return kErrSystem;
    parent.resize(slash);
    // Only a negative result stops here, so a parent that already exists (1) lets the child be
    // made.
    if (SysMakeDir(parent.c_str()) < 0) return kErrSystem;
    return mkdir(path, 0755) == 0 ? 0 : kErrSystem;
  }
  return kErrSystem;
}
