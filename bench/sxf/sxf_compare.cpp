// Comparison program: codes photographs with SXF and with OpenJPEG (5/3
// reversible, one tile, one thread) in the same process and prints sizes,
// speeds, their ratios and PSNR at equal sizes, then the peak memory of a
// striped SXF encode and decode of a large tiled image.
//
// Usage: sxf_compare [--reps N] [--big-mpixels N] [--no-big] [image.png|image.tif ...]
// Without images it uses the photographs in tests/data.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <openjpeg.h>

#include "bench/sxf/sxf_bench_io.h"

using namespace sxfbench;

namespace {

// Processor time of the process: the machines we run on are shared, and wall
// time would mostly measure the neighbours.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

template <typename F>
double BestSeconds(int reps, F&& f) {
  double best = 1e30;
  for (int i = 0; i < reps; ++i) {
    const double t0 = CpuSeconds();
    f();
    best = std::min(best, CpuSeconds() - t0);
  }
  return best;
}

// Peak resident memory since the last reset, in KiB.
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}
long CurrentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}
bool ResetPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

struct Totals {
  double pixels = 0, sxfBits = 0, sxfRctBits = 0, opjBits = 0;
  double sxfEnc = 0, sxfDec = 0, opjEnc = 0, opjDec = 0;
};

void ComparePicture(const Picture& pic, int reps, Totals& t) {
  const double pixels = double(pic.width) * pic.height;
  const double mp = pixels / 1e6;
  SxfSettings lossless;
  lossless.colourCode = 2;
  std::vector<uint8_t> sxf, sxfRct, j2k;
  SxfRun run;
  const double sxfEnc = BestSeconds(reps, [&] { run = SxfEncodeToMemory(pic, lossless, sxf); });
  if (run.status != 0) {
    std::printf("%s: SXF encode failed with %d\n", pic.name.c_str(), run.status);
    return;
  }
  Picture back;
  const double sxfDec = BestSeconds(reps, [&] {
    back = Picture{};
    SxfDecodeFromMemory(sxf, back);
  });
  const bool sxfExact = back.pixels == pic.pixels;
  SxfSettings rct = lossless;
  rct.colourCode = 6;
  SxfEncodeToMemory(pic, rct, sxfRct);
  bool ok = true;
  const double opjEnc = BestSeconds(reps, [&] { ok = OpjEncode(pic, 0, j2k) && ok; });
  Picture jback;
  const double opjDec = BestSeconds(reps, [&] { ok = OpjDecode(j2k, jback) && ok; });
  const bool opjExact = jback.pixels == pic.pixels;

  const double sxfBpp = sxf.size() * 8.0 / pixels, rctBpp = sxfRct.size() * 8.0 / pixels,
               opjBpp = j2k.size() * 8.0 / pixels;
  std::printf("\n%s  %dx%d, %d channel%s\n", pic.name.c_str(), pic.width, pic.height, pic.channels,
              pic.channels > 1 ? "s" : "");
  std::printf("  lossless bpp        SXF %6.3f%s   OpenJPEG %6.3f   size ratio %.3f%s\n", sxfBpp,
              sxfExact ? "" : " (NOT EXACT)", opjBpp, sxfBpp / opjBpp, opjExact ? "" : "  (OpenJPEG not exact)");
  if (pic.channels == 3) {
    std::printf("  lossless bpp, SXF colour code 6 (reversible transform B): %6.3f\n", rctBpp);
  }
  std::printf("  encode Mpixels/s    SXF %6.2f   OpenJPEG %6.2f   ratio %.2fx\n", mp / sxfEnc, mp / opjEnc,
              opjEnc / sxfEnc);
  std::printf("  decode Mpixels/s    SXF %6.2f   OpenJPEG %6.2f   ratio %.2fx\n", mp / sxfDec, mp / opjDec,
              opjDec / sxfDec);
  std::printf("  lossy  target bpp | SXF embedded bpp  PSNR | SXF striped PSNR | OpenJPEG bpp  PSNR | PSNR diff\n");
  for (double bpp : {0.25, 0.5, 1.0, 2.0}) {
    SxfSettings lossy = lossless;
    lossy.budget = static_cast<int32_t>(bpp * pixels / 8);
    lossy.striped = false;  // the plug-in's default coding
    std::vector<uint8_t> file, stripedFile;
    SxfEncodeToMemory(pic, lossy, file);
    Picture dec, stripedDec;
    SxfDecodeFromMemory(file, dec);
    lossy.striped = true;
    SxfEncodeToMemory(pic, lossy, stripedFile);
    SxfDecodeFromMemory(stripedFile, stripedDec);
    const double sxfPsnr = Psnr(pic, dec);
    // OpenJPEG rate: raw size over target size, for the same byte count.
    const double ratio = (pixels * pic.channels) / double(file.size());
    std::vector<uint8_t> jfile;
    Picture jdec;
    OpjEncode(pic, ratio, jfile);
    OpjDecode(jfile, jdec);
    const double opjPsnr = Psnr(pic, jdec);
    std::printf("         %5.2f     |        %6.3f  %6.2f |          %6.2f |      %6.3f %6.2f |    %+6.2f\n", bpp,
                file.size() * 8.0 / pixels, sxfPsnr, Psnr(pic, stripedDec), jfile.size() * 8.0 / pixels, opjPsnr,
                sxfPsnr - opjPsnr);
  }
  t.pixels += pixels;
  t.sxfBits += sxf.size() * 8.0;
  t.sxfRctBits += sxfRct.size() * 8.0;
  t.opjBits += j2k.size() * 8.0;
  t.sxfEnc += sxfEnc;
  t.sxfDec += sxfDec;
  t.opjEnc += opjEnc;
  t.opjDec += opjDec;
}

void BigImage(const Picture& tile, double mpixels) {
  const int32_t side = static_cast<int32_t>(std::ceil(std::sqrt(mpixels * 1e6) / tile.width)) * tile.width;
  const int32_t height = static_cast<int32_t>(std::ceil(mpixels * 1e6 / side / tile.height)) * tile.height;
  const int ch = tile.channels;
  const size_t rowBytes = static_cast<size_t>(tile.width) * ch;
  auto row = [&](int32_t r, uint8_t* dst) {
    const uint8_t* src = tile.pixels.data() + (r % tile.height) * rowBytes;
    for (int32_t x = 0; x < side; x += tile.width) std::memcpy(dst + static_cast<size_t>(x) * ch, src, rowBytes);
  };
  FILE* file = std::tmpfile();
  if (file == nullptr) {
    std::printf("\nlarge image: no temporary file\n");
    return;
  }
  std::printf("\nStriped coding of a %dx%d image (%.1f Mpixels) tiled from %s, through a temporary file:\n", side,
              height, double(side) * height / 1e6, tile.name.c_str());
  const long before = CurrentKiB();
  const bool reset = ResetPeak();
  SxfSettings s;
  s.colourCode = 2;
  s.striped = true;
  const double t0 = CpuSeconds();
  SxfRun enc = SxfEncodeRowsToFile(side, height, ch, s, row, file);
  const double encSeconds = CpuSeconds() - t0;
  const long encPeak = PeakKiB();
  std::fflush(file);
  std::rewind(file);
  ResetPeak();
  std::vector<uint8_t> expected(static_cast<size_t>(side) * ch);
  bool exact = true;
  const double t1 = CpuSeconds();
  SxfRun dec = SxfDecodeRowsFromFile(file, [&](int32_t r, const uint8_t* src) {
    row(r, expected.data());
    exact = exact && std::memcmp(expected.data(), src, expected.size()) == 0;
  });
  const double decSeconds = CpuSeconds() - t1;
  const long decPeak = PeakKiB();
  std::fclose(file);
  const double mp = double(side) * height / 1e6;
  std::printf("  encode: status %d, %.3f bpp, %.2f Mpixels/s, codec workspace %.1f MiB, process peak %.1f MiB%s\n",
              enc.status, enc.bytes * 8.0 / (mp * 1e6), mp / encSeconds, enc.workspaceBytes / 1048576.0,
              encPeak / 1024.0, reset ? "" : " (peak not resettable: includes earlier work)");
  std::printf("  decode: status %d, %s, %.2f Mpixels/s, codec workspace %.1f MiB, process peak %.1f MiB\n",
              dec.status, exact ? "exact" : "NOT EXACT", mp / decSeconds, dec.workspaceBytes / 1048576.0,
              decPeak / 1024.0);
  std::printf("  (resident before the run %.1f MiB; OpenJPEG would hold the whole image: at least %.0f MiB of "
              "component samples)\n",
              before / 1024.0, mp * 1e6 * ch * 4 / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 3;
  double bigMpixels = 100;
  bool big = true;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--reps" && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--big-mpixels" && i + 1 < argc) {
      bigMpixels = std::atof(argv[++i]);
    } else if (a == "--no-big") {
      big = false;
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: sxf_compare [--reps N] [--big-mpixels N] [--no-big] [image.png|image.tif ...]\n");
      return 0;
    } else {
      paths.push_back(a);
    }
  }
  if (paths.empty()) {
    for (const char* n : {"astronaut.png", "chelsea.png", "coffee.png", "camera.png"}) {
      paths.push_back(std::string(VALLO_SXF_TEST_DATA) + "/" + n);
    }
  }
  std::printf("SXF vs OpenJPEG %s (J2K, 5/3 reversible, one tile, one thread); best of %d runs, processor time\n", opj_version(),
              reps);
  Totals t;
  std::vector<Picture> pictures;
  for (const std::string& p : paths) {
    Picture pic;
    std::string error;
    if (!LoadPicture(p, pic, error)) {
      std::fprintf(stderr, "%s: %s\n", p.c_str(), error.c_str());
      return 1;
    }
    ComparePicture(pic, reps, t);
    pictures.push_back(std::move(pic));
  }
  const double mp = t.pixels / 1e6;
  std::printf("\nTotal (%.2f Mpixels)\n", mp);
  std::printf("  lossless bpp        SXF %6.3f   (code 6: %6.3f)   OpenJPEG %6.3f\n", t.sxfBits / t.pixels,
              t.sxfRctBits / t.pixels, t.opjBits / t.pixels);
  std::printf("  encode Mpixels/s    SXF %6.2f   OpenJPEG %6.2f   ratio %.2fx\n", mp / t.sxfEnc, mp / t.opjEnc,
              t.opjEnc / t.sxfEnc);
  std::printf("  decode Mpixels/s    SXF %6.2f   OpenJPEG %6.2f   ratio %.2fx\n", mp / t.sxfDec, mp / t.opjDec,
              t.opjDec / t.sxfDec);
  if (big && !pictures.empty()) BigImage(pictures.front(), bigMpixels);
  return 0;
}
