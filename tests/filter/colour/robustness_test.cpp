// Replays the colour engine's fuzz entry over mutations of valid inputs, so
// every build exercises the readers with damaged data.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filter/colour/colour.h"
#include "tests/support/fuzz_replay.h"

namespace {

// Takes the input by value and applies 1 to 8 random edits. Each edit overwrites a byte, flips one
// bit, erases a byte, or inserts one of the 17 characters of the literal. The empty check stops
// edits once erasures have emptied it.
std::vector<uint8_t> Mutate(std::vector<uint8_t> v, std::mt19937& rng) {
  const int edits = 1 + int(rng() % 8);
  for (int i = 0; i < edits && !v.empty(); ++i) {
    const size_t at = rng() % v.size();
    switch (rng() % 4) {
      case 0: v[at] = uint8_t(rng()); break;
      case 1: v[at] ^= uint8_t(1u << (rng() % 8)); break;
      case 2: v.erase(v.begin() + long(at)); break;
      default: v.insert(v.begin() + long(at), uint8_t("0123456789.- \r\nve"[rng() % 17])); break;
    }
  }
  // One run in ten also truncates to a random length from 0 up to the current size.
  if (rng() % 10 == 0) v.resize(rng() % (v.size() + 1));
  return v;
}

TEST(Robustness, DamagedTextAndFlatForms) {
  EditPars p;
  ASSERT_EQ(EditParsInit(&p, nullptr), 0);
  p.balBin[4] = LumaBin{{0.5f, 0.6f, 0.7f}, 3};
  p.hue[2].hueShift = 30.0f;
  std::vector<uint8_t> text(64 * 1024);
  FileSpec spec;
  FileSpecSetMemory(&spec, text.data(), text.size(), 0);
  ASSERT_EQ(EditParsWriteText(&p, &spec), 0);
  text.resize(spec.length);
  std::vector<float> flat(kFlatCount);
  EditParsStoreFlat(&p, flat.data(), kFlatCount);
  std::vector<uint8_t> flatBytes(reinterpret_cast<uint8_t*>(flat.data()),
                                 reinterpret_cast<uint8_t*>(flat.data()) + flat.size() * sizeof(float));
  // The fixed seed makes every run replay the same 1500 pairs of mutated text and flat inputs.
  std::mt19937 rng(12345);
  for (int i = 0; i < 1500; ++i) {
    auto a = Mutate(text, rng);
    LLVMFuzzerTestOneInput(a.data(), a.size());
    auto b = Mutate(flatBytes, rng);
    LLVMFuzzerTestOneInput(b.data(), b.size());
  }
  // Passing means every damaged input went through the fuzz entry without crashing the test.
  SUCCEED();
}

TEST(Robustness, TextFormFuzzSeedsAndCrashers) { ReplayFuzzInputs("text_form"); }

}  // namespace
