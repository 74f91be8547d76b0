// The stream layer over disk files and caller-owned memory blocks.
#include "filter/base/stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "filter/base/status.h"
#include "platform/sys/regular_file.h"

namespace {

FILE* File(const FileStream* s) { return static_cast<FILE*>(s->file); }

}  // namespace

// A path must be non-empty and leave room for its terminator: 1023 characters fit, 1024 are
// rejected. Clearing the spec also clears its memory fields.
int FileSpecSetPath(FileSpec* spec, const char* path) {
  if (!spec || !path || !path[0]) return kErrParam;
  const size_t n = std::strlen(path);
  if (n >= kFileSpecPathSize) return kErrParam;
  std::memset(spec, 0, sizeof *spec);
  std::memcpy(spec->path, path, n + 1);
  return kOk;
}

// path[0] = 0 with path[1] = 'm' marks a memory spec. An empty path spec has path[0] = 0 too, but
// StreamOpen rejects it because path[1] is not 'm'.
int FileSpecSetMemory(FileSpec* spec, void* block, size_t capacity, size_t length) {
  if (!spec || !block || length > capacity) return kErrParam;
  std::memset(spec, 0, sizeof *spec);
  spec->path[0] = 0;
  spec->path[1] = 'm';
  spec->memory = static_cast<unsigned char*>(block);
  spec->capacity = capacity;
  spec->length = length;
  return kOk;
}

bool FileSpecIsMemory(const FileSpec* spec) { return spec && spec->path[0] == 0 && spec->path[1] == 'm'; }

int StreamOpen(FileStream* s, FileSpec* spec, const char* mode) {
  if (!s || !spec || !mode) return kErrParam;
  std::memset(s, 0, sizeof *s);
  const bool read = std::strcmp(mode, "rb") == 0;
  const bool write = std::strcmp(mode, "wb") == 0;
  const bool update = std::strcmp(mode, "r+b") == 0;
  if (!read && !write && !update) return kErrParam;
  s->spec = spec;
  s->writable = !read;
  if (FileSpecIsMemory(spec)) {
    if (!spec->memory) return kErrOpen;
    s->isMemory = true;
    // "wb" on a memory spec truncates the data to length 0 and keeps the capacity.
    if (write) spec->length = 0;
    s->end = spec->length;
    return kOk;
  }
  if (!spec->path[0]) return kErrOpen;
  // The terminator is forced so fopen always gets a terminated string, even when the spec was
  // filled in directly.
  spec->path[kFileSpecPathSize - 1] = 0;
  // Files that are read are opened only when regular, so a FIFO or device
  // named in a preference or a chooser cannot stall the module.
  int kind = kSysFileRegular;
  FILE* f = write ? std::fopen(spec->path, mode) : SysFopenRegularFile(spec->path, mode, &kind, nullptr);
  // "r+b" falls back to "w+b", creating the file, only when the regular-file open reports a
  // missing file with ENOENT; any other failure stays kErrOpen.
  if (!f && update && kind == kSysFileMissing && errno == ENOENT) f = std::fopen(spec->path, "w+b");
  if (!f) return kErrOpen;
  s->file = f;
  return kOk;
}

int StreamClose(FileStream* s) {
  if (!s) return kErrParam;
  int status = kOk;
  if (s->file) {
    // A failing fclose counts only for writable streams, where buffered data may have been lost.
    if (std::fclose(File(s)) != 0 && s->writable) status = kErrWrite;
    s->file = nullptr;
  }
  if (s->isMemory && s->writable && s->spec) s->spec->length = s->end;
  s->spec = nullptr;
  s->isMemory = false;
  return status;
}

int StreamDelete(const FileSpec* spec) {
  if (!spec) return kErrParam;
  if (FileSpecIsMemory(spec)) return kOk;
  return std::remove(spec->path) == 0 ? kOk : kErrSystem;
}

int StreamRead(FileStream* s, void* buf, size_t n) {
  if (!s || (!buf && n)) return kErrParam;
  if (n == 0) return kOk;
  if (s->isMemory) {
    // The test is written as n > end - pos so pos + n cannot overflow; a short read copies nothing
    // and leaves pos at end.
    if (s->pos > s->end || n > s->end - s->pos) {
      s->pos = s->end;
      return kErrRead;
    }
    std::memcpy(buf, s->spec->memory + s->pos, n);
    s->pos += n;
    return kOk;
  }
  if (!s->file) return kErrParam;
  return std::fread(buf, 1, n, File(s)) == n ? kOk : kErrRead;
}

int StreamWrite(FileStream* s, const void* buf, size_t n) {
  if (!s || (!buf && n)) return kErrParam;
  if (!s->writable) return kErrWrite;
  if (n == 0) return kOk;
  if (s->isMemory) {
    const size_t cap = s->spec->capacity;
    // Writes may grow the data up to the capacity but never past it; end and the spec's length
    // follow the furthest byte written.
    if (s->pos > cap || n > cap - s->pos) return kErrWrite;
    std::memcpy(s->spec->memory + s->pos, buf, n);
    s->pos += n;
    if (s->pos > s->end) s->end = s->pos;
    s->spec->length = s->end;
    return kOk;
  }
  if (!s->file) return kErrParam;
  return std::fwrite(buf, 1, n, File(s)) == n ? kOk : kErrWrite;
}

int StreamSeek(FileStream* s, long offset, int whence) {
  if (!s) return kErrParam;
  if (s->isMemory) {
    long long base = whence == kSeekSet ? 0 : whence == kSeekCur ? (long long)s->pos : (long long)s->end;
    if (whence < kSeekSet || whence > kSeekEnd) return kErrNotFound;
    long long target = base + offset;
    // Memory seeks stay within the data: with end 10, SEEK_END + 1 fails with kErrSystem, and
    // SEEK_END - 10 reaches 0.
    if (target < 0 || (unsigned long long)target > s->end) return kErrSystem;
    s->pos = size_t(target);
    return kOk;
  }
  if (!s->file) return kErrParam;
  const int w = whence == kSeekSet ? SEEK_SET : whence == kSeekCur ? SEEK_CUR : whence == kSeekEnd ? SEEK_END : -1;
  if (w < 0) return kErrNotFound;
  return std::fseek(File(s), offset, w) == 0 ? kOk : kErrNotFound;
}

int StreamTell(const FileStream* s, long* pos) {
  if (!s || !pos) return kErrParam;
  if (s->isMemory) {
    *pos = long(s->pos);
    return kOk;
  }
  if (!s->file) return kErrParam;
  long p = std::ftell(File(s));
  if (p < 0) return kErrNotFound;
  *pos = p;
  return kOk;
}

namespace {

// One byte, or -1 at the end.
int NextByte(FileStream* s) {
  // Bytes come back as 0 to 255, so -1 can only mean the end.
  if (s->isMemory) return s->pos < s->end ? s->spec->memory[s->pos++] : -1;
  return std::fgetc(File(s));
}

// In memory, stepping back is enough; it always follows a successful NextByte, so pos is above 0.
void PutBack(FileStream* s, int c) {
  if (s->isMemory)
    --s->pos;
  else
    std::ungetc(c, File(s));
}

}  // namespace

int StreamReadLine(FileStream* s, char* buf, size_t size) {
  if (!s || !buf || size < 3) return kErrParam;
  if (!s->isMemory && !s->file) return kErrParam;
  // At most size - 2 characters are stored before the terminator: size 5 holds up to 3.
  const size_t limit = size - 2;
  size_t n = 0;
  int c = NextByte(s);
  if (c < 0) {
    buf[0] = 0;
    return kErrRead;
  }
  while (c >= 0 && c != '\r' && c != '\n') {
    buf[n++] = char(c);
    if (n == limit) break;
    c = NextByte(s);
  }
  buf[n] = 0;
  // When the buffer fills, the next byte is peeked; if it is not a line ending it is put back, so
  // the next call continues the same line.
  if (n == limit) {
    // The buffer is full: the line's ending, if it follows, is consumed too.
    c = NextByte(s);
    if (c >= 0 && c != '\r' && c != '\n') {
      PutBack(s, c);
      return kOk;
    }
  }
  // CR LF counts as one ending; after a lone CR the following byte is put back.
  if (c == '\r') {
    int next = NextByte(s);
    if (next >= 0 && next != '\n') PutBack(s, next);
  }
  return kOk;
}

int StreamWriteText(FileStream* s, const char* text) {
  if (!s || !text) return kErrParam;
  const char* start = text;
  for (const char* p = text;; ++p) {
    if (*p == '\n' || *p == 0) {
      // The text before each LF is written, then CR LF, so "a\nb" becomes "a\r\nb"; empty segments
      // write nothing.
      int status = StreamWrite(s, start, size_t(p - start));
      if (status != 0) return status;
      if (*p == 0) return kOk;
      status = StreamWrite(s, "\r\n", 2);
      if (status != 0) return status;
      start = p + 1;
    }
  }
}
