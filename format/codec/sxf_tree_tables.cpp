// The tree tables of the coder: where each entry of a 2^L x 2^L block sits,
// each node's level and orientation, and the nodes grouped by band. They
// depend only on the level count and the coded width, and are built once per
// image into the workspace.
#include <bit>

#include "format/codec/sxf_coder.h"

namespace sxf {

size_t TreeTablesBytes(int32_t levels) {
  const size_t entries = size_t{1} << (2 * levels);
  const size_t nodes = entries / 4;
  return entries * (2 + 2 + 4 + 2) + nodes * (1 + 1 + 4) + 64;
}

void BuildTreeTables(TreeTables& t, int32_t L, int32_t codedWidth, void* memory) {
  const int32_t entries = 1 << (2 * L);
  const int32_t NT = entries / 4;
  uint8_t* at = static_cast<uint8_t*>(memory);
  t.levels = L;
  t.nodesPerTree = NT;
  t.finestFirst = NT / 4;
  t.entryOffset = reinterpret_cast<int32_t*>(at);
  at += sizeof(int32_t) * entries;
  t.bandNodes = reinterpret_cast<int32_t*>(at);
  at += sizeof(int32_t) * NT;
  t.xOffset = reinterpret_cast<int16_t*>(at);
  at += sizeof(int16_t) * entries;
  t.yOffset = reinterpret_cast<int16_t*>(at);
  at += sizeof(int16_t) * entries;
  t.nodeLevel = at;
  at += NT;
  t.nodeOrientation = at;
  at += NT;
  t.positionEntry = reinterpret_cast<uint16_t*>(at);

  // Entry positions and, per entry, level and orientation (kept in the node
  // tables of the node the entry heads).
  const int32_t half = 1 << (L - 1);
  t.xOffset[0] = 0;
  t.yOffset[0] = 0;
  t.xOffset[1] = static_cast<int16_t>(half);
  t.yOffset[1] = 0;
  t.xOffset[2] = 0;
  t.yOffset[2] = static_cast<int16_t>(half);
  t.xOffset[3] = static_cast<int16_t>(half);
  t.yOffset[3] = static_cast<int16_t>(half);
  // Level of entry e and orientation: computed on the fly for e < NT.
  // Entries 4^m .. 4^(m+1) - 1 lie m levels below the top; the leading base-4
  // digit of e is the orientation plus one.
  auto entryLevel = [&](int32_t e) {
    return e == 0 ? L : L - (static_cast<int>(std::bit_width(static_cast<uint32_t>(e))) - 1) / 2;
  };
  auto entryOrientation = [&](int32_t e) {
    const int shift = e == 0 ? 0 : 2 * ((static_cast<int>(std::bit_width(static_cast<uint32_t>(e))) - 1) / 2);
    return (e >> shift) - 1;
  };
  for (int32_t e = 1; e < NT; ++e) {
    const int level = entryLevel(e);
    const int orient = entryOrientation(e);
    const int32_t h = 1 << (level - 2);
    const int32_t x = t.xOffset[e], y = t.yOffset[e];
    int32_t cx[4], cy[4];
    if (orient == 0) {
      cx[0] = x - h;
      cy[0] = y;
      cx[1] = x + h;
      cy[1] = y;
      cx[2] = x - h;
      cy[2] = y + 2 * h;
      cx[3] = x + h;
      cy[3] = y + 2 * h;
    } else if (orient == 1) {
      cx[0] = x;
      cy[0] = y - h;
      cx[1] = x + 2 * h;
      cy[1] = y - h;
      cx[2] = x;
      cy[2] = y + h;
      cx[3] = x + 2 * h;
      cy[3] = y + h;
    } else {
      cx[0] = x - h;
      cy[0] = y - h;
      cx[1] = x + h;
      cy[1] = y - h;
      cx[2] = x - h;
      cy[2] = y + h;
      cx[3] = x + h;
      cy[3] = y + h;
    }
    for (int q = 0; q < 4; ++q) {
      t.xOffset[4 * e + q] = static_cast<int16_t>(cx[q]);
      t.yOffset[4 * e + q] = static_cast<int16_t>(cy[q]);
    }
  }
  for (int32_t e = 0; e < entries; ++e) {
    t.entryOffset[e] = t.yOffset[e] * codedWidth + t.xOffset[e];
    t.positionEntry[(t.yOffset[e] << L) + t.xOffset[e]] = static_cast<uint16_t>(e);
  }
  t.nodeLevel[0] = static_cast<uint8_t>(L);
  t.nodeOrientation[0] = 3;
  for (int32_t n = 1; n < NT; ++n) {
    t.nodeLevel[n] = static_cast<uint8_t>(entryLevel(n) - 1);
    t.nodeOrientation[n] = static_cast<uint8_t>(entryOrientation(n));
  }
  // Nodes grouped by band in one counting pass, ascending within each band.
  const int bands = (L - 1) * 3;
  int32_t count[3 * 8 + 1] = {};
  for (int32_t n = 1; n < NT; ++n) ++count[(L - 1 - t.nodeLevel[n]) * 3 + t.nodeOrientation[n]];
  int32_t pos = 0;
  for (int b = 0; b < bands; ++b) {
    t.bandStart[b] = pos;
    pos += count[b];
    count[b] = t.bandStart[b];
  }
  t.bandStart[bands] = pos;
  for (int32_t n = 1; n < NT; ++n)
    t.bandNodes[count[(L - 1 - t.nodeLevel[n]) * 3 + t.nodeOrientation[n]]++] = n;
}

}  // namespace sxf
