// The bodies of plughost's fuzz targets (action files, automation scripts,
// image files), shared by the libFuzzer targets and the unit test that
// replays their corpora and kept finds. Each returns 0 and aborts when an
// invariant breaks; none may crash, hang or allocate without bound.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzActionFile(const uint8_t* data, size_t size);
int FuzzAutomationScript(const uint8_t* data, size_t size);
int FuzzImageFile(const uint8_t* data, size_t size);
