// libFuzzer target: plughost reading PNG, TIFF and JPEG files.
#include "tests/host/host_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzImageFile(data, size); }
