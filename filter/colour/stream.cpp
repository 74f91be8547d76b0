// The stream layer: one interface over disk files and caller-owned memory
// blocks, with exact reads and writes, seeks, and line-oriented text that
// accepts CR, LF and CR LF endings and writes CR LF.
#include <cerrno>
#include <cstdio>

#include "filter/colour/colour_internal.h"

namespace {

// The stream keeps its file handle untyped; this turns it back into the stdio FILE that StreamOpen
// stored.
FILE* File(const ColourStream* s) { return static_cast<FILE*>(s->file); }

}  // namespace

// Empty paths are rejected, and so are paths that would not fit in path with their terminator. The
// whole spec is cleared first, so the memory fields are zero and FileSpecIsMemory does not take it
// for a block.
int FileSpecSetPath(FileSpec* spec, const char* path) {
  if (!spec || !path || !path[0]) return kColourErrParam;
  const size_t n = std::strlen(path);
  if (n >= kFileSpecPathSize) return kColourErrParam;
  std::memset(spec, 0, sizeof *spec);
  std::memcpy(spec->path, path, n + 1);
  return kColourOk;
}

// A memory spec is marked by an empty path whose second byte is 'm'. FileSpecSetPath never
// produces that, because it rejects empty strings. length is how many bytes are already readable;
// capacity bounds every write.
int FileSpecSetMemory(FileSpec* spec, void* block, size_t capacity, size_t length) {
  if (!spec || !block || length > capacity) return kColourErrParam;
  std::memset(spec, 0, sizeof *spec);
  spec->path[0] = 0;
  spec->path[1] = 'm';
  spec->memory = static_cast<unsigned char*>(block);
  spec->capacity = capacity;
  spec->length = length;
  return kColourOk;
}

bool FileSpecIsMemory(const FileSpec* spec) { return spec && spec->path[0] == 0 && spec->path[1] == 'm'; }

// Only "rb", "wb" and "r+b" are accepted. pos starts at 0 from the memset. For a memory block,
// "wb" truncates the spec's length to 0, and the stream's end starts at the spec's length.
int StreamOpen(ColourStream* s, FileSpec* spec, const char* mode) {
  if (!s || !spec || !mode) return kColourErrParam;
  std::memset(s, 0, sizeof *s);
  const bool read = std::strcmp(mode, "rb") == 0;
  const bool write = std::strcmp(mode, "wb") == 0;
  const bool update = std::strcmp(mode, "r+b") == 0;
  if (!read && !write && !update) return kColourErrParam;
  s->spec = spec;
  s->writable = !read;
  if (FileSpecIsMemory(spec)) {
    if (!spec->memory) return kColourErrOpen;
    s->isMemory = true;
    if (write) spec->length = 0;
    s->end = spec->length;
    return kColourOk;
  }
  if (!spec->path[0]) return kColourErrOpen;
  // The path array is forced to end in a terminator, so fopen never reads past it.
  spec->path[kFileSpecPathSize - 1] = 0;
  FILE* f = std::fopen(spec->path, mode);
  // When "r+b" cannot open the file, "w+b" is tried, which creates it or truncates it.
  if (!f && update) f = std::fopen(spec->path, "w+b");
  if (!f) return kColourErrOpen;
  s->file = f;
  return kColourOk;
}

int StreamClose(ColourStream* s) {
  if (!s) return kColourErrParam;
  int status = kColourOk;
  if (s->file) {
    // A close failure counts only on writable streams, where buffered data may not have reached
    // the file; on read streams it is ignored.
    if (std::fclose(File(s)) != 0 && s->writable) status = kColourErrWrite;
    s->file = nullptr;
  }
  // A writable memory stream hands its end back to the spec, so the caller sees how many bytes the
  // block now holds.
  if (s->isMemory && s->writable && s->spec) s->spec->length = s->end;
  s->spec = nullptr;
  s->isMemory = false;
  return status;
}

// A memory spec has nothing to delete and succeeds. A file that remove cannot delete gives
// kColourErrNumeric.
int StreamDelete(const FileSpec* spec) {
  if (!spec) return kColourErrParam;
  if (FileSpecIsMemory(spec)) return kColourOk;
  return std::remove(spec->path) == 0 ? kColourOk : kColourErrNumeric;
}

int StreamRead(ColourStream* s, void* buf, size_t n) {
  if (!s || (!buf && n)) return kColourErrParam;
  if (n == 0) return kColourOk;
  if (s->isMemory) {
    // A memory read copies all n bytes or none. For example, with end 10, pos 8 and n 4, 4 > 2, so
    // nothing is copied and pos moves to 10. The subtraction form cannot overflow.
    if (s->pos > s->end || n > s->end - s->pos) {
      s->pos = s->end;
      return kColourErrRead;
    }
    std::memcpy(buf, s->spec->memory + s->pos, n);
    s->pos += n;
    return kColourOk;
  }
  if (!s->file) return kColourErrParam;
  return std::fread(buf, 1, n, File(s)) == n ? kColourOk : kColourErrRead;
}

int StreamWrite(ColourStream* s, const void* buf, size_t n) {
  if (!s || (!buf && n)) return kColourErrParam;
  if (!s->writable) return kColourErrWrite;
  if (n == 0) return kColourOk;
  if (s->isMemory) {
    const size_t cap = s->spec->capacity;
    // Writes never grow the block past capacity: with capacity 100, pos 98 and n 4, the write
    // fails and nothing is copied.
    if (s->pos > cap || n > cap - s->pos) return kColourErrWrite;
    std::memcpy(s->spec->memory + s->pos, buf, n);
    s->pos += n;
    // end is the furthest byte ever written, so rewriting earlier bytes after a seek does not
    // shrink it. The spec's length follows end after each write.
    if (s->pos > s->end) s->end = s->pos;
    s->spec->length = s->end;
    return kColourOk;
  }
  if (!s->file) return kColourErrParam;
  return std::fwrite(buf, 1, n, File(s)) == n ? kColourOk : kColourErrWrite;
}

int StreamSeek(ColourStream* s, long offset, int whence) {
  if (!s) return kColourErrParam;
  if (s->isMemory) {
    // A memory seek is relative to 0, pos or end. The result must lie in 0..end, otherwise
    // kColourErrNumeric is returned with pos unchanged. For example, with end 10, kSeekEnd -3
    // gives pos 7 and kSeekEnd +1 is refused.
    long long base = whence == kSeekSet ? 0 : whence == kSeekCur ? (long long)s->pos : (long long)s->end;
    if (whence < kSeekSet || whence > kSeekEnd) return kColourErrSeek;
    long long target = base + offset;
    if (target < 0 || (unsigned long long)target > s->end) return kColourErrNumeric;
    s->pos = size_t(target);
    return kColourOk;
  }
  if (!s->file) return kColourErrParam;
  // The stream's own whence constants are mapped to stdio's; any other value is kColourErrSeek.
  const int w = whence == kSeekSet ? SEEK_SET : whence == kSeekCur ? SEEK_CUR : whence == kSeekEnd ? SEEK_END : -1;
  if (w < 0) return kColourErrSeek;
  return std::fseek(File(s), offset, w) == 0 ? kColourOk : kColourErrSeek;
}

int StreamTell(const ColourStream* s, long* pos) {
  if (!s || !pos) return kColourErrParam;
  if (s->isMemory) {
    *pos = long(s->pos);
    return kColourOk;
  }
  if (!s->file) return kColourErrParam;
  // ftell reports failure as -1, which becomes kColourErrSeek with *pos left as it was.
  long p = std::ftell(File(s));
  if (p < 0) return kColourErrSeek;
  *pos = p;
  return kColourOk;
}

namespace {

// One byte, or -1 at the end.
int NextByte(ColourStream* s) {
  // Bytes are read as unsigned char, so 0..255 never collide with -1, the same as fgetc.
  if (s->isMemory) return s->pos < s->end ? s->spec->memory[s->pos++] : -1;
  return std::fgetc(File(s));
}

// For memory this only steps pos back by one; c is not written. It is therefore valid only
// straight after a NextByte that returned a byte.
void PutBack(ColourStream* s, int c) {
  if (s->isMemory)
    --s->pos;
  else
    std::ungetc(c, File(s));
}

}  // namespace

// At most size - 2 text bytes are stored, plus the terminator. End of input before any byte gives
// kColourErrRead and an empty string. A last line with no ending still succeeds.
int StreamReadLine(ColourStream* s, char* buf, size_t size) {
  if (!s || !buf || size < 3) return kColourErrParam;
  if (!s->isMemory && !s->file) return kColourErrParam;
  const size_t limit = size - 2;
  size_t n = 0;
  int c = NextByte(s);
  if (c < 0) {
    buf[0] = 0;
    return kColourErrRead;
  }
  while (c >= 0 && c != '\r' && c != '\n') {
    buf[n++] = char(c);
    if (n == limit) break;
    c = NextByte(s);
  }
  buf[n] = 0;
  // When the text reaches the limit, the next byte is examined. An ending is consumed, together
  // with an LF after a CR. Any other byte is put back, and the next call returns the rest of the
  // line. Example: with size 5 (limit 3), "abcd\n" yields "abc", then "d".
  if (n == limit) {
    // The buffer is full: the line's ending, if it follows, is consumed too.
    c = NextByte(s);
    if (c >= 0 && c != '\r' && c != '\n') {
      PutBack(s, c);
      return kColourOk;
    }
  }
  // After a CR, a following LF completes the pair and is consumed. Any other byte is put back to
  // start the next line, so a lone CR also ends a line.
  if (c == '\r') {
    int next = NextByte(s);
    if (next >= 0 && next != '\n') PutBack(s, next);
  }
  return kColourOk;
}

// Each LF in text becomes CR LF. The text between LFs goes out in one write, so "a\nb" is written
// as "a", "\r\n", "b". A CR already before an LF is kept, giving CR CR LF. The first failing
// write's status is returned.
int StreamWriteText(ColourStream* s, const char* text) {
  if (!s || !text) return kColourErrParam;
  const char* start = text;
  for (const char* p = text;; ++p) {
    if (*p == '\n' || *p == 0) {
      int status = StreamWrite(s, start, size_t(p - start));
      if (status != 0) return status;
      if (*p == 0) return kColourOk;
      status = StreamWrite(s, "\r\n", 2);
      if (status != 0) return status;
      start = p + 1;
    }
  }
}
