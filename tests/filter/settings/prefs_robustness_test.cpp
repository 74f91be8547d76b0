// Replays the preferences fuzz entry over mutations of a real preferences
// file, so every build exercises the reader with damaged files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "filter/settings/settings.h"
#include "tests/support/fuzz_replay.h"

namespace {

TEST(PrefsRobustness, DamagedFiles) {
  // The process id in the name keeps parallel test processes apart; the seed file is removed as
  // soon as its bytes are read, so only the in-memory copy is mutated.
  const std::string path = testing::TempDir() + "/tintbay_prefs_seed_" + std::to_string(getpid()) + ".bin";
  PrefsRecord prefs;
  PrefsSetDefaults(&prefs);
  // A non-default bin value makes the seed differ from a defaults-only file.
  prefs.previousPars.balBin[3] = LumaBin{{0.4f, 0.4f, 0.5f}, 2};
  ASSERT_EQ(PrefsWriteFile(nullptr, path.c_str(), &prefs), 0);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), {});
  std::remove(path.c_str());
  // The fixed seed gives the same 400 mutated inputs on every run, so a crash reproduces.
  std::mt19937 rng(777);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> v = seed;
    // Each input gets 1 to 6 edits: a third flip one bit, the rest overwrite a byte.
    const int edits = 1 + int(rng() % 6);
    for (int k = 0; k < edits; ++k) {
      const size_t at = rng() % v.size();
      if (rng() % 3 == 0)
        v[at] ^= uint8_t(1u << (rng() % 8));
      else
        v[at] = uint8_t(rng());
    }
    // About one input in eight is also cut to a random shorter length, possibly zero.
    if (rng() % 8 == 0) v.resize(rng() % v.size());
    // The return value is ignored: the test passes by not crashing.
    LLVMFuzzerTestOneInput(v.data(), v.size());
  }
  SUCCEED();
}

TEST(PrefsRobustness, FuzzSeedsAndCrashers) { ReplayFuzzInputs("prefs"); }

}  // namespace
