// The stream layer: one interface over disk files and caller-owned memory
// blocks, with exact reads and writes, seeks, and line-oriented text that
// accepts CR, LF and CR LF endings and writes CR LF. Statuses come from the
// module's list (filter/base/status.h).
#pragma once

#include <cstddef>

// A file spec is a path, or a memory block when path[0] is 0 and path[1] 'm'.
constexpr size_t kFileSpecPathSize = 1024;
struct FileSpec {
  char path[kFileSpecPathSize];
  unsigned char* memory;  // memory block (not owned)
  size_t capacity;
  size_t length;  // bytes of data in the block; a write stream updates it
};
int FileSpecSetPath(FileSpec* spec, const char* path);
int FileSpecSetMemory(FileSpec* spec, void* block, size_t capacity, size_t length);
bool FileSpecIsMemory(const FileSpec* spec);

struct FileStream {
  void* file;  // FILE*
  FileSpec* spec;
  size_t pos;
  size_t end;
  bool isMemory;
  bool writable;
};
// mode "rb", "wb" or "r+b" (falls back to "w+b"). kErrOpen when it cannot be opened.
int StreamOpen(FileStream* s, FileSpec* spec, const char* mode);
int StreamClose(FileStream* s);
int StreamDelete(const FileSpec* spec);
int StreamRead(FileStream* s, void* buf, size_t n);         // short read kErrRead
int StreamWrite(FileStream* s, const void* buf, size_t n);  // short write kErrWrite
enum { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };
int StreamSeek(FileStream* s, long offset, int whence);  // kErrNotFound, kErrSystem outside a block
int StreamTell(const FileStream* s, long* pos);
// A line without its CR, LF or CR LF, at most size - 2 bytes; kErrRead at the end.
int StreamReadLine(FileStream* s, char* buf, size_t size);
// Writes text with every LF turned into CR LF.
int StreamWriteText(FileStream* s, const char* text);
