// ICC version 2 profiles in memory: the profile object the writer turns into
// bytes, and the reader that takes a profile file apart again. Standard
// library and filter/base only, so the fuzz target links nothing else. Every
// block comes from the guarded allocator; statuses come from the module's
// list, a damaged or hostile file is kErrFormat.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/base/status.h"
#include "filter/base/stream.h"

constexpr uint32_t IccSig(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

constexpr size_t kIccHeaderSize = 128;
constexpr size_t kIccTagEntrySize = 12;
constexpr size_t kIccTextMax = 256;  // descriptions and sequence texts we build

// ---- header ------------------------------------------------------------------------------
// What the writer is told; the signatures follow from the indices.
struct IccHeaderParams {
  int deviceClass;  // 0 scnr, 1 mntr, 2 prtr, 3 link, 4 abst, 5 spac
  int colourSpace;  // 4 CMYK, 5 GRAY, 7 Lab, 8 3CLR, else RGB; 0..7 for a link, else 0..2
  int pcs;          // 1, 2, 7 Lab; 3 GRAY; 4 RGB; 5 CMYK; 6 3CLR; else XYZ
  int intent;       // 0..3
  uint32_t manufacturer;
  uint32_t model;
};
uint32_t IccDeviceClassSig(int index);
uint32_t IccColourSpaceSig(int index);
uint32_t IccPcsSig(int index);

// What the reader found, signatures as stored.
struct IccHeader {
  uint32_t size;
  uint32_t cmm;
  uint32_t version;
  uint32_t deviceClass;
  uint32_t colourSpace;
  uint32_t pcs;
  uint16_t date[6];
  uint32_t magic;
  uint32_t intent;
  uint32_t manufacturer;
  uint32_t model;
};

// ---- tags ---------------------------------------------------------------------------------
enum IccTagKind : int {
  kIccTagTyped = 0,   // built from the fields below by the writer
  kIccTagRaw = 1,     // bytes (type header included) copied as they are
  kIccTagShared = 2,  // the data of tag `shared`, written once
};

// lut8 (precision 1) or lut16 (precision 2). Values are stored widened to 16
// bits; the CLUT runs with the first input slowest, outputs innermost.
struct IccLut {
  int precision;
  int inputs, outputs, gridPoints;
  int32_t matrix[9];  // s15Fixed16Number
  int inEntries, outEntries;
  uint16_t* inTables;   // inputs * inEntries
  uint16_t* clut;       // gridPoints ^ inputs * outputs
  uint16_t* outTables;  // outputs * outEntries
};
// CLUT entries of a lut, or 0 when the count does not fit in `limit`.
uint64_t IccLutClutEntries(int inputs, int outputs, int gridPoints, uint64_t limit);

// One profile of a profileSequenceDescType.
struct IccSeqEntry {
  uint32_t manufacturer, model;
  uint64_t attributes;
  uint32_t technology;
  char manufacturerText[kIccTextMax];
  char modelText[kIccTextMax];
};

struct IccTag {
  uint32_t sig;
  uint32_t type;
  uint32_t size;  // data bytes with the 8-byte type header; 0 until written
  uint32_t padding;
  IccTagKind kind;
  int shared;  // kIccTagShared: index of the tag whose data is used
  char* text;  // desc, text
  // XYZ, sf32, uf32, ui16, ui32, ui64, sig, dtim, meas, view, scrn: the
  // fields in file order (fixed numbers as reals; ui64 exact up to 2^53).
  double* values;
  uint32_t valueCount;
  uint16_t* curve;  // curv: one entry is a gamma in u8Fixed8Number
  uint32_t curveCount;
  IccLut lut;
  IccSeqEntry* seq;
  uint32_t seqCount;
  uint8_t* bytes;  // raw: the whole tag; data: its payload
  uint32_t byteCount;
  uint32_t dataFlag;  // data: 0 ASCII, 1 binary
  uint32_t minSize;   // typed: the tag is padded with zeros to at least this size
};
void IccTagFree(IccTag* tag);

// ---- the profile object ------------------------------------------------------------------
struct IccProfile {
  IccHeaderParams header;
  int tagCount;
  int tagCapacity;
  IccTag* tags;
};

// An empty profile; kErrParam for header indices out of range.
int IccProfileStart(IccProfile* profile, const IccHeaderParams* header);
// A profile with 'desc' (the description) and 'cprt' (the copyright text);
// kErrParam for header indices out of range or texts too long.
int IccProfileCreate(IccProfile* profile, const IccHeaderParams* header, const char* description,
                     const char* copyright);
// Only the white, black, luminance and colorant XYZ signatures; every
// component at least 0. kErrParam otherwise.
int IccAddXyzTag(IccProfile* profile, uint32_t sig, const float xyz[3]);
// The lut signatures (A2B0-2, B2A0-2, gamt, pre0-2). The profile takes the
// lut's tables (they are nulled in *lut), also on failure.
int IccAddLutTag(IccProfile* profile, uint32_t sig, IccLut* lut);
int IccAddSharedTag(IccProfile* profile, uint32_t sig, uint32_t sharedSig);
// type 'desc' or 'text'.
int IccAddTextTag(IccProfile* profile, uint32_t sig, uint32_t type, const char* text);
// bytes: the whole tag, type header included (at least 8 bytes).
int IccAddRawTag(IccProfile* profile, uint32_t sig, const uint8_t* bytes, uint32_t count);
// Moves a tag built elsewhere (a parsed or typed tag) into the profile; the
// caller's record is emptied, also on failure.
int IccAddTag(IccProfile* profile, IccTag* tag);
void IccProfileFree(IccProfile* profile);
// Index of the first tag with this signature, or -1.
int IccFindTag(const IccProfile* profile, uint32_t sig);

// Bytes the profile will take: 132 + 12 per tag + the tags and paddings.
// Fills in each tag's size and padding. kErrParam for a tag the writer cannot build.
int IccProfileLayout(IccProfile* profile, uint32_t* size);
// Writes the whole profile; a failed write to a file deletes it.
int IccProfileWrite(IccProfile* profile, FileSpec* spec);

// ---- reading ------------------------------------------------------------------------------
struct IccTagEntry {
  uint32_t sig, offset, size;
};
struct IccTagTable {
  uint32_t count;
  IccTagEntry* entries;  // guarded block
  uint32_t limit;        // the profile's bytes: every tag lies below
};

// 128 bytes at the start with 'acsp' and a size field that the stream
// holds; kErrFormat else.
int IccReadHeaderFields(FileStream* s, IccHeader* header);
// The same, and class mntr, prtr or scnr with an XYZ or Lab PCS, or class
// link.
int IccReadHeader(FileStream* s, IccHeader* header);
// Far more tags than any profile has (common readers stop at 100); a longer
// table is refused, so that the records kept per tag stay small.
constexpr uint32_t kIccMaxTags = 1024;
// The table after the header; every entry must lie inside the profile, no
// signature may come twice and there are at most kIccMaxTags entries.
int IccReadTagTable(FileStream* s, const IccHeader* header, IccTagTable* table);
void IccTagTableFree(IccTagTable* table);
int IccTagTableFind(const IccTagTable* table, uint32_t sig);  // index or -1
// The tag's bytes as a raw tag (guarded copy).
int IccReadTagRaw(FileStream* s, const IccTagTable* table, int index, IccTag* tag);
// desc, text, XYZ , curv, mft1 and mft2 parsed into a typed tag; any other
// type is read raw.
int IccReadTagParsed(FileStream* s, const IccTagTable* table, int index, IccTag* tag);
