// Synthetic analysis images for the KeenColor tests: interleaved RGB at 8 or
// 16 bits, seen through a ToolImage whose planes step over the other two
// channels, the way the preview buffers are laid out.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filter/keencolor/keencolor.h"

// Owns the interleaved sample bytes and a ToolImage whose three plane pointers point into `bytes`,
// so the image is only valid while this object and its buffer live.
struct TestImage {
  int32_t width, height, depth;
  std::vector<uint8_t> bytes;
  ToolImage image{};

  TestImage(int32_t w, int32_t h, int32_t d = 8) : width(w), height(h), depth(d) {
    const int bps = d == 16 ? 2 : 1;
    bytes.assign(size_t(w) * size_t(h) * 3 * bps + 1, 0);
    image.width = w;
    image.height = h;
    image.depth = d;
    // Each plane starts at its channel's offset inside the first pixel and steps a whole pixel per
    // column and a whole row per line: at 8 bits and width 100 the offsets are 0, 1, 2 with steps
    // 3 and 300; at 16 bits 0, 2, 4 with steps 6 and 600.
    for (int c = 0; c < 3; ++c) image.plane[c] = ToolImagePlane{bytes.data() + c * bps, 3 * bps, 3 * bps * w};
  }
  int Full() const { return depth == 16 ? 65535 : 255; }
  // Sets a pixel from 0..1 components (rounded, clamped).
  void Set(int x, int y, float r, float g, float b) {
    const float v[3] = {r, g, b};
    // Clamps to 0..1 before scaling, so out-of-range ramps saturate at the ends; 0.5 at 8 bits
    // becomes lround(127.5) = 128.
    for (int c = 0; c < 3; ++c) SetRaw(x, y, c, int(std::lround(std::fmin(std::fmax(v[c], 0.0f), 1.0f) * Full())));
  }
  void SetRaw(int x, int y, int c, int value) {
    // Byte offset is pixel index times bytes per pixel plus the channel's offset; the memcpy below
    // stores 16-bit samples in host byte order at any alignment.
    uint8_t* at = bytes.data() + (size_t(y) * width + x) * 3 * (depth == 16 ? 2 : 1) + (depth == 16 ? 2 * c : c);
    if (depth == 16) {
      const uint16_t v = uint16_t(value);
      std::memcpy(at, &v, 2);
    } else {
      *at = uint8_t(value);
    }
  }
  // Inverse of Set: divides by the full scale of the depth, so an 8-bit 128 reads back as 128 /
  // 255.
  void Get(int x, int y, float rgb[3]) const {
    for (int c = 0; c < 3; ++c) {
      const uint8_t* at = bytes.data() + (size_t(y) * width + x) * 3 * (depth == 16 ? 2 : 1) + (depth == 16 ? 2 * c : c);
      if (depth == 16) {
        uint16_t v;
        std::memcpy(&v, at, 2);
        rgb[c] = v / 65535.0f;
      } else {
        rgb[c] = *at / 255.0f;
      }
    }
  }
  // Calls colourAt once per pixel, row by row, and stores the result through Set, so returned
  // values are clamped and rounded.
  template <typename F>
  void Fill(F&& colourAt) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        float c[3];
        colourAt(x, y, c);
        Set(x, y, c[0], c[1], c[2]);
      }
  }
};

// The input copies the ToolImage by value, and its planes still point into im.bytes, so im must
// outlive it; runHueStep 1 lets the hue step run in the same call.
inline KeenColorInput DefaultInput(const TestImage& im) {
  KeenColorInput in{};
  in.image = im.image;
  in.keenColorSet = 0xFFFF;
  in.preferredSaturation = kKeenDefaultPreferredSaturation;
  in.level = kKeenDefaultLevel;
  in.neutralColour[0] = in.neutralColour[1] = in.neutralColour[2] = 0.5f;
  in.runHueStep = 1;
  return in;
}
