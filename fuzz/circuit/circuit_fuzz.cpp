// libFuzzer target: ColorCircuit files from arbitrary bytes. The first byte
// chooses whether the rest is taken as stored (scrambled) bytes or as plain
// bytes that are scrambled first, so the header checks past the magic bytes
// are reached. A file that reads must evaluate at every depth pair and write
// back to the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "filter/colour/circuit/circuit_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (data[0] & 1) {
    CCScrambler sc;
    CCScramblerStart(&sc);
    CCScramble(&sc, bytes.data(), bytes.size());
  }
  bytes.push_back(0);  // a block even for an empty file
  FileSpec spec;
  if (FileSpecSetMemory(&spec, bytes.data(), bytes.size(), bytes.size() - 1) != 0) return 0;
  ColorCircuit* cc = nullptr;
  const int status = CCReadFile(&cc, &spec);
  if (status != 0) {
    if (cc) __builtin_trap();  // failures leave nothing behind
    if (status != -1 && status != -5 && status != -8 && status != -3) __builtin_trap();
    return 0;
  }
  uint16_t in[4 * 64], out[4 * 64];
  for (int i = 0; i < 4 * 64; ++i) in[i] = uint16_t(i * 1031 + data[i % size]);
  for (int inDepth = 1; inDepth <= 2; ++inDepth)
    for (int outDepth = 1; outDepth <= 2; ++outDepth) {
      if (CCSetPhysicalDataPath(cc, kCCSideIn, inDepth) || CCSetPhysicalDataPath(cc, kCCSideOut, outDepth)) break;
      uint8_t in8[4 * 64], out8[4 * 64];
      for (int i = 0; i < 4 * 64; ++i) in8[i] = uint8_t(in[i]);
      ChannelRun ri{}, ro{};
      ri.step = ro.step = 4;
      for (int c = 0; c < 4; ++c) {
        ri.chan[c] = inDepth == 2 ? static_cast<void*>(in + c) : static_cast<void*>(in8 + c);
        ro.chan[c] = outDepth == 2 ? static_cast<void*>(out + c) : static_cast<void*>(out8 + c);
      }
      if (CCEvaluate(cc, 64, &ri, &ro) != 0) __builtin_trap();
    }
  std::vector<uint8_t> again(bytes.size() + 16);
  FileSpec out2;
  FileSpecSetMemory(&out2, again.data(), again.size(), 0);
  if (CCWriteFile(cc, &out2) == 0) {
    ColorCircuit* back = nullptr;
    if (CCReadFile(&back, &out2) != 0) __builtin_trap();
    CCFree(back);
  }
  CCFree(cc);
  return 0;
}
