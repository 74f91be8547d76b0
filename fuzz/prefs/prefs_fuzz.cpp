// libFuzzer entry for the preferences reader: any bytes as a preferences
// file must give replacements or a clean status, and leave both edit
// records usable. Built by the fuzz targets and replayed by the unit tests.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filter/settings/settings.h"

// Stops the run with the number of the broken promise.
[[noreturn]] static void Fail(int which) {
  std::fprintf(stderr, "fuzz invariant %d broken\n", which);
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/tintbay_prefs_fuzz_" + std::to_string(getpid());
  }();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  static PrefsRecord prefs;
  PrefsSetDefaults(&prefs);
  PrefsReadFile(nullptr, path.c_str(), &prefs);
  if (EditParsValidate(&prefs.previousPars) != 0 || EditParsValidate(&prefs.customPars) != 0) Fail(1);
  for (const MemoryColour& c : prefs.memoryColours)
    if (!(c.chroma >= 0 && c.chroma <= 180 && c.hueAngle >= 0 && c.hueAngle < 360)) Fail(2);
  if (prefs.customName[255] != 0 || prefs.nameSuffix[19] != 0) Fail(3);
  std::remove(path.c_str());
  std::remove((path + ".damaged").c_str());
  return 0;
}
