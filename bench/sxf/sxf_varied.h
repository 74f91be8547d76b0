// A varied set of test images as a new user would try them: the photographs
// of tests/data, enlarged and cropped variants, and generated images with
// large flat or dark areas (flat field, night sky, dark-background medical
// image, night scene, noisy texture) of 2 to 4 Mpixels. Deterministic, so that
// runs on different machines code the same pixels.
#pragma once

#include <string>
#include <vector>

#include "bench/sxf/sxf_bench_io.h"

namespace sxfbench {

// `photos` holds the photographs the enlarged variants are made from (any may
// be missing); returns the generated images followed by the variants.
std::vector<Picture> VariedSet(const std::vector<Picture>& photos);

}  // namespace sxfbench
