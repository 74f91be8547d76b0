// A plain, whole-image restatement of the reduction arithmetic for checking
// the streaming implementation: the filter bank, every row reduced
// horizontally first, then each output row gathered from the source rows it
// receives. Slow and memory-hungry on purpose; indexes are bounds-checked so
// a tap that would leave the image throws.
#pragma once

#include <vector>

#include "test_images.h"

struct ReferenceBank {
  int taps = 0;
  int centre = 0;
  std::vector<std::vector<int>> phase;  // 16 rows of taps weights
};

ReferenceBank ReferenceFilterBank(int inputs, int outputs);

// Reduces image (sample values 0..maxValue, maxValue 255 or 65535) into a
// box; returns the reduced image.
PlanarImage ReferenceReduce(const PlanarImage& image, int maxValue, int boxWidth, int boxHeight);
