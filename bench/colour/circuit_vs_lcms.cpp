// Side by side with LittleCMS 2: the same 33^3 grid as a device link (a
// placeholder profile whose A2B0 pipeline holds one 16-bit CLUT stage) and
// as our circuit, run single-threaded in one process on the same real
// photograph and on random pixels, 8 and 16 bits per channel. Prints the
// throughput of both, the ratio, and the largest difference of each from an
// exact double-precision tetrahedral evaluation of the grid.
//
//   circuit_vs_lcms [photo.png] [seconds per measurement]
#include <lcms2.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/colour/bench_grid.h"
#include "filter/colour/circuit/circuit_internal.h"
#include "platform/sys/cpu_level.h"

namespace {

struct Pixels {
  std::string name;
  long count = 0;
  std::vector<uint8_t> rgb8;
  std::vector<uint16_t> rgb16;
};

bool LoadPhoto(const std::string& path, Pixels* px) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  px->rgb8.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, px->rgb8.data(), 0, nullptr)) return false;
  px->count = long(image.width) * long(image.height);
  px->name = path.substr(path.find_last_of('/') + 1);
  // The 16-bit run: the photograph's values with a fixed pseudo-random low
  // byte, so every 16-bit table position is in use.
  std::mt19937 rng(7);
  px->rgb16.resize(px->rgb8.size());
  for (size_t i = 0; i < px->rgb8.size(); ++i) px->rgb16[i] = uint16_t(px->rgb8[i] << 8 | (rng() & 0xFF));
  return true;
}

Pixels RandomPixels(long count) {
  Pixels px;
  px.name = "random";
  px.count = count;
  std::mt19937 rng(99);
  px.rgb8.resize(size_t(count) * 3);
  px.rgb16.resize(size_t(count) * 3);
  for (auto& v : px.rgb8) v = uint8_t(rng());
  for (auto& v : px.rgb16) v = uint16_t(rng());
  return px;
}

// Exact tetrahedral interpolation of the 16-bit grid at the pixel, in the
// output's units.
void Exact(const std::vector<uint16_t>& grid, const double in[3], double outFull, double out[3]) {
  int cell[3];
  double t[3];
  for (int c = 0; c < 3; ++c) {
    const double x = in[c] * 32.0;
    cell[c] = std::min(31, int(std::floor(x)));
    t[c] = x - cell[c];
  }
  int ord[3] = {0, 1, 2};
  std::stable_sort(ord, ord + 3, [&](int a, int b) { return t[a] > t[b]; });
  auto node = [&](int i, int j, int k, int c) {
    return double(grid[(size_t(i) + 33 * (size_t(j) + 33 * size_t(k))) * 3 + c]);
  };
  int idx[3] = {cell[0], cell[1], cell[2]};
  double w[4] = {1.0 - t[ord[0]], t[ord[0]] - t[ord[1]], t[ord[1]] - t[ord[2]], t[ord[2]]};
  double acc[3] = {0, 0, 0};
  for (int corner = 0; corner < 4; ++corner) {
    if (corner > 0) ++idx[ord[corner - 1]];
    for (int c = 0; c < 3; ++c) acc[c] += w[corner] * node(idx[0], idx[1], idx[2], c);
  }
  for (int c = 0; c < 3; ++c) out[c] = acc[c] / 65535.0 * outFull;
}

double MaxError(const std::vector<uint16_t>& grid, const Pixels& px, int depth, const void* result) {
  const double full = depth == 2 ? 65535.0 : 255.0;
  double worst = 0.0;
  for (long i = 0; i < px.count; ++i) {
    double in[3], ex[3];
    for (int c = 0; c < 3; ++c)
      in[c] = (depth == 2 ? px.rgb16[size_t(i) * 3 + c] : px.rgb8[size_t(i) * 3 + c]) / full;
    Exact(grid, in, full, ex);
    for (int c = 0; c < 3; ++c) {
      const double got = depth == 2 ? static_cast<const uint16_t*>(result)[size_t(i) * 3 + c]
                                    : static_cast<const uint8_t*>(result)[size_t(i) * 3 + c];
      worst = std::max(worst, std::fabs(got - ex[c]));
    }
  }
  return worst;
}

// CPU time of this thread: on a shared machine it counts only our own work.
double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Mpixels/s of fn over the pixels, best of several timed rounds.
double Measure(const std::function<void()>& fn, long pixels, double seconds) {
  fn();  // warm the caches and the tables
  double best = 0.0;
  const double end = ThreadSeconds() + seconds;
  do {
    const double t0 = ThreadSeconds();
    int reps = 0;
    do {
      fn();
      ++reps;
    } while (ThreadSeconds() - t0 < 0.1);
    best = std::max(best, double(pixels) * reps / (ThreadSeconds() - t0) / 1e6);
  } while (ThreadSeconds() < end);
  return best;
}

cmsHTRANSFORM LcmsLink(const std::vector<uint16_t>& grid, int depth) {
  // LittleCMS indexes its CLUT with the first channel varying slowest.
  std::vector<cmsUInt16Number> table(grid.size());
  for (int i = 0; i < 33; ++i)
    for (int j = 0; j < 33; ++j)
      for (int k = 0; k < 33; ++k)
        for (int c = 0; c < 3; ++c)
          table[((size_t(i) * 33 + size_t(j)) * 33 + size_t(k)) * 3 + c] =
              grid[(size_t(i) + 33 * (size_t(j) + 33 * size_t(k))) * 3 + c];
  cmsHPROFILE link = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(link, 4.3);
  cmsSetDeviceClass(link, cmsSigLinkClass);
  cmsSetColorSpace(link, cmsSigRgbData);
  cmsSetPCS(link, cmsSigRgbData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, table.data());
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, clut);
  cmsWriteTag(link, cmsSigAToB0Tag, lut);
  cmsPipelineFree(lut);
  const cmsUInt32Number format = depth == 2 ? TYPE_RGB_16 : TYPE_RGB_8;
  cmsHTRANSFORM xf = cmsCreateTransform(link, format, nullptr, format, INTENT_PERCEPTUAL,
                                        cmsFLAGS_NOCACHE | cmsFLAGS_NOWHITEONWHITEFIXUP);
  cmsCloseProfile(link);
  return xf;
}

struct Ours {
  const char* label;
  int precision;
  bool wide;  // the wide grid kernel where the processor has it; false: scalar kernels only
};

void Compare(const std::vector<uint16_t>& grid, const Pixels& px, int depth, double seconds) {
  const int n = int(px.count);
  std::vector<uint8_t> lcmsOut8(size_t(n) * 3), ourOut8(size_t(n) * 3);
  std::vector<uint16_t> lcmsOut16(size_t(n) * 3), ourOut16(size_t(n) * 3);
  const void* src = depth == 2 ? static_cast<const void*>(px.rgb16.data()) : px.rgb8.data();
  void* lcmsDst = depth == 2 ? static_cast<void*>(lcmsOut16.data()) : lcmsOut8.data();
  void* ourDst = depth == 2 ? static_cast<void*>(ourOut16.data()) : ourOut8.data();
  const size_t outBytes = size_t(n) * 3 * size_t(depth);

  cmsHTRANSFORM xf = LcmsLink(grid, depth);
  if (!xf) {
    std::printf("LittleCMS refused the device link\n");
    return;
  }
  const double lcms = Measure([&] { cmsDoTransform(xf, src, lcmsDst, cmsUInt32Number(n)); }, n, seconds);
  const double lcmsErr = MaxError(grid, px, depth, lcmsDst);
  cmsDeleteTransform(xf);

  // 16-bit tables as the same grid; at 8 bits also the 8-bit tables the
  // filter builds for 8-bit images. Each through the scalar kernels alone and
  // with the wide kernel, whose bytes must be the scalar ones.
  const Ours variants[] = {{"ours, 16-bit tables", 2, true},  {"  scalar kernel only", 2, false},
                           {"ours, 8-bit tables", 1, true},   {"  scalar kernel only", 1, false}};
  std::vector<uint8_t> scalarBytes;
  for (const Ours& v : variants) {
    if (depth == 2 && v.precision == 1) continue;
    ColorCircuit* cc = BenchGridCircuit(v.precision, depth, depth);
    ChannelRun in{}, out{};
    in.step = out.step = 3;
    for (int c = 0; c < 3; ++c) {
      const size_t sample = depth == 2 ? 2 : 1;
      in.chan[c] = const_cast<uint8_t*>(static_cast<const uint8_t*>(src)) + c * sample;
      out.chan[c] = static_cast<uint8_t*>(ourDst) + c * sample;
    }
    ScopedCpuLevel level(v.wide ? CpuLevelSupported() : kCpuScalar);
    const bool wideUsed = CCSimdUsable(cc);
    const double ours = Measure([&] { CCEvaluate(cc, n, &in, &out); }, n, seconds);
    const double ourErr = MaxError(grid, px, depth, ourDst);
    CCFree(cc);
    const auto* bytes = static_cast<const uint8_t*>(ourDst);
    const char* note = "";
    if (v.wide) {
      scalarBytes.assign(bytes, bytes + outBytes);  // compared with the scalar run that follows
      note = wideUsed ? "  [wide kernel]" : "  [wide kernel not available]";
    } else if (scalarBytes.size() == outBytes) {
      note = std::memcmp(scalarBytes.data(), bytes, outBytes) == 0 ? "  [same bytes as wide]"
                                                                    : "  [DIFFERS from wide]";
    }
    std::printf("%-16s %2d-bit  LittleCMS %7.1f Mpix/s  %-20s %7.1f Mpix/s  ratio %5.2f   max |error| LittleCMS %.3f, ours %.3f%s\n",
                px.name.c_str(), depth * 8, lcms, v.label, ours, ours / lcms, lcmsErr, ourErr, note);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string photo = argc > 1 ? argv[1] : std::string(VALLO_TEST_DATA) + "/astronaut.png";
  const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
  Pixels real;
  if (!LoadPhoto(photo, &real)) {
    std::fprintf(stderr, "cannot read %s\n", photo.c_str());
    return 1;
  }
  const std::vector<uint16_t> grid = BenchGridValues();
  std::printf("33^3 grid, %ld pixels, single thread, thread CPU time, errors in output levels (8-bit: 0..255, 16-bit: 0..65535)\n",
              real.count);
  const Pixels random = RandomPixels(real.count);
  for (int depth = 1; depth <= 2; ++depth) {
    Compare(grid, real, depth, seconds);
    Compare(grid, random, depth, seconds);
  }
  return 0;
}
