// The header field consistency target's seeds and crashers, replayed.
#include <gtest/gtest.h>

#include "tests/support/fuzz_replay.h"

TEST(SxfHeaderFuzzReplay, SeedsAndCrashersKeepTheHeaderConsistent) { ReplayFuzzInputs("sxf_header"); }
