// The sharpen and noise settings: one block that the edit record and the
// preferences record both carry, so one set of rules serves both. Stored
// files and the module boundary see its bytes as they are laid out here.
#pragma once

#include <cstddef>
#include <cstdint>

struct SharpenNoise {
  uint8_t sharpenOn;
  int32_t sharpenAmount;
  int32_t sharpenKeyChannel;  // -1 every channel
  uint8_t noiseOn;
  uint8_t noiseYuv;
  int32_t noiseRadius[3];
  int32_t noiseSpare1;
  int32_t noiseLevel[3];
  int32_t noiseSpare2;
  int32_t noiseShape;

  // Field by field: the padding bytes carry nothing.
  bool operator==(const SharpenNoise&) const = default;
};
static_assert(sizeof(SharpenNoise) == 52 && alignof(SharpenNoise) == 4);
static_assert(offsetof(SharpenNoise, noiseRadius) == 16 && offsetof(SharpenNoise, noiseShape) == 48);

// Sharpen off, amount 6, every channel; noise off, YUV, radii (0, 8, 4),
// levels (0, 16, 16), mask shape 4.
void SharpenNoiseDefaults(SharpenNoise* block);

// Where the key channel and the mask shape may lie; the other fields have
// the ranges the stages are built for wherever the block comes from. The
// preferences file holds only what this version's dialogs set, and none of
// them offers a key channel or a shape, so there each has one value. Custom
// settings files travel between versions whose stages take every key channel
// and shape, so they are read in the full ranges.
struct SharpenNoiseRanges {
  int32_t keyChannelLo, keyChannelHi, shapeLo, shapeHi;
};
constexpr SharpenNoiseRanges kPrefsSharpenNoise{-1, -1, 4, 4};
constexpr SharpenNoiseRanges kCustomSharpenNoise{-1, 3, 0, 5};

// Sets every field outside its range to its default; true when none was.
bool SharpenNoiseValidate(SharpenNoise* block, const SharpenNoiseRanges& ranges);
