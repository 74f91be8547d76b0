// libFuzzer entry for the two readers of outside bytes in the colour engine:
// the text form of the edit record and its flat form. Built by the fuzz
// targets and replayed by the unit tests.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filter/colour/colour.h"

// Stops the run with the number of the broken promise.
[[noreturn]] static void Fail(int which) {
  std::fprintf(stderr, "fuzz invariant %d broken\n", which);
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EditPars pars;
  std::vector<uint8_t> copy(data, data + size);
  FileSpec spec;
  if (!copy.empty() && FileSpecSetMemory(&spec, copy.data(), copy.size(), copy.size()) == 0) {
    if (EditParsReadText(&pars, &spec) == 0 && EditParsValidate(&pars) != 0) Fail(1);
  }
  // The same bytes as reals of a flat form, when there are enough of them.
  const int count = size >= kFlatCount * sizeof(float) ? kFlatCount : kFlatCountOld;
  if (size >= size_t(count) * sizeof(float)) {
    std::vector<float> flat(static_cast<size_t>(count));
    std::memcpy(flat.data(), data, flat.size() * sizeof(float));
    const int status = EditParsLoadFlat(&pars, flat.data(), count);
    if ((status != 0 && status != -9) || EditParsValidate(&pars) != 0) Fail(2);
    // A loaded record must survive the tools.
    const float in[3] = {0.3f, 0.5f, 0.7f};
    float out[3];
    if (ApplyCorrection(&pars, kToolMaskAll, in, out) != 0) Fail(3);
    for (float v : out)
      if (!(v >= 0.0f && v <= 1.0f)) Fail(4);
  }
  CmScratchRelease();
  return 0;
}
