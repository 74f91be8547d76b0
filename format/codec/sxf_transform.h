// Wavelet and colour transforms of the SXF codec (internal): lifting and the
// row pipelines in sxf_lifting.cpp, colour in sxf_colour.cpp, the decoder's
// hot loops per instruction set in sxf_kernels_*.cpp.
//
// Coefficients live in planar stripe buffers (one plane per channel, rows of
// coded-width samples) in the in-place layout of the lifting scheme: after
// level l the detail coefficients sit at odd multiples of 2^(l-1). The
// vertical filters run as row pipelines, one per level, so that the result is
// that of a whole-image transform while only two stripes are held.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sxf {

constexpr int kMaxLevels = 7;

// Two stripe buffers (or one holding the whole coded image).
struct Planes {
  int32_t* buffer[2];
  int32_t stripeHeight;
  int32_t codedWidth;
  int32_t channels;
  int32_t* Row(int32_t channel, int32_t row) const {
    return buffer[(row / stripeHeight) & 1] +
           (static_cast<ptrdiff_t>(channel) * stripeHeight + row % stripeHeight) * codedWidth;
  }
};

// Per-level vertical state: for the encoder the last high-pass row, for the
// decoder the last reconstructed even row, each channels * (codedWidth >> (l-1)).
struct Pipeline {
  int32_t levels;
  int32_t codedHeight;
  int32_t next[kMaxLevels + 1];  // next grid row expected per level
  int32_t* state[kMaxLevels + 1];
  int32_t emitted;    // decoder: output rows finished
  int32_t stopLevel;  // decoder: 1 = full size; m + 1 delivers the low band of level m
};

size_t PipelineStateSamples(int32_t levels, int32_t codedWidth, int32_t channels);
void PipelineInit(Pipeline& p, int32_t levels, int32_t codedHeight, int32_t codedWidth, int32_t channels,
                  int32_t* stateMemory);

// Encoder: row `row` (full resolution, already colour transformed and padded)
// enters level 1.
void ForwardPushRow(Pipeline& p, const Planes& planes, int32_t row);
// Decoder: the even row `gridRow` of the coarsest level (full-resolution row
// gridRow << (levels-1)) and the detail row after it are decoded.
void InversePushRow(Pipeline& p, const Planes& planes, int32_t gridRow);

// One-dimensional lifting, in place, on n (even, >= 2) samples at a stride.
void LiftForward(int32_t* x, ptrdiff_t stride, int32_t n);
void LiftInverse(int32_t* x, ptrdiff_t stride, int32_t n);

// Colour ---------------------------------------------------------------------------
// Converts one row of interleaved pixels into planar transformed values and
// repeats the last pixel's values up to the coded width.
void ColourForwardRow(int colourCode, const void* pixels, int32_t pixelChannels, int32_t width,
                      uint32_t largest, int32_t* const* out, int32_t codedWidth);
// Converts planar reconstructed values into interleaved clamped pixels.
void ColourInverseRow(int colourCode, const int32_t* const* in, int32_t width, uint32_t largest, void* pixels,
                      int32_t pixelChannels);
// Padding row below the image: smoothed (codes 1, 4, 6, 8) or repeated copy of
// `previous`, written to `out`; `previous` may equal `out` only for repeats.
bool PaddingSmooths(int colourCode);
void SmoothPaddingRow(const int32_t* previous, int32_t* out, int32_t width, int32_t codedWidth);

}  // namespace sxf
