// Colour conversion between interleaved pixels and the planar values the
// wavelet transform codes, and the padding rows below the image. The 8-bit
// RGB inverse of colour code 2 takes its fast loop from the kernel set of the
// processor level.
#include <cstddef>

#include "format/codec/sxf_kernels.h"
#include "format/codec/sxf_transform.h"

namespace sxf {
namespace {

// Limits v to the range 0..hi, so negative results become 0 and anything above hi becomes hi.
inline int64_t Clamp(int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// Turns one row of interleaved pixels (pc samples per pixel, of which the first channels are read)
// into planar int32 channel rows out[c][0..width-1], chosen by colour code.
template <typename T>
void ForwardRow(int code, const T* px, int32_t pc, int32_t width, uint32_t largest, int32_t* const* out) {
  switch (code) {
    case 2:
      for (int32_t x = 0; x < width; ++x, px += pc) {
        // Code 2 centres each sample on 128, then stores y = r + 2g + b and two chroma values from
        // y/4. For example, r = g = b = 200 gives 72 each, y = 288, and both chroma values are 0.
        int32_t r = px[0] - 128, g = px[1] - 128, b = px[2] - 128;
        int32_t y = r + 2 * g + b;
        out[0][x] = y;
        out[1][x] = (y >> 2) - b;
        out[2][x] = (y >> 2) - r;
      }
      break;
    case 6:
    case 7:
    case 19:
    case 21: {
      // Codes 6 and 7 read 8-bit samples and centre the luma on 128, while 19 and 21 read 16-bit
      // samples and leave it uncentred; the chroma channels are differences from green.
      const int32_t centre = code <= 7 ? 128 : 0;
      for (int32_t x = 0; x < width; ++x, px += pc) {
        int32_t r = px[0], g = px[1], b = px[2];
        out[0][x] = ((r + 2 * g + b) >> 2) - centre;
        out[1][x] = r - g;
        out[2][x] = b - g;
        // Only codes 7 and 21 carry a fourth (alpha) channel, centred like the luma.
        if (code == 7 || code == 21) out[3][x] = static_cast<int32_t>(px[3]) - centre;
      }
      break;
    }
    default: {
      int32_t centre = 0;
      if (code <= 8) centre = 128;
      // Code 22 centres on half the largest value, with 0 or anything above 65535 taken as 65535.
      // For example, a largest value of 4095 gives a centre of 2047.
      if (code == 22) centre = static_cast<int32_t>((largest == 0 || largest > 65535 ? 65535u : largest) / 2);
      // Code 5 has four channels; codes 1, 17 and 22 have one; the rest have three.
      const int32_t channels = code == 5 ? 4 : (code == 1 || code == 17 || code == 22 ? 1 : 3);
      for (int32_t x = 0; x < width; ++x, px += pc) {
        for (int32_t c = 0; c < channels; ++c) out[c][x] = static_cast<int32_t>(px[c]) - centre;
      }
      break;
    }
  }
}

template <typename T>
void InverseRow(int code, const int32_t* const* in, int32_t width, uint32_t largest, T* px, int32_t pc) {
  // The output ceiling is 255 for codes up to 8, otherwise the largest value, with 0 or anything
  // above 65535 giving 65535.
  const int64_t hi = code <= 8 ? 255 : (largest == 0 || largest > 65535 ? 65535 : largest);
  switch (code) {
    case 2: {
      int32_t x = 0;
      if constexpr (sizeof(T) == 1) {
        // The kernel returns how many pixels it wrote, and the scalar loop below finishes the row
        // from there.
        if (pc == 3) x = ActiveKernels().code2Bytes(in, width, px);
      }
      for (px += static_cast<ptrdiff_t>(x) * pc; x < width; ++x, px += pc) {
        int64_t c0 = in[0][x], c1 = in[1][x], c2 = in[2][x];
        // This undoes the code 2 forward step. Tracing c0 = 288 with both chroma values 0 gives b
        // = r = 72 and g = (288 - 144) >> 1 = 72, which is 200 once the 128 is added back.
        int64_t b = (c0 >> 2) - c1;
        int64_t r = (c0 >> 2) - c2;
        int64_t g = (c0 - r - b) >> 1;
        px[0] = static_cast<T>(Clamp(r + 128, hi));
        px[1] = static_cast<T>(Clamp(g + 128, hi));
        px[2] = static_cast<T>(Clamp(b + 128, hi));
      }
      break;
    }
    case 6:
    case 7:
    case 19:
    case 21: {
      const int64_t centre = code <= 7 ? 128 : 0;
      for (int32_t x = 0; x < width; ++x, px += pc) {
        int64_t c0 = in[0][x], c1 = in[1][x], c2 = in[2][x];
        // Green comes from the luma less a quarter of the two differences, and red and blue are
        // then green plus their difference.
        int64_t g = c0 + centre - ((c1 + c2) >> 2);
        px[0] = static_cast<T>(Clamp(c1 + g, hi));
        px[1] = static_cast<T>(Clamp(g, hi));
        px[2] = static_cast<T>(Clamp(c2 + g, hi));
        if (code == 7 || code == 21)
          px[3] = static_cast<T>(Clamp(static_cast<int64_t>(in[3][x]) + centre, hi));
      }
      break;
    }
    default: {
      int64_t centre = 0;
      if (code <= 8) centre = 128;
      if (code == 22) centre = (largest == 0 || largest > 65535 ? 65535u : largest) / 2;
      const int32_t channels = code == 5 ? 4 : (code == 1 || code == 17 || code == 22 ? 1 : 3);
      if (code == 1 && pc == 1) {
        // 8-bit grey: compared before the centre is added, so that 32 bits
        // suffice for any value and the loop vectorises.
        const int32_t* __restrict v = in[0];
        for (int32_t x = 0; x < width; ++x)
          px[x] = static_cast<T>(v[x] < -128 ? 0 : (v[x] > 127 ? 255 : v[x] + 128));
        break;
      }
      for (int32_t x = 0; x < width; ++x, px += pc) {
        for (int32_t c = 0; c < channels; ++c) px[c] = static_cast<T>(Clamp(in[c][x] + centre, hi));
      }
      break;
    }
  }
}

// Gives the number of planar channels each code fills, so the right-edge padding below touches
// exactly those.
int CodeChannels(int code) {
  if (code == 1 || code == 17 || code == 22) return 1;
  if (code == 5 || code == 7 || code == 21) return 4;
  return 3;
}

}  // namespace

// Codes 17 and above take 16-bit samples, the rest 8-bit. The last real column is then copied out
// to codedWidth; for example, width 5 and codedWidth 8 set columns 5 to 7 from column 4. width
// must be at least 1.
void ColourForwardRow(int code, const void* pixels, int32_t pc, int32_t width, uint32_t largest,
                      int32_t* const* out, int32_t codedWidth) {
  if (code >= 17) {
    ForwardRow(code, static_cast<const uint16_t*>(pixels), pc, width, largest, out);
  } else {
    ForwardRow(code, static_cast<const uint8_t*>(pixels), pc, width, largest, out);
  }
  const int channels = CodeChannels(code);
  for (int c = 0; c < channels; ++c) {
    const int32_t last = out[c][width - 1];
    for (int32_t x = width; x < codedWidth; ++x) out[c][x] = last;
  }
}

// Uses the same sample-size choice as the forward row, writing pixels with pc samples each.
void ColourInverseRow(int code, const int32_t* const* in, int32_t width, uint32_t largest, void* pixels,
                      int32_t pc) {
  if (code >= 17) {
    InverseRow(code, in, width, largest, static_cast<uint16_t*>(pixels), pc);
  } else {
    InverseRow(code, in, width, largest, static_cast<uint8_t*>(pixels), pc);
  }
}

// For codes 1, 4, 6 and 8 the padding rows below the image are successively smoothed; all other
// codes repeat the last row.
bool PaddingSmooths(int code) { return code == 1 || code == 4 || code == 6 || code == 8; }

// Each output is a weighted sum whose weights total 16, shifted right by 4.
void SmoothPaddingRow(const int32_t* x, int32_t* out, int32_t width, int32_t codedWidth) {
  if (width == 1) {
    out[0] = (5 * x[0] + 5 * x[1] + 6 * x[0]) >> 4;
  } else {
    out[0] = (5 * x[0] + 5 * x[1] + 6 * x[0]) >> 4;
    // For example, x = 16, 16, 32 gives out[1] = (96 + 80 + 160) >> 4 = 21.
    for (int32_t i = 1; i < width - 1; ++i) out[i] = (6 * x[i - 1] + 5 * x[i] + 5 * x[i + 1]) >> 4;
    // The last column is the floor mean of the final two samples.
    out[width - 1] = (x[width - 2] + x[width - 1]) >> 1;
  }
  for (int32_t i = width; i < codedWidth; ++i) out[i] = out[width - 1];
}

}  // namespace sxf
