// Replays the SXF fuzz target's seeds and every input it once broke on: each
// must now decode or be refused quietly.
#include <gtest/gtest.h>

#include "tests/support/fuzz_replay.h"

TEST(SxfFuzzReplay, SeedsAndCrashersDecodeQuietly) { ReplayFuzzInputs("sxf"); }
