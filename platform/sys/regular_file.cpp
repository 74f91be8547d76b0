// Opening only regular files for reading: the open never waits (O_NONBLOCK
// keeps a FIFO without a writer from blocking), the descriptor is checked
// with fstat so what is read is what was checked, and blocking reads come
// back only for a regular file.
#include "platform/sys/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// stat and fstat follow links, so a symbolic link is reported as the kind of its end.
int KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return kSysFileRegular;
  if (S_ISDIR(mode)) return kSysFileFolder;
  if (S_ISFIFO(mode)) return kSysFileFifo;
  if (S_ISSOCK(mode)) return kSysFileSocket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return kSysFileDevice;
  return kSysFileOther;
}

// Either output may be null; each is filled only when given.
void Refuse(const char* path, int kind, int errorNumber, int* kindOut, std::string* message) {
  if (kindOut) *kindOut = kind;
  if (message) *message = SysFileRefusal(path, kind, errorNumber);
}

}  // namespace

std::string SysFileRefusal(const char* path, int kind, int errorNumber) {
  const std::string name = path ? path : "";
  switch (kind) {
    // A regular file has no refusal. The default case covers kSysFileMissing and unknown kinds,
    // and an errorNumber of 0 is reported as ENOENT.
    case kSysFileRegular: return "";
    case kSysFileFolder: return name + ": a folder, not a regular file";
    case kSysFileFifo: return name + ": a FIFO (named pipe), not a regular file";
    case kSysFileSocket: return name + ": a socket, not a regular file";
    case kSysFileDevice: return name + ": a device, not a regular file";
    case kSysFileOther: return name + ": not a regular file";
    default: return name + ": " + std::strerror(errorNumber ? errorNumber : ENOENT);
  }
}

int SysOpenRegularFile(const char* path, bool forUpdate, int* kind, std::string* message) {
  // Set up front so that a success leaves *kind as regular.
  if (kind) *kind = kSysFileRegular;
  if (message) message->clear();
  if (!path || !*path) {
    Refuse(path, kSysFileMissing, ENOENT, kind, message);
    errno = ENOENT;
    return -1;
  }
  // A folder cannot be opened for writing; it is still told apart as one.
  int fd = ::open(path, (forUpdate ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // The open failed; stat then says what stands there. A regular file that could not be opened,
  // for example for lack of permission, is reported as missing with the open's errno. errno is
  // restored because stat may overwrite it.
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    const int seen = ::stat(path, &st) == 0 ? KindOfMode(st.st_mode) : kSysFileMissing;
    Refuse(path, seen == kSysFileRegular ? kSysFileMissing : seen, err, kind, message);
    errno = err;
    return -1;
  }
  struct stat st {};
  const bool statted = ::fstat(fd, &st) == 0;
  // The opened descriptor is checked, not the path, so swapping the path afterwards does not
  // change what is read. errno becomes EISDIR for a folder and EINVAL for other kinds.
  if (!statted || !S_ISREG(st.st_mode)) {
    const int err = errno;
    const int seen = statted ? KindOfMode(st.st_mode) : kSysFileMissing;
    ::close(fd);
    Refuse(path, seen, err, kind, message);
    errno = seen == kSysFileFolder ? EISDIR : EINVAL;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // O_NONBLOCK was needed only for the open; clearing it gives callers ordinary blocking reads.
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    const int err = errno;
    ::close(fd);
    Refuse(path, kSysFileMissing, err, kind, message);
    errno = err;
    return -1;
  }
  return fd;
}

FILE* SysFopenRegularFile(const char* path, const char* mode, int* kind, std::string* message) {
  // Only "rb" and "r+b" are accepted, and anything else is refused with EINVAL before any open.
  const bool update = mode && std::strcmp(mode, "r+b") == 0;
  if (!mode || (!update && std::strcmp(mode, "rb") != 0)) {
    Refuse(path, kSysFileMissing, EINVAL, kind, message);
    errno = EINVAL;
    return nullptr;
  }
  const int fd = SysOpenRegularFile(path, update, kind, message);
  if (fd < 0) return nullptr;
  // On success the stream owns the descriptor; if fdopen fails, it is closed here.
  FILE* f = ::fdopen(fd, mode);
  if (!f) {
    const int err = errno;
    ::close(fd);
    Refuse(path, kSysFileMissing, err, kind, message);
    errno = err;
  }
  return f;
}

// A dangling link, or a null path, gives kSysFileMissing.
int SysFileKindOf(const char* path) {
  struct stat st {};
  if (!path || ::stat(path, &st) != 0) return kSysFileMissing;
  return KindOfMode(st.st_mode);
}
