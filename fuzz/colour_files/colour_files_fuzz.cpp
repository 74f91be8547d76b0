// libFuzzer entry for the two colour-dialog file readers: any bytes as a
// define-colour or a preset-colour file must give a clean status, leave the
// record alone on failure, and otherwise values in their ranges and a
// terminated, cleaned name. The first byte chooses the reader. Built by the
// fuzz targets and replayed by the unit tests.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filter/base/status.h"
#include "filter/editor/colour_files.h"

// Stops the run with the number of the broken promise.
[[noreturn]] static void Fail(int which) {
  std::fprintf(stderr, "fuzz invariant %d broken\n", which);
  std::abort();
}

static void CheckDefine(const char* bytes, size_t size) {
  float positions[3] = {-7.0f, -7.0f, -7.0f};
  const int status = DefineColourParse(bytes, size, positions);
  if (status != kOk && status != kErrFormat) Fail(1);
  for (float p : positions) {
    if (status != kOk && p != -7.0f) Fail(2);
    if (status == kOk && !(p >= 0.0f && p <= 1.0f)) Fail(3);
  }
}

static void CheckPreset(const char* bytes, size_t size) {
  MemoryColour colour;
  std::memset(&colour, 0x5A, sizeof colour);
  MemoryColour before = colour;
  const int status = PresetColourParse(bytes, size, &colour);
  if (status != kOk && status != kErrFormat) Fail(4);
  if (status != kOk) {
    if (std::memcmp(&colour, &before, sizeof colour)) Fail(5);
    return;
  }
  if (!(colour.hueAngle >= 0.0f && colour.hueAngle < 360.0f)) Fail(6);
  if (!(colour.chroma >= 0.0f && colour.chroma <= 100.0f)) Fail(7);
  if (!(colour.amount >= -1.0f && colour.amount <= 1.0f)) Fail(8);
  const size_t length = strnlen(colour.name, sizeof colour.name);
  if (length == 0 || length > size_t(kPresetNameMax)) Fail(9);
  for (size_t n = 0; n < length; ++n)
    if (static_cast<unsigned char>(colour.name[n]) < 0x20 || colour.name[n] == 0x7F) Fail(10);
  if (colour.tag[0] < 0x20 || colour.tag[0] >= 0x7F || colour.tag[1]) Fail(11);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  if (data[0] & 1)
    CheckPreset(bytes, size - 1);
  else
    CheckDefine(bytes, size - 1);
  return 0;
}
