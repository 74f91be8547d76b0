// The profile writer: header, tag table and tag data, each tag padded with
// zeros to a multiple of 4 bytes. The whole profile is built in one block
// and written at once, so a failed write leaves no half profile behind.
#include <cstdio>
#include <ctime>
#include <memory>

#include "filter/icc/icc_internal.h"

namespace {

// The Unicode part of a description holds UTF-16 code units; file names
// arrive as UTF-8, so they are decoded (a stray byte stands for itself).
// Returns the number of units put.
size_t PutUtf16(IccOut* o, const char* text) {
  // The lead byte decides how many continuation bytes must follow. A lead of 0xF8 or above, a lone
  // continuation byte, or a sequence with a bad continuation is written as that one byte's value.
  // For example, E2 82 AC gives c = 0x2, then 0x82, then 0x20AC.
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  size_t n = 0;
  while (*s) {
    uint32_t c = *s;
    const int extra = c >= 0xF8 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    bool ok = true;
    for (int k = 1; k <= extra && ok; ++k) ok = (s[k] & 0xC0) == 0x80;
    if (extra && ok) {
      c &= 0x3Fu >> extra;
      for (int k = 1; k <= extra; ++k) c = c << 6 | (s[k] & 0x3Fu);
      s += extra + 1;
    } else {
      s += 1;
    }
    // Code points above U+FFFF become a surrogate pair; for example, U+1F600 gives 0xF600 after
    // the subtraction, so 0xD83D then 0xDE00.
    if (c >= 0x10000) {
      IccPut16(o, 0xD800 + ((c - 0x10000) >> 10));
      IccPut16(o, 0xDC00 + ((c - 0x10000) & 0x3FF));
      n += 2;
    } else {
      IccPut16(o, c);
      n += 1;
    }
  }
  return n;
}

// textDescriptionType: ASCII part (non-ASCII bytes become '?'), Unicode part
// in language 0, and an empty ScriptCode part.
void PutDescription(IccOut* o, const char* text) {
  // Both the ASCII count and the Unicode count include the terminating zero. The Unicode count
  // comes from a first PutUtf16 pass into an IccOut with null data, which only advances pos.
  const size_t n = std::strlen(text);
  IccPut32(o, IccSig("desc"));
  IccPut32(o, 0);
  IccPut32(o, uint32_t(n + 1));
  for (size_t i = 0; i < n; ++i) IccPut8(o, uint8_t(text[i]) < 0x80 ? uint8_t(text[i]) : '?');
  IccPut8(o, 0);
  IccOut count{nullptr, 0};
  const size_t units = PutUtf16(&count, text);
  IccPut32(o, 0);
  IccPut32(o, uint32_t(units + 1));
  PutUtf16(o, text);
  IccPut16(o, 0);
  IccPut16(o, 0);  // ScriptCode code
  IccPut8(o, 0);   // ScriptCode count
  // The ScriptCode part has a fixed size, so its unused bytes are filled with zeros.
  IccPutZeros(o, 67);
}

// Precision 2 writes 16-bit entries and the two table-size fields. Any other precision writes one
// byte per entry, clamped at 255, and no sizes.
void PutLut(IccOut* o, const IccLut& lut) {
  const bool wide = lut.precision == 2;
  IccPut8(o, uint32_t(lut.inputs));
  IccPut8(o, uint32_t(lut.outputs));
  IccPut8(o, uint32_t(lut.gridPoints));
  IccPut8(o, 0);
  for (int32_t m : lut.matrix) IccPut32(o, uint32_t(m));
  if (wide) {
    IccPut16(o, uint32_t(lut.inEntries));
    IccPut16(o, uint32_t(lut.outEntries));
  }
  const uint64_t clut = IccLutClutEntries(lut.inputs, lut.outputs, lut.gridPoints, UINT32_MAX);
  auto put = [&](const uint16_t* v, uint64_t n) {
    // In the measuring pass the tables are not walked; pos only advances by the entry count times
    // the entry width.
    if (!o->data) {
      o->pos += size_t(n) * (wide ? 2 : 1);
      return;
    }
    for (uint64_t i = 0; i < n; ++i) wide ? IccPut16(o, v[i]) : IccPut8(o, v[i] > 255 ? 255 : v[i]);
  };
  put(lut.inTables, uint64_t(lut.inputs) * uint64_t(lut.inEntries));
  put(lut.clut, clut);
  put(lut.outTables, uint64_t(lut.outputs) * uint64_t(lut.outEntries));
}

// 'desc' writes its own signature and reserved word, so it returns before the common header. Every
// other type gets its signature and four zero bytes first. A non-empty payload with a null
// pointer, or a type with no known layout, gives kErrParam.
int PutTyped(IccOut* o, const IccTag& tag) {
  if (tag.type == IccSig("desc")) {
    if (!tag.text) return kErrParam;
    PutDescription(o, tag.text);
    return kOk;
  }
  IccPut32(o, tag.type);
  IccPut32(o, 0);
  if (tag.type == IccSig("text")) {
    if (!tag.text) return kErrParam;
    IccPutBytes(o, tag.text, std::strlen(tag.text) + 1);
  } else if (tag.type == IccSig("curv")) {
    if (tag.curveCount && !tag.curve) return kErrParam;
    IccPut32(o, tag.curveCount);
    for (uint32_t i = 0; i < tag.curveCount; ++i) IccPut16(o, tag.curve[i]);
  } else if (tag.type == IccSig("mft1") || tag.type == IccSig("mft2")) {
    if (!tag.lut.clut || !tag.lut.inTables || !tag.lut.outTables) return kErrParam;
    PutLut(o, tag.lut);
  } else if (tag.type == IccSig("pseq")) {
    if (tag.seqCount && !tag.seq) return kErrParam;
    IccPut32(o, tag.seqCount);
    for (uint32_t i = 0; i < tag.seqCount; ++i) {
      const IccSeqEntry& e = tag.seq[i];
      IccPut32(o, e.manufacturer);
      IccPut32(o, e.model);
      IccPut64(o, e.attributes);
      IccPut32(o, e.technology);
      PutDescription(o, e.manufacturerText);
      PutDescription(o, e.modelText);
    }
  } else if (tag.type == IccSig("data")) {
    if (tag.byteCount && !tag.bytes) return kErrParam;
    IccPut32(o, tag.dataFlag);
    IccPutBytes(o, tag.bytes, tag.byteCount);
  } else if (tag.type == IccSig("ncol")) {
    // The message is printed only in the writing pass, so measuring stays silent; the tag keeps
    // just its 8-byte header.
    if (o->data) std::fprintf(stderr, "未实现的类型：%lu.\n", static_cast<unsigned long>(tag.type));
  } else if (const IccValueLayout* layout = IccFindValueLayout(tag.type)) {
    // A layout that reports zero bytes for the given values counts as invalid input.
    if (IccValueBytes(layout, tag.values, tag.valueCount) == 0) return kErrParam;
    IccPutValues(o, layout, tag.values, tag.valueCount);
  } else {
    return kErrParam;
  }
  return kOk;
}

// Measures (o->data null) or writes one tag's data, without its padding.
int PutTag(IccOut* o, const IccTag& tag) {
  // Typed tags are padded with zeros up to minSize. Raw tags are copied as they are, and any other
  // kind writes nothing here.
  const size_t start = o->pos;
  if (tag.kind == kIccTagRaw) {
    IccPutBytes(o, tag.bytes, tag.byteCount);
  } else if (tag.kind == kIccTagTyped) {
    const int status = PutTyped(o, tag);
    if (status != kOk) return status;
    if (o->pos - start < tag.minSize) IccPutZeros(o, tag.minSize - (o->pos - start));
  }
  return kOk;
}

// The size argument comes from IccProfileLayout, so the header matches the block. The date is the
// current UTC time as six 16-bit fields, with the full year and a 1-based month.
void PutHeader(IccOut* o, const IccHeaderParams& h, uint32_t size) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  IccPut32(o, size);
  IccPut32(o, IccSig("appl"));
  IccPut32(o, 0x02100000);
  IccPut32(o, IccDeviceClassSig(h.deviceClass));
  IccPut32(o, IccColourSpaceSig(h.colourSpace));
  IccPut32(o, IccPcsSig(h.pcs));
  const int date[6] = {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
  for (int d : date) IccPut16(o, uint32_t(d));
  IccPut32(o, IccSig("acsp"));
  IccPut32(o, IccSig("APPL"));
  IccPut32(o, 0);
  IccPut32(o, h.manufacturer);
  IccPut32(o, h.model);
  IccPut64(o, 0);
  IccPut32(o, uint32_t(h.intent));
  // The header's illuminant is written as XYZ in s15.16 fixed point.
  IccPut32(o, uint32_t(IccToS15Fixed16(0.9642)));
  IccPut32(o, uint32_t(IccToS15Fixed16(1.0)));
  IccPut32(o, uint32_t(IccToS15Fixed16(0.8249)));
  IccPut32(o, IccSig("    "));
  IccPutZeros(o, 44);
}

}  // namespace

// Measures every non-shared tag in a pass with null data, then stores its size and its padding to
// a multiple of 4; for example, 13 bytes get padding 3. A shared tag must name an earlier tag that
// is not itself shared, and it gets size 0. The 64-bit total is checked after each tag, so a
// profile above UINT32_MAX bytes gives kErrParam instead of wrapping.
int IccProfileLayout(IccProfile* profile, uint32_t* size) {
  if (!profile || !size || profile->tagCount < 0) return kErrParam;
  uint64_t total = kIccHeaderSize + 4 + kIccTagEntrySize * uint64_t(profile->tagCount);
  for (int i = 0; i < profile->tagCount; ++i) {
    IccTag& tag = profile->tags[i];
    if (tag.kind == kIccTagShared) {
      if (tag.shared < 0 || tag.shared >= i || profile->tags[tag.shared].kind == kIccTagShared)
        return kErrParam;
      tag.size = tag.padding = 0;
      continue;
    }
    IccOut measure{nullptr, 0};
    const int status = PutTag(&measure, tag);
    if (status != kOk) return status;
    if (measure.pos > UINT32_MAX) return kErrParam;
    tag.size = uint32_t(measure.pos);
    tag.padding = (4 - tag.size % 4) % 4;
    total += tag.size + tag.padding;
    if (total > UINT32_MAX) return kErrParam;
  }
  *size = uint32_t(total);
  return kOk;
}

// Relies on the sizes and paddings that IccProfileLayout has just stored. The whole profile is
// built in memory before the stream is opened.
int IccProfileWrite(IccProfile* profile, FileSpec* spec) {
  if (!profile || !spec) return kErrParam;
  uint32_t size = 0;
  int status = IccProfileLayout(profile, &size);
  if (status != kOk) return status;
  std::unique_ptr<uint8_t, GuardedDeleter> block(IccAllocArray<uint8_t>(size));
  if (!block) return kErrMemory;
  IccOut o{block.get(), 0};
  PutHeader(&o, profile->header, size);
  IccPut32(&o, uint32_t(profile->tagCount));
  std::unique_ptr<uint32_t, GuardedDeleter> offsets(IccAllocArray<uint32_t>(uint64_t(profile->tagCount) + 1));
  if (!offsets) return kErrMemory;
  // Data starts right after the tag table. A non-shared tag takes the current offset and advances
  // it by its padded size. A shared tag reuses its target's offset and size, so both table entries
  // point at one copy.
  uint32_t offset = uint32_t(kIccHeaderSize + 4 + kIccTagEntrySize * size_t(profile->tagCount));
  for (int i = 0; i < profile->tagCount; ++i) {
    const IccTag& tag = profile->tags[i];
    // Layout checked that a shared tag's target comes before it.
    const int from = tag.kind == kIccTagShared ? tag.shared : i;
    offsets.get()[i] = from == i ? offset : offsets.get()[from];
    if (from == i) offset += tag.size + tag.padding;
    IccPut32(&o, tag.sig);
    IccPut32(&o, offsets.get()[i]);
    IccPut32(&o, profile->tags[from].size);
  }
  for (int i = 0; i < profile->tagCount && status == kOk; ++i)
    if (profile->tags[i].kind != kIccTagShared) {
      status = PutTag(&o, profile->tags[i]);
      IccPutZeros(&o, profile->tags[i].padding);
    }
  // pos must land exactly on the layout size; a mismatch between the measuring and writing passes
  // gives kErrParam.
  if (status != kOk || o.pos != size) return status != kOk ? status : kErrParam;

  FileStream s;
  status = StreamOpen(&s, spec, "wb");
  if (status != kOk) return status;
  status = StreamWrite(&s, block.get(), size);
  // The stream is closed even after a failed write. The close status counts only if the write
  // succeeded, and any failure deletes the file named by spec.
  const int closed = StreamClose(&s);
  if (status == kOk) status = closed;
  if (status != kOk) StreamDelete(spec);
  return status;
}
