// SXF striped coding against OpenJPEG at 1 and 2 threads, wall time.
#pragma once

#include <vector>

#include "bench/sxf/sxf_bench_io.h"

namespace sxfbench {

// A mosaic of the pictures (RGB ones) of about `mpixels`, coded in the
// striped modes by both codecs at 1 and 2 threads, runs interleaved; prints
// Mpixels/s (best of `reps`, wall time) and the ratios SXF / OpenJPEG.
void CompareThreads(const std::vector<Picture>& pictures, int reps, double mpixels);

}  // namespace sxfbench
