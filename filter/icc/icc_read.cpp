// The profile reader. Every count, offset and size comes from the file, so
// each is checked against the bytes the profile really holds before anything
// is read or allocated; sums are taken in 64 bits. A file that breaks a rule
// is kErrFormat.
#include <algorithm>
#include <climits>
#include <memory>

#include "filter/icc/icc_internal.h"

namespace {

using Bytes = std::unique_ptr<uint8_t, GuardedDeleter>;

// Seeks before every read, so no caller depends on where an earlier call left the stream. Offsets
// past LONG_MAX are refused because StreamSeek takes a long; kErrRead and kErrNotFound from the
// stream come back as kErrFormat, so a profile that promises bytes the file lacks is reported as
// kErrFormat.
int ReadAt(FileStream* s, uint64_t offset, void* buf, size_t n) {
  if (offset > uint64_t(LONG_MAX)) return kErrFormat;
  int status = StreamSeek(s, long(offset), kSeekSet);
  if (status == kOk) status = StreamRead(s, buf, n);
  return status == kErrRead || status == kErrNotFound ? kErrFormat : status;
}

// Leaves the stream at its end; the reads that follow go through ReadAt, which seeks first.
int StreamLength(FileStream* s, uint64_t* length) {
  long end = 0;
  int status = StreamSeek(s, 0, kSeekEnd);
  if (status == kOk) status = StreamTell(s, &end);
  if (status == kOk && end < 0) status = kErrRead;
  *length = uint64_t(end);
  return status;
}

// Copies up to the first zero byte or n bytes, whichever comes first; the zeroed block, one byte
// longer, keeps the result terminated. Example: n = 5 over "ab\0cd" gives "ab".
char* TextOf(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len]) ++len;
  char* text = IccAllocArray<char>(len + 1);
  if (text) std::memcpy(text, p, len);
  return text;
}

// The caller must hold n * precision bytes at p; lut16 values are big-endian pairs, lut8 values
// single bytes.
uint16_t* Widened(const uint8_t* p, uint64_t n, int precision) {
  uint16_t* v = IccAllocArray<uint16_t>(n);
  if (v)
    for (uint64_t i = 0; i < n; ++i) v[i] = precision == 2 ? IccGet16(p + 2 * i) : p[i];
  return v;
}

// The 48-byte lut8 head (52 for lut16, whose two entry counts sit at 48 and 50) holds the channel
// and grid counts at 8..10 and the matrix at 12..47.
int ParseLut(const uint8_t* b, uint64_t size, IccLut* lut) {
  const int precision = IccGet32(b) == IccSig("mft2") ? 2 : 1;
  const uint64_t head = precision == 2 ? 52 : 48;
  if (size < head) return kErrFormat;
  const int inputs = b[8], outputs = b[9], grid = b[10];
  if (inputs < 1 || inputs > 15 || outputs < 1 || outputs > 15) return kErrFormat;
  const int inEntries = precision == 2 ? IccGet16(b + 48) : 256;
  const int outEntries = precision == 2 ? IccGet16(b + 50) : 256;
  if (inEntries < 2 || inEntries > 4096 || outEntries < 2 || outEntries > 4096) return kErrFormat;
  // Passing size as the limit keeps the CLUT count no larger than the tag, so the 64-bit sum below
  // cannot wrap. Example: a lut16 with 3 inputs, 3 outputs, 17 points and 256-entry tables needs
  // 52 + (768 + 14739 + 768) * 2 = 32602 bytes.
  const uint64_t clut = IccLutClutEntries(inputs, outputs, grid, size);
  const uint64_t inCount = uint64_t(inputs) * uint64_t(inEntries);
  const uint64_t outCount = uint64_t(outputs) * uint64_t(outEntries);
  if (clut == 0 || head + (inCount + clut + outCount) * uint64_t(precision) > size) return kErrFormat;
  lut->precision = precision;
  lut->inputs = inputs;
  lut->outputs = outputs;
  lut->gridPoints = grid;
  for (int i = 0; i < 9; ++i) lut->matrix[i] = int32_t(IccGet32(b + 12 + 4 * i));
  lut->inEntries = inEntries;
  lut->outEntries = outEntries;
  const uint8_t* p = b + head;
  lut->inTables = Widened(p, inCount, precision);
  p += inCount * uint64_t(precision);
  lut->clut = Widened(p, clut, precision);
  p += clut * uint64_t(precision);
  lut->outTables = Widened(p, outCount, precision);
  // On kErrMemory some tables may already be set; the caller's IccTagFree releases them.
  return lut->inTables && lut->clut && lut->outTables ? kOk : kErrMemory;
}

// Fills the typed fields of tag from its raw bytes b (size bytes, >= 8).
int Parse(const uint8_t* b, uint64_t size, IccTag* tag) {
  const uint32_t type = IccGet32(b);
  if (type == IccSig("desc")) {
    // desc: the ASCII count sits at 8 and the text starts at 12; the count must fit inside the
    // tag.
    if (size < 12) return kErrFormat;
    const uint64_t n = IccGet32(b + 8);
    if (12 + n > size) return kErrFormat;
    tag->text = TextOf(b + 12, size_t(n));
    return tag->text ? kOk : kErrMemory;
  }
  if (type == IccSig("text")) {
    // text: everything after the 8-byte header, cut at the first zero byte.
    tag->text = TextOf(b + 8, size_t(size - 8));
    return tag->text ? kOk : kErrMemory;
  }
  if (type == IccSig("XYZ ")) {
    // Three s15Fixed16 numbers per 12 bytes, with trailing bytes ignored: a 20-byte tag gives one
    // triple, and a tag under 20 bytes is refused.
    const uint64_t n = (size - 8) / 12 * 3;
    if (n == 0) return kErrFormat;
    if (!(tag->values = IccAllocArray<double>(n))) return kErrMemory;
    for (uint64_t i = 0; i < n; ++i) tag->values[i] = int32_t(IccGet32(b + 8 + 4 * i)) / 65536.0;
    tag->valueCount = uint32_t(n);
    return kOk;
  }
  if (type == IccSig("curv")) {
    if (size < 12) return kErrFormat;
    const uint64_t n = IccGet32(b + 8);
    if (12 + 2 * n > size) return kErrFormat;
    // A count of 0 leaves curve null and curveCount 0 without failing.
    if (n && !(tag->curve = Widened(b + 12, n, 2))) return kErrMemory;
    tag->curveCount = uint32_t(n);
    return kOk;
  }
  // IccReadTagParsed lets only mft1 and mft2 reach this point.
  return ParseLut(b, size, &tag->lut);
}

}  // namespace

int IccReadHeaderFields(FileStream* s, IccHeader* header) {
  if (!s || !header) return kErrParam;
  std::memset(header, 0, sizeof *header);
  uint64_t length = 0;
  int status = StreamLength(s, &length);
  if (status != kOk) return status;
  // Checked before reading, so a file shorter than a header gives kErrFormat rather than a short
  // read.
  if (length < kIccHeaderSize) return kErrFormat;
  uint8_t b[kIccHeaderSize];
  if ((status = ReadAt(s, 0, b, sizeof b)) != kOk) return status;
  header->size = IccGet32(b);
  header->cmm = IccGet32(b + 4);
  header->version = IccGet32(b + 8);
  header->deviceClass = IccGet32(b + 12);
  header->colourSpace = IccGet32(b + 16);
  header->pcs = IccGet32(b + 20);
  for (int i = 0; i < 6; ++i) header->date[i] = IccGet16(b + 24 + 2 * i);
  header->magic = IccGet32(b + 36);
  header->manufacturer = IccGet32(b + 48);
  header->model = IccGet32(b + 52);
  header->intent = IccGet32(b + 64);
  // A size past the end is a cut-off file; one below the table is nonsense.
  if (header->magic != IccSig("acsp") || header->size < kIccHeaderSize + 4 || header->size > length)
    return kErrFormat;
  return kOk;
}

int IccReadHeader(FileStream* s, IccHeader* header) {
  const int status = IccReadHeaderFields(s, header);
  if (status != kOk) return status;
  const uint32_t c = header->deviceClass;
  const bool pcsOk = header->pcs == IccSig("XYZ ") || header->pcs == IccSig("Lab ");
  const bool classOk =
      c == IccSig("link") || ((c == IccSig("mntr") || c == IccSig("prtr") || c == IccSig("scnr")) && pcsOk);
  return classOk ? kOk : kErrFormat;
}

int IccReadTagTable(FileStream* s, const IccHeader* header, IccTagTable* table) {
  if (!table) return kErrParam;
  std::memset(table, 0, sizeof *table);
  // The header size must leave room for the 4-byte tag count at offset 128.
  if (!s || !header || header->size < kIccHeaderSize + 4) return kErrParam;
  uint8_t countBytes[4];
  int status = ReadAt(s, kIccHeaderSize, countBytes, 4);
  if (status != kOk) return status;
  const uint64_t count = IccGet32(countBytes);
  const uint64_t limit = header->size;
  // 12 * count is taken in 64 bits, so a huge count cannot wrap past the test; the kIccMaxTags
  // bound also keeps count within the stack array used for the duplicate check. Entries must lie
  // below header->size, which IccReadHeaderFields already kept within the file.
  if (kIccHeaderSize + 4 + kIccTagEntrySize * count > limit || count > kIccMaxTags) return kErrFormat;
  table->limit = header->size;
  if (count == 0) return kOk;
  // raw is released by its deleter on every return; entries is freed here directly only until the
  // table owns it.
  Bytes raw(IccAllocArray<uint8_t>(kIccTagEntrySize * count));
  IccTagEntry* entries = IccAllocArray<IccTagEntry>(count);
  if (!raw || !entries) {
    GuardedFree(entries);
    return kErrMemory;
  }
  // From here the table owns entries, so IccTagTableFree below releases them on any later failure.
  table->entries = entries;
  table->count = uint32_t(count);
  status = ReadAt(s, kIccHeaderSize + 4, raw.get(), size_t(kIccTagEntrySize * count));
  for (uint64_t i = 0; i < count && status == kOk; ++i) {
    const uint8_t* e = raw.get() + kIccTagEntrySize * i;
    entries[i] = IccTagEntry{IccGet32(e), IccGet32(e + 4), IccGet32(e + 8)};
    // The sum is taken in 64 bits, so offset + size cannot wrap to a small value.
    if (uint64_t(entries[i].offset) + entries[i].size > limit) status = kErrFormat;
  }
  // Two tags of one signature: which one a reader takes would be a guess.
  if (status == kOk) {
    uint32_t sigs[kIccMaxTags];
    // The duplicate test runs on a sorted copy, so the entries keep their file order.
    for (uint64_t i = 0; i < count; ++i) sigs[i] = entries[i].sig;
    std::sort(sigs, sigs + count);
    if (std::adjacent_find(sigs, sigs + count) != sigs + count) status = kErrFormat;
  }
  if (status != kOk) IccTagTableFree(table);
  return status;
}

void IccTagTableFree(IccTagTable* table) {
  if (!table) return;
  GuardedFree(table->entries);
  std::memset(table, 0, sizeof *table);
}

// Returns the first match, which is the only one in a table that IccReadTagTable accepted.
int IccTagTableFind(const IccTagTable* table, uint32_t sig) {
  if (!table) return -1;
  for (uint32_t i = 0; i < table->count; ++i)
    if (table->entries[i].sig == sig) return int(i);
  return -1;
}

int IccReadTagRaw(FileStream* s, const IccTagTable* table, int index, IccTag* tag) {
  if (!tag) return kErrParam;
  std::memset(tag, 0, sizeof *tag);
  if (!s || !table || index < 0 || uint32_t(index) >= table->count) return kErrParam;
  const IccTagEntry& e = table->entries[index];
  // Each entry is checked again against limit, so a table filled by other code is held to the same
  // bound; under 8 bytes there is no type header.
  if (e.size < 8 || uint64_t(e.offset) + e.size > table->limit) return kErrFormat;
  Bytes bytes(IccAllocArray<uint8_t>(e.size));
  if (!bytes) return kErrMemory;
  const int status = ReadAt(s, e.offset, bytes.get(), e.size);
  // On failure the tag stays zeroed and the deleter frees the block; ownership passes to the tag
  // only after the read succeeds.
  if (status != kOk) return status;
  tag->sig = e.sig;
  tag->type = IccGet32(bytes.get());
  tag->kind = kIccTagRaw;
  tag->byteCount = e.size;
  tag->bytes = bytes.release();
  return kOk;
}

int IccReadTagParsed(FileStream* s, const IccTagTable* table, int index, IccTag* tag) {
  int status = IccReadTagRaw(s, table, index, tag);
  if (status != kOk) return status;
  const uint32_t t = tag->type;
  // Other types stay raw and still return kOk.
  if (t != IccSig("desc") && t != IccSig("text") && t != IccSig("XYZ ") && t != IccSig("curv") &&
      t != IccSig("mft1") && t != IccSig("mft2"))
    return kOk;
  // The raw block moves into a deleter, so it is freed after parsing whether Parse succeeds or
  // not; the tag turns typed with no bytes.
  Bytes raw(tag->bytes);
  const uint32_t size = tag->byteCount;
  tag->bytes = nullptr;
  tag->byteCount = 0;
  tag->kind = kIccTagTyped;
  status = Parse(raw.get(), size, tag);
  // IccTagFree drops whatever Parse had filled in and leaves a zeroed tag.
  if (status != kOk) IccTagFree(tag);
  return status;
}
