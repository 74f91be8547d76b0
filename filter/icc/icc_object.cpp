// The profile object: header parameters and an ordered list of tags, built
// up tag by tag and freed in one call.
#include <cstring>

#include "filter/icc/icc_internal.h"

namespace {

// The signatures IccAddXyzTag accepts; any other signature gives kErrParam there.
const uint32_t kXyzSigs[] = {IccSig("bXYZ"), IccSig("bkpt"), IccSig("gXYZ"),
                             IccSig("lumi"), IccSig("rXYZ"), IccSig("wtpt")};
// The signatures IccAddLutTag accepts, for mft1 and mft2 tags alike.
const uint32_t kLutSigs[] = {IccSig("A2B0"), IccSig("A2B1"), IccSig("A2B2"), IccSig("B2A0"), IccSig("B2A1"),
                             IccSig("B2A2"), IccSig("gamt"), IccSig("pre0"), IccSig("pre1"), IccSig("pre2")};

// A linear scan of a fixed list; the lists hold at most ten signatures, so one scan per added tag
// costs little.
template <size_t N>
bool Listed(const uint32_t (&list)[N], uint32_t sig) {
  for (uint32_t s : list)
    if (s == sig) return true;
  return false;
}

// Copies the text with its terminator into a guarded block; n is at least 1, so the allocator's
// refusal of a zero count never applies and null only means memory is short.
char* CopyText(const char* text) {
  const size_t n = std::strlen(text) + 1;
  char* copy = IccAllocArray<char>(n);
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// Adds a zeroed tag and returns it, growing the list when needed.
IccTag* NewTag(IccProfile* profile, uint32_t sig, uint32_t type, IccTagKind kind) {
  // Doubles the capacity, starting at 8, so adding n tags copies the list about log2(n) times;
  // when the bigger block cannot be had, the old list and count stay as they were and the caller
  // gets null.
  if (profile->tagCount == profile->tagCapacity) {
    const int capacity = profile->tagCapacity ? profile->tagCapacity * 2 : 8;
    IccTag* grown = IccAllocArray<IccTag>(uint64_t(capacity));
    if (!grown) return nullptr;
    if (profile->tagCount) std::memcpy(grown, profile->tags, sizeof(IccTag) * size_t(profile->tagCount));
    GuardedFree(profile->tags);
    profile->tags = grown;
    profile->tagCapacity = capacity;
  }
  IccTag* tag = &profile->tags[profile->tagCount++];
  // Zeroes the slot, so every pointer and count the caller does not set afterwards stays null or
  // zero.
  std::memset(tag, 0, sizeof *tag);
  tag->sig = sig;
  tag->type = type;
  tag->kind = kind;
  return tag;
}

void FreeLut(IccLut* lut) {
  lut->inTables = static_cast<uint16_t*>(GuardedFree(lut->inTables));
  lut->clut = static_cast<uint16_t*>(GuardedFree(lut->clut));
  lut->outTables = static_cast<uint16_t*>(GuardedFree(lut->outTables));
}

}  // namespace

// Index 5 and any index outside 0..4 give 'spac'; IccProfileStart keeps deviceClass within 0..5.
uint32_t IccDeviceClassSig(int index) {
  switch (index) {
    case 0:
      return IccSig("scnr");
    case 1:
      return IccSig("mntr");
    case 2:
      return IccSig("prtr");
    case 3:
      return IccSig("link");
    case 4:
      return IccSig("abst");
    default:
      return IccSig("spac");
  }
}

// Only 4, 5, 7 and 8 have their own signature, and 0..3 and 6 give 'RGB '. Under IccProfileStart's
// ranges a device profile (colourSpace 0..2) is always RGB, and only a link can reach CMYK, GRAY
// or Lab.
uint32_t IccColourSpaceSig(int index) {
  switch (index) {
    case 4:
      return IccSig("CMYK");
    case 5:
      return IccSig("GRAY");
    case 7:
      return IccSig("Lab ");
    case 8:
      return IccSig("3CLR");
    default:
      return IccSig("RGB ");
  }
}

// Index 0 and any unlisted index give 'XYZ '; 1, 2 and 7 all give 'Lab '.
uint32_t IccPcsSig(int index) {
  switch (index) {
    case 1:
    case 2:
    case 7:
      return IccSig("Lab ");
    case 3:
      return IccSig("GRAY");
    case 4:
      return IccSig("RGB ");
    case 5:
      return IccSig("CMYK");
    case 6:
      return IccSig("3CLR");
    default:
      return IccSig("XYZ ");
  }
}

// Multiplies outputs by gridPoints once per input and stops as soon as the product passes limit.
// Example: 3 inputs, 3 outputs and 17 grid points give 3 * 17 * 17 * 17 = 14739 entries; fewer
// than 1 input or output, or fewer than 2 grid points, give 0.
uint64_t IccLutClutEntries(int inputs, int outputs, int gridPoints, uint64_t limit) {
  if (inputs < 1 || outputs < 1 || gridPoints < 2) return 0;
  uint64_t n = uint64_t(outputs);
  for (int i = 0; i < inputs; ++i) {
    n *= uint64_t(gridPoints);  // at most 255 * limit: no overflow while limit < 2^55
    if (n > limit) return 0;
  }
  return n;
}

void IccTagFree(IccTag* tag) {
  if (!tag) return;
  GuardedFree(tag->text);
  GuardedFree(tag->values);
  GuardedFree(tag->curve);
  GuardedFree(tag->seq);
  GuardedFree(tag->bytes);
  FreeLut(&tag->lut);
  // Zeroes the record, so its pointers and counts read as an empty tag afterwards.
  std::memset(tag, 0, sizeof *tag);
}

int IccProfileStart(IccProfile* profile, const IccHeaderParams* header) {
  if (!profile) return kErrParam;
  // The profile is emptied before any check, so on kErrParam the caller still holds a zeroed
  // profile with no tags.
  std::memset(profile, 0, sizeof *profile);
  if (!header) return kErrParam;
  // A link may name colourSpace 0..7 and every other class only 0..2; intent must be 0..3 and
  // deviceClass 0..5. pcs is not range-checked, since every index maps to some signature.
  const int spaces = header->deviceClass == 3 ? 7 : 2;
  if (header->deviceClass < 0 || header->deviceClass > 5 || header->colourSpace < 0 ||
      header->colourSpace > spaces || header->intent < 0 || header->intent > 3)
    return kErrParam;
  profile->header = *header;
  return kOk;
}

int IccProfileCreate(IccProfile* profile, const IccHeaderParams* header, const char* description,
                     const char* copyright) {
  int status = IccProfileStart(profile, header);
  // Missing texts also give kErrParam; any failure frees the profile, so the caller never keeps a
  // half-built one.
  if (status == kOk && (!description || !copyright)) status = kErrParam;
  if (status == kOk) status = IccAddTextTag(profile, IccSig("desc"), IccSig("desc"), description);
  if (status == kOk) status = IccAddTextTag(profile, IccSig("cprt"), IccSig("text"), copyright);
  if (status != kOk) IccProfileFree(profile);
  return status;
}

int IccAddXyzTag(IccProfile* profile, uint32_t sig, const float xyz[3]) {
  // The test !(x >= 0) also refuses NaN, which a plain x < 0 test would let through.
  if (!profile || !xyz || !Listed(kXyzSigs, sig)) return kErrParam;
  for (int i = 0; i < 3; ++i)
    if (!(xyz[i] >= 0.0f)) return kErrParam;
  // The values are allocated before the tag slot, so a memory failure leaves no empty tag in the
  // list.
  double* values = IccAllocArray<double>(3);
  if (!values) return kErrMemory;
  IccTag* tag = NewTag(profile, sig, IccSig("XYZ "), kIccTagTyped);
  if (!tag) {
    GuardedFree(values);
    return kErrMemory;
  }
  for (int i = 0; i < 3; ++i) values[i] = xyz[i];
  tag->values = values;
  tag->valueCount = 3;
  return kOk;
}

int IccAddLutTag(IccProfile* profile, uint32_t sig, IccLut* lut) {
  if (!lut) return kErrParam;
  // The tables are taken over before any check, so every return path frees them exactly once and
  // the caller's lut no longer points at them.
  IccLut taken = *lut;
  lut->inTables = lut->clut = lut->outTables = nullptr;
  // The CLUT entry count must fit in 32 bits; gridPoints is tested first, so IccLutClutEntries
  // only sees at most 255 points.
  const bool shapeOk = (taken.precision == 1 || taken.precision == 2) && taken.inTables && taken.clut &&
                       taken.outTables && taken.inputs <= 15 && taken.outputs <= 15 &&
                       taken.gridPoints <= 255 &&
                       IccLutClutEntries(taken.inputs, taken.outputs, taken.gridPoints, UINT32_MAX) != 0;
  // lut8 tables have exactly 256 entries; lut16 tables may have 2 to 4096.
  const int entries = taken.precision == 1 ? 256 : 4096;
  const bool entriesOk = taken.precision == 1 ? taken.inEntries == 256 && taken.outEntries == 256
                                              : taken.inEntries >= 2 && taken.inEntries <= entries &&
                                                    taken.outEntries >= 2 && taken.outEntries <= entries;
  if (!profile || !Listed(kLutSigs, sig) || !shapeOk || !entriesOk) {
    FreeLut(&taken);
    return kErrParam;
  }
  IccTag* tag = NewTag(profile, sig, taken.precision == 1 ? IccSig("mft1") : IccSig("mft2"), kIccTagTyped);
  if (!tag) {
    FreeLut(&taken);
    return kErrMemory;
  }
  tag->lut = taken;
  return kOk;
}

int IccAddSharedTag(IccProfile* profile, uint32_t sig, uint32_t sharedSig) {
  // IccFindTag returns -1 for a null profile, so that case also gives kErrParam; a share must
  // point at the first tag of that signature, and that tag must hold its own data, never be
  // another share.
  const int target = IccFindTag(profile, sharedSig);
  if (target < 0 || profile->tags[target].kind == kIccTagShared) return kErrParam;
  IccTag* tag = NewTag(profile, sig, profile->tags[target].type, kIccTagShared);
  if (!tag) return kErrMemory;
  tag->shared = target;
  return kOk;
}

int IccAddTextTag(IccProfile* profile, uint32_t sig, uint32_t type, const char* text) {
  if (!profile || !text || (type != IccSig("desc") && type != IccSig("text"))) return kErrParam;
  // The description's Unicode count and ASCII count must agree, so we keep
  // it to what the object can widen one byte per character.
  if (type == IccSig("desc") && std::strlen(text) >= kIccTextMax) return kErrParam;
  char* copy = CopyText(text);
  if (!copy) return kErrMemory;
  IccTag* tag = NewTag(profile, sig, type, kIccTagTyped);
  if (!tag) {
    GuardedFree(copy);
    return kErrMemory;
  }
  tag->text = copy;
  return kOk;
}

int IccAddRawTag(IccProfile* profile, uint32_t sig, const uint8_t* bytes, uint32_t count) {
  // Fewer than 8 bytes cannot hold the type signature and reserved word; the tag's type is read
  // from the first four bytes.
  if (!profile || !bytes || count < 8) return kErrParam;
  uint8_t* copy = IccAllocArray<uint8_t>(count);
  if (!copy) return kErrMemory;
  IccTag* tag = NewTag(profile, sig, IccGet32(bytes), kIccTagRaw);
  if (!tag) {
    GuardedFree(copy);
    return kErrMemory;
  }
  std::memcpy(copy, bytes, count);
  tag->bytes = copy;
  tag->byteCount = count;
  return kOk;
}

int IccAddTag(IccProfile* profile, IccTag* from) {
  if (!from) return kErrParam;
  // The record is moved out and the caller's copy zeroed first, so on every outcome the caller
  // holds nothing to free.
  IccTag taken = *from;
  std::memset(from, 0, sizeof *from);
  // A shared tag must point inside the current list, at a tag that is not itself shared; a raw tag
  // needs at least its 8-byte type header.
  const bool shareOk =
      taken.kind != kIccTagShared || (profile && taken.shared >= 0 && taken.shared < profile->tagCount &&
                                      profile->tags[taken.shared].kind != kIccTagShared);
  if (!profile || !shareOk || (taken.kind == kIccTagRaw && (!taken.bytes || taken.byteCount < 8))) {
    IccTagFree(&taken);
    return kErrParam;
  }
  IccTag* tag = NewTag(profile, taken.sig, taken.type, taken.kind);
  if (!tag) {
    IccTagFree(&taken);
    return kErrMemory;
  }
  *tag = taken;
  return kOk;
}

void IccProfileFree(IccProfile* profile) {
  if (!profile) return;
  for (int i = 0; i < profile->tagCount; ++i) IccTagFree(&profile->tags[i]);
  GuardedFree(profile->tags);
  std::memset(profile, 0, sizeof *profile);
}

// Returns the first match; the object does not refuse a second tag with the same signature.
int IccFindTag(const IccProfile* profile, uint32_t sig) {
  if (!profile) return -1;
  for (int i = 0; i < profile->tagCount; ++i)
    if (profile->tags[i].sig == sig) return i;
  return -1;
}
