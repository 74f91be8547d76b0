// Writes the images the plughost benchmarks use, made from the repository's
// photographs so that they compress and filter like photographs:
//   make_bench_images big OUT.tif WIDTH HEIGHT DEPTH     one uncompressed TIFF
//   make_bench_images batch OUTDIR COUNT WIDTH HEIGHT    COUNT PNG photographs
// Enlarged bilinearly with a little deterministic grain, so that no two
// rows repeat and flat areas are not unnaturally smooth.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/image_write_options.h"

namespace {

const char* kPhotos[] = {"coffee.png", "chelsea.png", "astronaut.png"};

uint32_t Grain(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 24;
}

// A `width` x `height` RGB view of `photo` (cropped to a window that moves
// with `variant`), at `depth` bits.
host::Image Enlarge(const host::Image& photo, int width, int height, int depth, int variant) {
  host::Image out;
  out.width = width;
  out.height = height;
  out.depth = depth;
  out.mode = host::ColorMode::RGB;
  out.allocate();
  const int pc = photo.channels();
  const double crop = 0.8 + 0.02 * (variant % 10);
  const double x0 = (photo.width - 1) * (1 - crop) * ((variant * 7) % 10) / 10.0;
  const double y0 = (photo.height - 1) * (1 - crop) * ((variant * 3) % 10) / 10.0;
  const double sx = (photo.width - 1) * crop / std::max(1, width - 1);
  const double sy = (photo.height - 1) * crop / std::max(1, height - 1);
  uint32_t state = 12345u + uint32_t(variant);
  const double scale = depth == 16 ? 257.0 : 1.0;
  const uint32_t top = depth == 16 ? 65535 : 255;
  for (int y = 0; y < height; ++y) {
    const double fy = y0 + y * sy;
    const int iy = std::min(int(fy), photo.height - 2);
    const double wy = fy - iy;
    for (int x = 0; x < width; ++x) {
      const double fx = x0 + x * sx;
      const int ix = std::min(int(fx), photo.width - 2);
      const double wx = fx - ix;
      for (int c = 0; c < 3; ++c) {
        const int pcn = std::min(c, pc - 1);
        const double v = (1 - wy) * ((1 - wx) * photo.samples[photo.index(ix, iy, pcn)] +
                                     wx * photo.samples[photo.index(ix + 1, iy, pcn)]) +
                         wy * ((1 - wx) * photo.samples[photo.index(ix, iy + 1, pcn)] +
                               wx * photo.samples[photo.index(ix + 1, iy + 1, pcn)]);
        const double grained = v * scale + (double(Grain(state)) - 127.5) / 64.0 * scale;
        out.samples[out.index(x, y, c)] = uint16_t(std::clamp(grained + 0.5, 0.0, double(top)));
      }
    }
  }
  return out;
}

int Load(const char* name, host::Image& photo) {
  std::string error;
  if (host::ReadImageFile(std::string(VALLO_TEST_DATA) + "/" + name, photo, error) != 0) {
    std::fprintf(stderr, "make_bench_images: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Write(const std::string& path, const host::Image& image, uint16_t compression) {
  host::ImageWriteOptions options;
  options.tiffCompression = compression;
  std::string error;
  if (host::WriteImageFile(path, image, options, error) != 0) {
    std::fprintf(stderr, "make_bench_images: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "big" && argc == 6) {
    host::Image photo;
    if (Load(kPhotos[0], photo)) return 1;
    uint16_t none = 0;
    std::string error;
    host::ParseTiffCompression("none", none, error);
    return Write(argv[2], Enlarge(photo, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), 0), none);
  }
  if (what == "batch" && argc == 6) {
    const int count = std::atoi(argv[3]), width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    std::vector<host::Image> photos(std::size(kPhotos));
    for (size_t i = 0; i < photos.size(); ++i)
      if (Load(kPhotos[i], photos[i])) return 1;
    for (int n = 0; n < count; ++n) {
      char name[64];
      std::snprintf(name, sizeof name, "/photo_%02d.png", n + 1);
      if (Write(argv[2] + std::string(name), Enlarge(photos[size_t(n) % photos.size()], width, height, 8, n), 0))
        return 1;
    }
    return 0;
  }
  std::fputs("usage: make_bench_images big OUT.tif WIDTH HEIGHT DEPTH | batch OUTDIR COUNT WIDTH HEIGHT\n", stderr);
  return 2;
}
