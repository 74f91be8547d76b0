// Shared by the profile writer and reader: big-endian byte access, guarded
// arrays, and the field layouts of the tag types that are plain lists of
// numbers.
#pragma once

#include <cstdint>
#include <cstring>

#include "filter/base/guarded_alloc.h"
#include "filter/icc/icc_profile.h"

// Writes big-endian bytes at data + pos and advances pos; with no data it
// only counts, so one routine both measures and builds a tag.
struct IccOut {
  uint8_t* data;
  size_t pos;
};
void IccPut8(IccOut* o, uint32_t v);
void IccPut16(IccOut* o, uint32_t v);
void IccPut32(IccOut* o, uint32_t v);
void IccPut64(IccOut* o, uint64_t v);
void IccPutBytes(IccOut* o, const void* bytes, size_t n);
void IccPutZeros(IccOut* o, size_t n);
int32_t IccToS15Fixed16(double v);
uint32_t IccToU16Fixed16(double v);

inline uint16_t IccGet16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t IccGet32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t IccGet64(const uint8_t* p) { return uint64_t(IccGet32(p)) << 32 | IccGet32(p + 4); }

// n elements of T from the guarded allocator, zeroed; null when n * size(T)
// overflows or memory is short.
template <typename T>
T* IccAllocArray(uint64_t n) {
  if (n == 0 || n > SIZE_MAX / sizeof(T)) return nullptr;
  void* p = GuardedAlloc(size_t(n) * sizeof(T));
  if (p) std::memset(p, 0, size_t(n) * sizeof(T));
  return static_cast<T*>(p);
}

// A number type: `head` fields once, then `unit` repeated; each letter is one
// field: F s15Fixed16, U u16Fixed16, 2/4/8 unsigned integers of that many
// bytes. `countField` >= 0 names the head field that holds the repeat count.
struct IccValueLayout {
  uint32_t type;
  const char* head;
  const char* unit;
  int countField;
  bool unitRequired;  // at least one repeat
};
const IccValueLayout* IccFindValueLayout(uint32_t type);
// Bytes of the fields after the type header, or 0 when the count of values
// does not fit the layout.
size_t IccValueBytes(const IccValueLayout* layout, const double* values, uint32_t count);
void IccPutValues(IccOut* o, const IccValueLayout* layout, const double* values, uint32_t count);
