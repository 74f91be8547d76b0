// The coder's lookup tables and the small arithmetic of magnitudes: member
// flags, the tables that decode a node's four members from a few stream bits
// at once, and reconstruction points. A part of sxf_coder.cpp, included
// there only: internal linkage keeps the compiler's view of the coder one
// translation unit, as the tuned passes were written for.
#pragma once

#include <bit>
#include <cstdint>

namespace sxf {
namespace {

constexpr uint32_t kSignBit = 0x80000000u;
constexpr int kNode0Drop[4] = {0, 1, 1, 2};

inline uint16_t SigBit(int j) { return static_cast<uint16_t>(0x40 >> (2 * j)); }
inline uint16_t PendBit(int j) { return static_cast<uint16_t>(0x80 >> (2 * j)); }
constexpr uint16_t kAllSig = 0x55;
constexpr uint16_t kAllPend = 0xAA;
constexpr uint16_t kDetailPend = 0x2A;

// Significance tests of a node's four members from the next eight bits of
// the stream: a member not yet significant takes one bit, and after a one its
// sign. Indexed by (open members, bit j for member j) << 8 | the eight bits;
// each entry holds the bits used (bits 0-3), the members that become
// significant (bits 4-7), their signs (bits 8-11), and those members' flags
// as a coding-list entry sets them during a plane (bits 16 and up).
constexpr uint32_t MemberBits(uint32_t open, uint32_t bits) {
  uint32_t used = 0, newly = 0, signs = 0, flags = 0;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!((open >> j) & 1u)) continue;
    const uint32_t bit = (bits >> (7 - used++)) & 1u;
    if (!bit) continue;
    const uint32_t sign = (bits >> (7 - used++)) & 1u;
    newly |= 1u << j;
    signs |= sign << j;
    flags |= (0x40u >> (2 * j)) << 8;
  }
  return used | newly << 4 | signs << 8 | flags << 16;
}
constexpr uint32_t MemberBitsAt(uint32_t i) { return MemberBits(i >> 8, i & 255u); }

// Raw planes: the eight bits of two planes of a node's four members, the
// higher plane first, spread to one byte per member (member j in byte j).
constexpr uint32_t RawPlanePair(uint32_t bits) {
  uint32_t spread = 0;
  for (uint32_t j = 0; j < 4; ++j)
    spread |= ((((bits >> (7 - j)) & 1u) << 1) | ((bits >> (3 - j)) & 1u)) << (8 * j);
  return spread;
}

// One bit from the stream for each of some of a node's members, in member
// order: the refinement bits of the significant members, the signs of the
// members that a node's raw planes have just made nonzero. Indexed by (those
// members, bit j for member j) << 4 | the next four bits; each entry holds
// the members' bits (bit j for member j) and the bits used (bits 4 and up).
constexpr uint32_t MemberPick(uint32_t i) {
  uint32_t used = 0, signs = 0;
  for (uint32_t j = 0; j < 4; ++j)
    if ((i >> (4 + j)) & 1u) signs |= ((i >> (3 - used++)) & 1u) << j;
  return signs | used << 4;
}

template <uint32_t N, uint32_t (*F)(uint32_t)>
struct Table {
  uint32_t entry[N];
  constexpr Table() : entry() {
    for (uint32_t i = 0; i < N; ++i) entry[i] = F(i);
  }
  constexpr uint32_t operator[](uint32_t i) const { return entry[i]; }
};
constexpr Table<16 * 256, MemberBitsAt> kMemberBits;
constexpr Table<256, RawPlanePair> kRawPlanes;
constexpr Table<256, MemberPick> kMemberPick;

inline uint32_t Reconstruct(int i) {
  uint32_t v = 1u << i;
  if (i >= 2) v |= 1u << (i - 2);
  if (i >= 3) v |= 1u << (i - 3);
  return v;
}

inline uint32_t Refine(uint32_t mag, int v, uint32_t bit) {
  mag &= ~(1u << v);
  if (v >= 1) mag &= ~(1u << (v - 1));
  if (v >= 3) mag |= 1u << (v - 3);
  if (bit) mag |= 1u << v;
  return mag;
}

inline int BitLength(uint32_t m) { return static_cast<int>(std::bit_width(m)); }

}  // namespace
}  // namespace sxf
