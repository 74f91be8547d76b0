// Test photographs, whole or cut, for the codec tests that need real image
// content.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/format/codec/sxf_test_util.h"

namespace sxftest {

inline Image Photo(const char* name) {
  Image img = LoadPng(std::string(VALLO_TEST_DATA) + "/" + name);
  EXPECT_GT(img.width, 0) << name;
  return img;
}

inline Image Crop(const Image& src, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  Image out;
  out.width = w;
  out.height = h;
  out.pixelType = src.pixelType;
  const size_t px = static_cast<size_t>(src.Channels()) * src.SampleBytes();
  out.bytes.resize(out.RowBytes() * h);
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(out.bytes.data() + y * out.RowBytes(), src.bytes.data() + (y0 + y) * src.RowBytes() + x0 * px,
                out.RowBytes());
  }
  return out;
}

}  // namespace sxftest
