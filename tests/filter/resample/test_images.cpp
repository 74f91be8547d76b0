// PNG reading and image views for the reduction tests.
#include "tests/filter/resample/test_images.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>

// Builds the path under VALLO_TEST_DATA. On any read or decode failure it records a non-fatal test
// failure and returns an empty image with zero width, height and channels, so the calling test
// keeps running and must not index the result.
PlanarImage LoadTestPhoto(const std::string& name) {
  const std::string path = std::string(VALLO_TEST_DATA) + "/" + name;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  PlanarImage out;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path << ": " << png.message;
    return out;
  }
  // Setting PNG_FORMAT_RGB after the header is read asks libpng for 3 bytes per pixel, whatever
  // the file stores. That keeps PNG_IMAGE_SIZE and the copy loop below in step.
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << "cannot decode " << path << ": " << png.message;
    png_image_free(&png);
    return out;
  }
  out.width = int(png.width);
  out.height = int(png.height);
  out.channels = 3;
  out.at.resize(size_t(3) * out.width * out.height);
  // Turns interleaved RGB into channel-major planes: sample c of pixel (x, y) is read from (y *
  // width + x) * 3 + c. For example, in a 4-wide image the green of pixel (1, 2) is byte (2 * 4 +
  // 1) * 3 + 1 = 28.
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c) out(c, x, y) = rgb[(size_t(y) * out.width + x) * 3 + c];
  return out;
}

// Multiplying by 257 maps 0..255 onto 0..65535, and the added pattern (0..256) fills the low byte.
// For example, v = 10 at x = 1, y = 1, c = 0 gives 2570 + 48 = 2618. v = 255 at x = 1 gives 65535
// + 31, which std::min clamps to 65535.
PlanarImage WidenTo16Bits(const PlanarImage& photo) {
  PlanarImage out = photo;
  for (int c = 0; c < photo.channels; ++c)
    for (int y = 0; y < photo.height; ++y)
      for (int x = 0; x < photo.width; ++x)
        out(c, x, y) = std::min(65535, photo(c, x, y) * 257 + (x * 31 + y * 17 + c * 7) % 257);
  return out;
}

// Reads the source without bounds checks, so width and height must be no larger than the source's.
PlanarImage Crop(const PlanarImage& image, int width, int height) {
  PlanarImage out{width, height, image.channels, {}};
  out.at.resize(size_t(width) * height * image.channels);
  for (int c = 0; c < image.channels; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out(c, x, y) = image(c, x, y);
  return out;
}

// Each sample sits at planes[c] plus y * rowStep + x * colStep elements of the view's depth: 2
// bytes read as uint16_t, anything else as uint8_t. This reads interleaved views (colStep =
// channels, planes offset per channel) and planar boxes (colStep 1, padded rowStep) alike.
PlanarImage ReadBack(const IPImage& view, int width, int height) {
  PlanarImage out{width, height, view.channels, {}};
  out.at.resize(size_t(width) * height * view.channels);
  for (int c = 0; c < view.channels; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const ptrdiff_t at = ptrdiff_t(y) * view.rowStep + ptrdiff_t(x) * view.colStep;
        out(c, x, y) = view.depth == 2 ? static_cast<const uint16_t*>(view.planes[c])[at]
                                       : static_cast<const uint8_t*>(view.planes[c])[at];
      }
  return out;
}
