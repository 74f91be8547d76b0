// libFuzzer target: plughost reading automation scripts (--ui-script).
#include "tests/host/host_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzAutomationScript(data, size); }
