// Images for the reduction tests: planar sample vectors that are easy to
// compare, PNG photographs read with libpng, and IPImage views of
// interleaved or planar buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter/resample/resample.h"

// Samples of every channel, channel-major: at[(c * height + y) * width + x].
struct PlanarImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<int> at;
  int& operator()(int c, int x, int y) { return at[(size_t(c) * height + y) * width + x]; }
  int operator()(int c, int x, int y) const { return at[(size_t(c) * height + y) * width + x]; }
};

// Reads an 8-bit RGB PNG from the test data folder; fails the test when it
// cannot be read.
PlanarImage LoadTestPhoto(const std::string& name);

// 16-bit samples made from an 8-bit photo: v * 257 plus a small position
// pattern, so the low byte carries detail and 65535 occurs.
PlanarImage WidenTo16Bits(const PlanarImage& photo);

// The top-left width x height part of an image.
PlanarImage Crop(const PlanarImage& image, int width, int height);

// An interleaved buffer (channels samples per pixel) and its IPImage view.
template <typename T>
struct InterleavedBuffer {
  std::vector<T> samples;
  IPImage view{};
};

template <typename T>
InterleavedBuffer<T> MakeInterleaved(const PlanarImage& image) {
  InterleavedBuffer<T> b;
  const int n = image.channels;
  b.samples.resize(size_t(image.width) * image.height * n);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < n; ++c) b.samples[(size_t(y) * image.width + x) * n + c] = T(image(c, x, y));
  b.view = IPImage{3, n, int(sizeof(T)), image.width, image.height, n, image.width * n, {}};
  for (int c = 0; c < n; ++c) b.view.planes[c] = b.samples.data() + c;
  return b;
}

// A separate planar destination box with a row step wider than the box.
template <typename T>
struct PlanarBuffer {
  std::vector<std::vector<T>> planes;
  IPImage view{};
};

template <typename T>
PlanarBuffer<T> MakePlanarBox(int channels, int boxWidth, int boxHeight, T fill) {
  PlanarBuffer<T> b;
  const int rowStep = boxWidth + 5;
  b.planes.assign(size_t(channels), std::vector<T>(size_t(rowStep) * boxHeight, fill));
  b.view = IPImage{3, channels, int(sizeof(T)), boxWidth, boxHeight, 1, rowStep, {}};
  for (int c = 0; c < channels; ++c) b.view.planes[c] = b.planes[size_t(c)].data();
  return b;
}

// True when every sample of the buffer outside the top-left width x height
// still holds fill.
template <typename T>
bool OnlyCornerWritten(const PlanarBuffer<T>& b, int width, int height, T fill) {
  for (const auto& plane : b.planes)
    for (size_t i = 0; i < plane.size(); ++i) {
      const int x = int(i % size_t(b.view.rowStep)), y = int(i / size_t(b.view.rowStep));
      if ((x >= width || y >= height) && plane[i] != fill) return false;
    }
  return true;
}

// Reads the top-left width x height of any IPImage view back.
PlanarImage ReadBack(const IPImage& view, int width, int height);
