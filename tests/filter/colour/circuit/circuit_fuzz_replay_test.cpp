// Replays the ColorCircuit fuzz target's seeds and crashers, each as plain
// bytes and as stored (scrambled) bytes: the first byte chooses.
#include <gtest/gtest.h>

#include "tests/support/fuzz_replay.h"

TEST(CircuitFuzzReplay, SeedsAndCrashersReadSafelyPlainAndStored) {
  for (FuzzInput& input : FuzzInputs("circuit")) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(input.bytes.data(), input.bytes.size()), 0) << input.name;
    if (input.bytes.empty()) continue;
    input.bytes[0] ^= 1;
    EXPECT_EQ(LLVMFuzzerTestOneInput(input.bytes.data(), input.bytes.size()), 0) << input.name << " flipped";
  }
}
