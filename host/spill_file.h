// A temporary file without a name, for decoded images too big to hold in
// memory: made with O_TMPFILE in the temporary folder, so nothing is left
// behind however the process ends. Where the file system cannot do that, a
// named file is made and removed at once (kept in the temporary-file
// registry for the moment it has a name). Read and written at offsets, so
// what it holds stays in the page cache, never in the process's own memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class SpillFile {
 public:
  SpillFile() = default;
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  int open(std::string& error);
  int write(uint64_t offset, const void* data, size_t bytes, std::string& error);
  int read(uint64_t offset, void* data, size_t bytes, std::string& error);

 private:
  int fd_ = -1;
};

}  // namespace host
