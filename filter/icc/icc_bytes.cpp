// Big-endian output, fixed-point numbers and the layouts of the number-list
// tag types.
#include <cmath>

#include "filter/icc/icc_internal.h"

// With no buffer only pos advances, so running the same puts without data counts the bytes they
// would write.
void IccPut8(IccOut* o, uint32_t v) {
  if (o->data) o->data[o->pos] = uint8_t(v);
  o->pos += 1;
}

// Big-endian: 0x1234 goes out as 0x12 then 0x34. IccPut8 keeps only the low byte of what it is
// given.
void IccPut16(IccOut* o, uint32_t v) {
  IccPut8(o, v >> 8);
  IccPut8(o, v);
}

void IccPut32(IccOut* o, uint32_t v) {
  IccPut16(o, v >> 16);
  IccPut16(o, v);
}

void IccPut64(IccOut* o, uint64_t v) {
  IccPut32(o, uint32_t(v >> 32));
  IccPut32(o, uint32_t(v));
}

void IccPutBytes(IccOut* o, const void* bytes, size_t n) {
  if (o->data && n) std::memcpy(o->data + o->pos, bytes, n);
  o->pos += n;
}

void IccPutZeros(IccOut* o, size_t n) {
  if (o->data && n) std::memset(o->data + o->pos, 0, n);
  o->pos += n;
}

// Rounds half up: 1.5 gives 98304. Out-of-range values stick at the ends, and NaN fails the first
// comparison, so it gives INT32_MIN.
int32_t IccToS15Fixed16(double v) {
  const double scaled = std::floor(v * 65536.0 + 0.5);
  if (!(scaled > -2147483648.0)) return INT32_MIN;  // NaN too
  if (scaled > 2147483647.0) return INT32_MAX;
  return int32_t(scaled);
}

// Unsigned form: negatives and NaN give 0.
uint32_t IccToU16Fixed16(double v) {
  const double scaled = std::floor(v * 65536.0 + 0.5);
  if (!(scaled > 0.0)) return 0;
  if (scaled > 4294967295.0) return UINT32_MAX;
  return uint32_t(scaled);
}

namespace {

// Each layout holds a tag type, its head field codes, the codes of a repeating unit, the index of
// the value that must equal the unit count (-1 for none), and whether one unit is required. F is
// s15Fixed16, U is u16Fixed16, and 2, 4 and 8 are unsigned integers of that many bytes.
const IccValueLayout kLayouts[] = {
    {IccSig("XYZ "), "", "FFF", -1, true},
    {IccSig("sf32"), "", "F", -1, false},
    {IccSig("uf32"), "", "U", -1, false},
    {IccSig("ui16"), "", "2", -1, false},
    {IccSig("ui32"), "", "4", -1, false},
    {IccSig("ui64"), "", "8", -1, false},
    {IccSig("sig "), "4", "", -1, false},
    {IccSig("dtim"), "222222", "", -1, false},
    // observer, backing XYZ, geometry, flare, illuminant
    {IccSig("meas"), "4FFF4U4", "", -1, false},
    // illuminant XYZ, surround XYZ, illuminant type
    {IccSig("view"), "FFFFFF4", "", -1, false},
    // flags, channel count; per channel frequency, angle, spot shape
    {IccSig("scrn"), "44", "FF4", 1, false},
};

// Every code but 2 and 8 takes 4 bytes, F and U included.
size_t FieldBytes(char f) { return f == '2' ? 2 : f == '8' ? 8 : 4; }

size_t FieldsBytes(const char* fields) {
  size_t n = 0;
  for (const char* f = fields; *f; ++f) n += FieldBytes(*f);
  return n;
}

void PutField(IccOut* o, char f, double v) {
  switch (f) {
    case 'F':
      IccPut32(o, uint32_t(IccToS15Fixed16(v)));
      break;
    case 'U':
      IccPut32(o, IccToU16Fixed16(v));
      break;
    case '2':
      IccPut16(o, uint32_t(v));
      break;
    case '8':
      IccPut64(o, uint64_t(v));
      break;
    default:
      IccPut32(o, uint32_t(v));
      break;
  }
}

}  // namespace

const IccValueLayout* IccFindValueLayout(uint32_t type) {
  for (const IccValueLayout& l : kLayouts)
    if (l.type == type) return &l;
  return nullptr;
}

// Returns 0 for counts that don't fit. For scrn (head "44", unit "FF4"), 8 values leave 6, which
// is 2 units; values[1] must then be 2.0, giving 8 + 2*12 = 32 bytes. With 7 values the 5 left
// over are no whole unit, so the result is 0.
size_t IccValueBytes(const IccValueLayout* layout, const double* values, uint32_t count) {
  const size_t head = std::strlen(layout->head);
  const size_t unit = std::strlen(layout->unit);
  if (count < head || (count > 0 && !values)) return 0;
  const size_t rest = count - head;
  if (unit == 0 ? rest != 0 : rest % unit != 0) return 0;
  const size_t repeats = unit ? rest / unit : 0;
  if (layout->unitRequired && repeats == 0) return 0;
  if (layout->countField >= 0 && values[layout->countField] != double(repeats)) return 0;
  return FieldsBytes(layout->head) + repeats * FieldsBytes(layout->unit);
}

// Expects values and a count that IccValueBytes accepted for this layout.
void IccPutValues(IccOut* o, const IccValueLayout* layout, const double* values, uint32_t count) {
  const size_t head = std::strlen(layout->head);
  const size_t unit = std::strlen(layout->unit);
  for (uint32_t i = 0; i < count; ++i) {
    const char f = i < head ? layout->head[i] : layout->unit[(i - head) % unit];
    // Integers out of their field's range would wrap; keep them at the ends.
    double v = values[i];
    if (f != 'F' && f != 'U') {
      // The 64-bit limit is the largest double below 2^64, so the conversion in PutField stays in
      // range.
      const double max = f == '2' ? 65535.0 : f == '8' ? 18446744073709549568.0 : 4294967295.0;
      // Fractions are dropped: -3 gives 0, 70000 in a '2' field gives 65535, and 12.7 gives 12.
      v = std::isnan(v) || v < 0 ? 0 : v > max ? max : std::floor(v);
    }
    PutField(o, f, v);
  }
}
