/*
 * Makes an unnamed read-write file in the system temporary folder and moves bytes to and from it
 * at absolute offsets. open must succeed before write or read, and the destructor closes the
 * descriptor. Both transfer loops keep going until every byte has moved, retry a call cut short by
 * a signal, and treat a zero-byte transfer as an error so they cannot spin forever.
 */
#include "host/spill_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/sys/sys.h"
#include "platform/sys/temp_registry.h"

namespace host {

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

int SpillFile::open(std::string& error) {
  std::string folder;
  // An error or an empty answer from SysPathTemp falls back to /tmp.
  if (SysPathTemp(folder) != 0 || folder.empty()) folder = "/tmp";
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return 0;
  // The six X's are replaced by mkostemp with a unique suffix.
  std::string name = folder + "/.plughost-spill-XXXXXX";
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot make a temporary file in " + folder + ": " + std::strerror(errno);
    return -1;
  }
  // Registered, unlinked, then released, so a fatal signal cannot leave the name behind; the open
  // descriptor keeps the data reachable.
  SysTempKeep(name.c_str());
  ::unlink(name.c_str());
  SysTempRelease(name.c_str());
  return 0;
}

int SpillFile::write(uint64_t offset, const void* data, size_t bytes, std::string& error) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t n = ::pwrite(fd_, p, bytes, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::string("cannot write the temporary copy of the image: ") +
              (n < 0 ? std::strerror(errno) : "no space");
      return -1;
    }
    p += n, offset += uint64_t(n), bytes -= size_t(n);
  }
  return 0;
}

int SpillFile::read(uint64_t offset, void* data, size_t bytes, std::string& error) {
  auto* p = static_cast<uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t n = ::pread(fd_, p, bytes, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::string("cannot read the temporary copy of the image: ") +
              (n < 0 ? std::strerror(errno) : "it ends early");
      return -1;
    }
    p += n, offset += uint64_t(n), bytes -= size_t(n);
  }
  return 0;
}

}  // namespace host
