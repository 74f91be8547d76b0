// Threads: both codecs at 1 and 2 threads on one mosaic of the photographs,
// wall time (threads only show there), each configuration's runs taken in
// turn with the others so that all meet the same moments of a shared machine.
#include "bench/sxf/sxf_threads.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sxfbench {
namespace {

double WallSeconds() {
  // steady_clock never steps backwards, so differences between two readings are durations even if
  // the system clock is changed.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename F>
void Best(double& best, F&& f) {
  // Wall time, unlike processor time, falls when work is split over threads, so this is where a
  // second thread can show a gain.
  const double t0 = WallSeconds();
  f();
  best = std::min(best, WallSeconds() - t0);
}

Picture Mosaic(const std::vector<Picture>& pictures, double mpixels) {
  std::vector<const Picture*> rgb;
  for (const Picture& p : pictures)
    if (p.channels == 3) rgb.push_back(&p);
  Picture m;
  // An empty picture with width 0 is returned when no RGB photograph is given; CompareThreads
  // tests for it.
  if (rgb.empty()) return m;
  // Close to square: 24 Mpixels gives a width of floor(sqrt(24e6)) = 4898 and a height of
  // floor(24e6 / 4898) = 4899.
  const int32_t side = static_cast<int32_t>(std::sqrt(mpixels * 1e6));
  m.width = side;
  m.height = static_cast<int32_t>(mpixels * 1e6 / side);
  m.channels = 3;
  m.name = "mosaic";
  m.pixels.resize(static_cast<size_t>(m.width) * m.height * 3);
  // Tiles of the photographs in turn, each placed whole where it fits.
  int32_t y = 0, tile = 0;
  while (y < m.height) {
    int32_t x = 0, rowHeight = 0;
    while (x < m.width) {
      const Picture& p = *rgb[static_cast<size_t>(tile++) % rgb.size()];
      // Tiles at the right and bottom edges are cut to fit; only their top-left part is copied.
      const int32_t w = std::min(p.width, m.width - x), h = std::min(p.height, m.height - y);
      for (int32_t r = 0; r < h; ++r)
        std::memcpy(&m.pixels[(static_cast<size_t>(y + r) * m.width + x) * 3],
                    &p.pixels[static_cast<size_t>(r) * p.width * 3], static_cast<size_t>(w) * 3);
      x += w;
      // The next band of tiles starts below the tallest tile of this band; areas below shorter
      // tiles keep the zeros left by resize.
      rowHeight = std::max(rowHeight, h);
    }
    y += rowHeight;
  }
  return m;
}

struct Mode {
  const char* name;
  int quality;
  double bpp;
};

}  // namespace

void CompareThreads(const std::vector<Picture>& pictures, int reps, double mpixels) {
  const Picture pic = Mosaic(pictures, mpixels);
  // Width 0 is how Mosaic reports that no RGB picture was found.
  if (pic.width == 0) {
    std::printf("threads: no RGB picture to build the mosaic from\n");
    return;
  }
  const double mp = double(pic.width) * pic.height / 1e6;
  std::printf("\nThreads: %dx%d mosaic of the photographs (%.1f Mpixels), striped SXF (colour code 2) and "
              "OpenJPEG\nat the same byte size, 1 and 2 threads; best of %d runs, wall time; Mpixels/s\n",
              pic.width, pic.height, mp, reps);
  std::printf("  %-20s | %-37s | %-37s | SXF 2 / OpenJPEG 2\n", "mode", "encode  SXF 1   SXF 2  OpenJPEG 1  2",
              "decode  SXF 1   SXF 2  OpenJPEG 1  2");
  // Per the header, SXF's threads setting applies only to striped coding without a budget, so in
  // the 1 bpp mode SXF runs with one thread even when set to 2.
  const Mode modes[] = {{"lossless", 1024, 0}, {"quality 600", 600, 0}, {"1 bpp (one thread)", 1024, 1.0}};
  for (const Mode& m : modes) {
    SxfSettings s;
    s.colourCode = 2;
    s.striped = true;
    s.quality = m.quality;
    s.budget = m.bpp > 0 ? static_cast<int32_t>(m.bpp * mp * 1e6 / 8) : 0;
    std::vector<uint8_t> sxf, sxf2, opj, opj2;
    SxfEncodeToMemory(pic, s, sxf);
    const bool lossy = m.quality < 1024 || m.bpp > 0;
    // OpenJPEG is given the rate that matches the byte size SXF reached, as in the single-threaded
    // comparison; 0 means lossless.
    const double ratio = lossy ? (mp * 1e6 * 3) / double(sxf.size()) : 0;
    OpjEncode(pic, ratio, opj);
    double enc[4] = {1e30, 1e30, 1e30, 1e30}, dec[4] = {1e30, 1e30, 1e30, 1e30};
    Picture back[4];
    // All eight configurations take one run per round, in turn, so each meets the same moments of
    // the shared machine; each keeps its best.
    for (int i = 0; i < reps; ++i) {
      s.threads = 1;
      Best(enc[0], [&] { SxfEncodeToMemory(pic, s, sxf); });
      s.threads = 2;
      Best(enc[1], [&] { SxfEncodeToMemory(pic, s, sxf2); });
      Best(enc[2], [&] { OpjEncode(pic, ratio, opj, 1); });
      Best(enc[3], [&] { OpjEncode(pic, ratio, opj2, 2); });
      // Both SXF decodes read the stream from the one-thread encode, and both OpenJPEG decodes
      // read the stream from its one-thread encode.
      Best(dec[0], [&] { SxfDecodeFromMemory(sxf, back[0], 1); });
      Best(dec[1], [&] { SxfDecodeFromMemory(sxf, back[1], 2); });
      Best(dec[2], [&] { OpjDecode(opj, back[2], 1); });
      Best(dec[3], [&] { OpjDecode(opj, back[3], 2); });
    }
    // Two threads must give the same stream as one, and decoding with two threads must give the
    // same pixels as with one.
    const bool same = sxf == sxf2 && back[0].pixels == back[1].pixels;
    // The final ratios divide OpenJPEG's two-thread time by SXF's two-thread time: above 1 means
    // SXF is faster.
    std::printf("  %-20s | %13.2f %7.2f %11.2f %5.2f | %13.2f %7.2f %11.2f %5.2f | encode %5.2fx, decode %5.2fx%s\n",
                m.name, mp / enc[0], mp / enc[1], mp / enc[2], mp / enc[3], mp / dec[0], mp / dec[1], mp / dec[2],
                mp / dec[3], enc[3] / enc[1], dec[3] / dec[1], same ? "" : "  (2 THREADS DIFFER)");
  }
}

}  // namespace sxfbench
