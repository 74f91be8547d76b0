// Shared helpers of the host tests: test images derived from the photos in
// tests/data (16-bit, CMYK, Lab, alpha versions made in code) and a scratch
// folder per test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/host.h"

namespace hosttest {

// A crop of a photo (RGB 8-bit, or grey for camera.png), small enough for fast tests.
inline host::Image Photo(const std::string& name, int width = 64, int height = 48) {
  host::Image full, crop;
  std::string error;
  EXPECT_EQ(host::ReadImageFile(std::string(VALLO_TEST_DATA) + "/" + name, full, error), 0) << error;
  crop.width = std::min(width, full.width);
  crop.height = std::min(height, full.height);
  crop.depth = full.depth;
  crop.mode = full.mode;
  crop.extraNames = full.extraNames;
  crop.allocate();
  const int ch = full.channels();
  // Start away from the corner so the crop has detail.
  const int x0 = (full.width - crop.width) / 2, y0 = (full.height - crop.height) / 2;
  for (int y = 0; y < crop.height; ++y)
    for (int x = 0; x < crop.width; ++x)
      for (int c = 0; c < ch; ++c) crop.samples[crop.index(x, y, c)] = full.samples[full.index(x0 + x, y0 + y, c)];
  return crop;
}

// 8 -> 16 bits with varied low bits, so every bit of the samples is exercised.
inline host::Image To16(const host::Image& in) {
  host::Image out = in;
  out.depth = 16;
  for (size_t i = 0; i < out.samples.size(); ++i)
    out.samples[i] = uint16_t(in.samples[i] * 257 ^ ((i * 40503u) & 0xFF));
  return out;
}

inline host::Image ToCmyk(const host::Image& rgb) {
  host::Image out;
  out.width = rgb.width, out.height = rgb.height, out.depth = rgb.depth, out.mode = host::ColorMode::CMYK;
  out.allocate();
  const int max = rgb.maxValue();
  for (int y = 0; y < rgb.height; ++y)
    for (int x = 0; x < rgb.width; ++x) {
      int r = rgb.samples[rgb.index(x, y, 0)], g = rgb.samples[rgb.index(x, y, 1)], b = rgb.samples[rgb.index(x, y, 2)];
      int k = max - std::max({r, g, b});
      out.samples[out.index(x, y, 0)] = uint16_t(max - r - k);
      out.samples[out.index(x, y, 1)] = uint16_t(max - g - k);
      out.samples[out.index(x, y, 2)] = uint16_t(max - b - k);
      out.samples[out.index(x, y, 3)] = uint16_t(k);
    }
  return out;
}

// Not a colorimetric conversion: just Lab-shaped data with a and b on both
// sides of neutral.
inline host::Image ToLab(const host::Image& rgb) {
  host::Image out = rgb;
  out.mode = host::ColorMode::Lab;
  const int half = rgb.depth == 16 ? 32768 : 128;
  for (int y = 0; y < rgb.height; ++y)
    for (int x = 0; x < rgb.width; ++x) {
      int r = rgb.samples[rgb.index(x, y, 0)], g = rgb.samples[rgb.index(x, y, 1)], b = rgb.samples[rgb.index(x, y, 2)];
      out.samples[out.index(x, y, 0)] = uint16_t((r + 2 * g + b) / 4);
      out.samples[out.index(x, y, 1)] = uint16_t(std::clamp(half + (r - g) / 2, 0, 2 * half - 1));
      out.samples[out.index(x, y, 2)] = uint16_t(std::clamp(half + (g - b) / 2, 0, 2 * half - 1));
    }
  return out;
}

inline host::Image WithAlpha(const host::Image& in, const std::string& name = "Alpha 1") {
  host::Image out = in;
  out.extraNames.push_back(name);
  out.allocate();
  const int inCh = in.channels(), outCh = out.channels();
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      for (int c = 0; c < inCh; ++c) out.samples[out.index(x, y, c)] = in.samples[in.index(x, y, c)];
      out.samples[out.index(x, y, outCh - 1)] = uint16_t((x * 37 + y * 11) % (in.maxValue() + 1));
    }
  return out;
}

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '_';  // parameterised tests
    dir = std::filesystem::path(VALLO_BUILD_DIR) / "tests" / "scratch" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  int fileCount() const {
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
  }
  std::filesystem::path dir;
};

}  // namespace hosttest
