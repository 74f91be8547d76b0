// Replays a fuzz target's seed corpus (fuzz/<target>/corpus) and the inputs
// it once failed on (tests/crashers/<target>) through its entry point, so the
// ordinary test run checks every one of them. Link the target's source into
// the test; call from a TEST body.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

struct FuzzInput {
  std::string name;  // path, for failure messages
  std::vector<uint8_t> bytes;
};

// The corpus first, then the crashers. A missing corpus fails the test: a
// target without seeds is not fuzzed where it matters.
std::vector<FuzzInput> FuzzInputs(const std::string& target);

// Runs every input through the entry point; each must return 0.
void ReplayFuzzInputs(const std::string& target);
