// See replace_file.h: whole-file replacement through a temporary and a rename.
#include "platform/sys/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// "a/b" gives "a", "/b" gives "/", and "b" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The process's umask without changing it (umask(2) can only be read by
// setting it, which would race with other threads creating files).
mode_t CurrentUmask() {
  // Opened with "e" (close-on-exec). When the file or its Umask line is not found, the common 022
  // is assumed.
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return mode_t(mask & 0777);
  }
  return 022;
}

}  // namespace

std::string SysFollowLinks(const std::string& path) {
  std::string current = path;
  // The 40-hop bound ends link cycles: a cycle returns whatever path hop 40 reached.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    // A link's st_size is the length of its text, and 255 is used when that is 0. The extra room
    // lets a full buffer be told apart from a complete read, and a possibly cut-off read keeps the
    // current path.
    std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0 || size_t(n) >= buf.size() - 1) return current;
    const std::string link(buf.data(), size_t(n));
    // A relative link is resolved against the folder of the link itself: "/d/l" pointing at "x"
    // gives "/d/x".
    current = link[0] == '/' ? link : FolderOf(current) + "/" + link;
  }
  return current;
}

int SysReplaceBegin(const char* path, SysReplacement* r) {
  if (!r) return -1;
  r->temp.clear();
  if (!path || !path[0]) {
    errno = EINVAL;
    return -1;
  }
  r->target = SysFollowLinks(path);
  const size_t slash = r->target.find_last_of('/');
  const std::string name = slash == std::string::npos ? r->target : r->target.substr(slash + 1);
  // The temporary sits in the target's folder, so the rename stays inside one file system. For
  // "/d/f.txt" the pattern is "/d/.f.txt.<pid>-XXXXXX", and mkostemp fills in the Xs.
  std::string pattern = FolderOf(r->target) + "/." + name + "." + std::to_string(::getpid()) + "-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat old {};
  // An existing regular file keeps all its mode bits, including setuid and sticky. A new one gets
  // 0666 less the umask, for example 0644 with umask 022.
  const mode_t mode = ::stat(r->target.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777)
                                                                                   : (0666 & ~CurrentUmask());
  ::fchmod(fd, mode);
  ::close(fd);
  // The temporary is recorded only once it exists, so Commit and Abandon act on it alone. Writers
  // reopen it by name.
  r->temp = pattern;
  return 0;
}

int SysReplaceCommit(SysReplacement* r) {
  if (!r || r->temp.empty()) return -1;
  // Flushed before the rename, so a crash right after cannot leave an empty file.
  const int fd = ::open(r->temp.c_str(), O_RDONLY | O_CLOEXEC);
  // fsync works through a read-only descriptor. If it cannot open or flush, the temporary is
  // removed and the first errno is kept.
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced || ::rename(r->temp.c_str(), r->target.c_str()) != 0) {
    const int saved = errno;
    SysReplaceAbandon(r);
    errno = saved;
    return -1;
  }
  // Cleared, so a later Abandon or Commit on the same record does nothing.
  r->temp.clear();
  return 0;
}

void SysReplaceAbandon(SysReplacement* r) {
  if (!r || r->temp.empty()) return;
  ::unlink(r->temp.c_str());
  r->temp.clear();
}

int SysReplaceWithBytes(const char* path, const void* data, size_t size) {
  // Null data with size 0 is allowed and writes an empty file.
  if (!data && size) return -1;
  SysReplacement r;
  if (SysReplaceBegin(path, &r) != 0) return -1;
  const int fd = ::open(r.temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = fd >= 0;
  const char* at = static_cast<const char*>(data);
  for (size_t left = size; ok && left > 0;) {
    const ssize_t n = ::write(fd, at, left);
    // An interrupted write is retried; a write of 0 bytes counts as a failure, so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      at += n;
      left -= size_t(n);
    }
  }
  // A failing close fails the whole replacement, and the old file stays.
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) {
    SysReplaceAbandon(&r);
    return -1;
  }
  return SysReplaceCommit(&r);
}
