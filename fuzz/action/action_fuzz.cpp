// libFuzzer target: plughost reading action files (--replay).
#include "tests/host/host_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzActionFile(data, size); }
