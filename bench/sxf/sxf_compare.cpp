// Comparison program: codes photographs with SXF and with OpenJPEG (5/3
// reversible, one tile, one thread) in the same process and prints sizes,
// speeds, their ratios and PSNR at equal sizes, then the peak memory of a
// striped SXF encode and decode of a large tiled image.
//
// Usage: sxf_compare [--reps N] [--big-mpixels N] [--no-big] [--no-psnr] [--all-modes] [--varied]
//                    [--sxf-only] [--plain-alloc] [--only TEXT] [--mode I] [image.png|image.tif ...]
//        sxf_compare --threads [--threads-mpixels N] [--reps N]
// Without images it uses the photographs in tests/data; --varied adds the
// generated varied set (sxf_varied.h).
#include <openjpeg.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "bench/sxf/sxf_bench_io.h"
#include "bench/sxf/sxf_threads.h"
#include "bench/sxf/sxf_varied.h"

using namespace sxfbench;

namespace {

// Processor time of the process: the machines we run on are shared, and wall
// time would mostly measure the neighbours.
double CpuSeconds() {
  // CLOCK_PROCESS_CPUTIME_ID adds up the processor time of every thread in the process, so a codec
  // that spreads its work over threads is charged for all of it, not for the elapsed time.
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

template <typename F>
double BestSeconds(int reps, F&& f) {
  // Starts far above any real duration, so the first run always replaces it; with reps of 0 the
  // function returns this value unchanged.
  double best = 1e30;
  for (int i = 0; i < reps; ++i) {
    const double t0 = CpuSeconds();
    f();
    // Keeps the fastest run rather than the mean, because interference from other work only ever
    // makes a run slower.
    best = std::min(best, CpuSeconds() - t0);
  }
  return best;
}

// Peak resident memory since the last reset, in KiB.
long PeakKiB() {
  // Linux only: on any other system, or if the file cannot be read, the loop finds nothing and the
  // function returns -1.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 is a prefix test; strtol skips the spaces after the six-character key
    // and stops at the " kB" unit, so "VmHWM:   81234 kB" gives 81234.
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
  // Writing 5 to clear_refs makes the Linux kernel set the peak resident size (VmHWM) back to the
  // current resident size, so a later PeakKiB reports the peak of the work done since then.
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  // Succeeds only if both the write and the close succeed, because the write may only reach the
  // kernel when the file is closed.
  return std::fclose(f) == 0 && ok;
}

// A coding mode: lossless, lossy by quality or by size; embedded or striped.
struct Mode {
  const char* name;
  bool striped;
  int quality;  // 1024: all planes
  // The budget in bytes is bpp * pixels / 8, so 1 bpp on a 512x512 image gives 32768 bytes; 0
  // means no budget.
  double bpp;   // > 0: byte budget of bpp bits per pixel
};

constexpr Mode kLosslessStriped{"lossless, striped", true, 1024, 0};
const std::vector<Mode> kAllModes = {
    {"lossless, embedded", false, 1024, 0},   kLosslessStriped,
    {"quality 600, embedded", false, 600, 0}, {"quality 600, striped", true, 600, 0},
    {"1 bpp, embedded", false, 1024, 1.0},    {"1 bpp, striped", true, 1024, 1.0},
};

// Keeps the smallest OpenJPEG-over-SXF time ratio seen and the image it came from, which is where
// SXF's lead is narrowest; a tie keeps the first image.
struct Worst {
  double ratio = 1e30;
  std::string image;
  void Note(double r, const std::string& name) {
    if (r < ratio) ratio = r, image = name;
  }
};

struct ModeTotals {
  // Sums of the best seconds per image, so the totals weight large images by their pixel count.
  double sxfEnc = 0, sxfDec = 0, opjEnc = 0, opjDec = 0;
  Worst enc, dec;
};

struct Totals {
  double pixels = 0, sxfBits = 0, sxfRctBits = 0, opjBits = 0;
  // Indexed in step with Options::modes; main must size it before any ComparePicture call.
  std::vector<ModeTotals> modes;
  int images = 0;
};

struct Options {
  int reps = 3;
  bool psnr = true;
  bool opj = true;
  std::vector<Mode> modes{kLosslessStriped};
};

// OpenJPEG at one rate (0: lossless): its stream and best times, kept so that
// modes that lead to the same rate code it once. The times are taken beside
// SXF's (TimeBeside), so that both codecs meet the same moments of a shared
// machine; a rate met again adds runs and keeps the best.
struct OpjResult {
  double ratio = -1;
  std::vector<uint8_t> file;
  // Start far above any real time, so the first TimeBeside run sets them.
  double enc = 1e30, dec = 1e30;
  bool exact = false;
};

// A deque, unlike a vector, keeps references to its elements valid across push_back, so a
// reference returned here stays usable after later calls add rates.
OpjResult& OpjAt(const Picture& pic, double ratio, std::deque<OpjResult>& cache) {
  for (OpjResult& r : cache) {
    // Rates within 0.5% count as the same: a cached 24 matches any rate from 23.88 to 24.12. Rate
    // 0 (lossless) matches only another 0.
    if (std::fabs(r.ratio - ratio) <= 0.005 * ratio) return r;
  }
  OpjResult r;
  r.ratio = ratio;
  Picture back;
  // Exact only if the encode and the decode both succeed and the decoded samples equal the input
  // byte for byte; the short-circuit skips the decode after a failed encode.
  r.exact = OpjEncode(pic, ratio, r.file) && OpjDecode(r.file, back) && back.pixels == pic.pixels;
  cache.push_back(std::move(r));
  return cache.back();
}

// Runs of the two codecs taken in turn; the best time of each.
template <typename F, typename G>
void TimeBeside(int reps, F&& sxf, double& sxfBest, G&& opj, double* opjBest) {
  for (int i = 0; i < reps; ++i) {
    // One run of each codec per round, in turn, so both meet the same load; the OpenJPEG run is
    // skipped when no slot is given.
    sxfBest = std::min(sxfBest, BestSeconds(1, sxf));
    if (opjBest != nullptr) *opjBest = std::min(*opjBest, BestSeconds(1, opj));
  }
}

void ComparePicture(const Picture& pic, const Options& o, Totals& t) {
  const int reps = o.reps;
  const double pixels = double(pic.width) * pic.height;
  const double mp = pixels / 1e6;
  std::printf("\n%s  %dx%d, %d channel%s\n", pic.name.c_str(), pic.width, pic.height, pic.channels,
              pic.channels > 1 ? "s" : "");
  std::deque<OpjResult> opjCache;
  SxfSettings lossless;
  // Colour code 2 is the baseline for every later mode and for the lossless totals; code 6 is
  // coded only to report its size beside it.
  lossless.colourCode = 2;
  {
    std::vector<uint8_t> sxf, sxfRct;
    if (SxfEncodeToMemory(pic, lossless, sxf).status != 0) {
      std::printf("  SXF encode failed\n");
      return;
    }
    SxfSettings rct = lossless;
    rct.colourCode = 6;
    // The status of this encode is not checked; its size feeds only the code 6 line and the code 6
    // total.
    SxfEncodeToMemory(pic, rct, sxfRct);
    const double sxfBpp = sxf.size() * 8.0 / pixels, rctBpp = sxfRct.size() * 8.0 / pixels;
    // Totals are kept in bits so that dividing by the total pixels gives bits per pixel over all
    // images.
    t.sxfBits += sxf.size() * 8.0;
    t.sxfRctBits += sxfRct.size() * 8.0;
    if (o.opj) {
      const OpjResult& j = OpjAt(pic, 0, opjCache);
      const double opjBpp = j.file.size() * 8.0 / pixels;
      t.opjBits += j.file.size() * 8.0;
      std::printf("  lossless bpp        SXF %6.3f   OpenJPEG %6.3f   size ratio %.3f%s\n", sxfBpp, opjBpp,
                  sxfBpp / opjBpp, j.exact ? "" : "  (OpenJPEG not exact)");
    } else {
      std::printf("  lossless bpp        SXF %6.3f\n", sxfBpp);
    }
    if (pic.channels == 3) {
      std::printf("  lossless bpp, SXF colour code 6 (reversible transform B): %6.3f\n", rctBpp);
    }
  }
  std::printf("  %-22s |   bpp  | encode Mpx/s SXF  OpenJPEG  ratio | decode Mpx/s SXF  OpenJPEG  ratio\n",
              "mode");
  for (size_t mi = 0; mi < o.modes.size(); ++mi) {
    const Mode& m = o.modes[mi];
    SxfSettings s = lossless;
    s.striped = m.striped;
    s.quality = m.quality;
    // Example: 1 bpp on 512x512 gives 262144 * 1 / 8 = 32768 bytes.
    s.budget = m.bpp > 0 ? static_cast<int32_t>(m.bpp * pixels / 8) : 0;
    std::vector<uint8_t> sxf;
    SxfRun run = SxfEncodeToMemory(pic, s, sxf);
    if (run.status != 0) {
      std::printf("  %-22s | SXF encode failed with %d\n", m.name, run.status);
      continue;
    }
    // OpenJPEG at the same byte size as SXF reached.
    const bool lossy = m.quality < 1024 || m.bpp > 0;
    // OpenJPEG's rate is raw bytes over coded bytes: a 512x512 RGB image (786432 bytes) coded to
    // 32768 bytes gives 24. Lossless modes use rate 0.
    const double ratio = lossy ? (pixels * pic.channels) / double(sxf.size()) : 0;
    // Fetched before timing so the reference stream exists; modes that reach the same rate share
    // one entry and one stream.
    OpjResult* opj = o.opj ? &OpjAt(pic, ratio, opjCache) : nullptr;
    std::vector<uint8_t> opjFile;
    double sxfEnc = 1e30, sxfDec = 1e30;
    TimeBeside(
        reps, [&] { run = SxfEncodeToMemory(pic, s, sxf); }, sxfEnc, [&] { OpjEncode(pic, ratio, opjFile); },
        opj ? &opj->enc : nullptr);
    Picture back, opjBack;
    // Each decoder writes into its own picture from run to run.
    TimeBeside(
        reps, [&] { SxfDecodeFromMemory(sxf, back); }, sxfDec, [&] { OpjDecode(opj->file, opjBack); },
        opj ? &opj->dec : nullptr);
    // Exactness is checked only for lossless modes, on the picture left by the last SXF decode
    // run.
    const char* note = !lossy && back.pixels != pic.pixels ? "  (SXF NOT EXACT)" : "";
    ModeTotals& mt = t.modes[mi];
    mt.sxfEnc += sxfEnc;
    mt.sxfDec += sxfDec;
    if (!o.opj) {
      std::printf("  %-22s | %6.3f |        %6.2f                    |        %6.2f%s\n", m.name,
                  sxf.size() * 8.0 / pixels, mp / sxfEnc, mp / sxfDec, note);
      continue;
    }
    const OpjResult& j = *opj;
    mt.opjEnc += j.enc;
    mt.opjDec += j.dec;
    // Ratios above 1 mean SXF was faster; Note keeps the image with the smallest ratio.
    mt.enc.Note(j.enc / sxfEnc, pic.name);
    mt.dec.Note(j.dec / sxfDec, pic.name);
    std::printf("  %-22s | %6.3f |        %6.2f    %6.2f  %5.2fx |        %6.2f    %6.2f  %5.2fx%s\n", m.name,
                sxf.size() * 8.0 / pixels, mp / sxfEnc, mp / j.enc, j.enc / sxfEnc, mp / sxfDec, mp / j.dec,
                j.dec / sxfDec, note);
  }
  // Counted after the mode loop, so an image whose modes all fail still adds to the totals.
  t.pixels += pixels;
  ++t.images;
  if (!o.psnr || !o.opj) return;
  std::printf(
      "  lossy  target bpp | SXF embedded bpp  PSNR | SXF striped PSNR | OpenJPEG bpp  PSNR | PSNR diff\n");
  for (double bpp : {0.25, 0.5, 1.0, 2.0}) {
    SxfSettings lossy = lossless;
    lossy.budget = static_cast<int32_t>(bpp * pixels / 8);
    // The OpenJPEG rate below comes from the size of this embedded file, so the PSNR difference
    // compares SXF embedded with OpenJPEG at equal bytes.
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
    std::printf("         %5.2f     |        %6.3f  %6.2f |          %6.2f |      %6.3f %6.2f |    %+6.2f\n",
                bpp, file.size() * 8.0 / pixels, sxfPsnr, Psnr(pic, stripedDec), jfile.size() * 8.0 / pixels,
                opjPsnr, sxfPsnr - opjPsnr);
  }
}

void BigImage(const Picture& tile, double mpixels) {
  // The width is rounded up to whole tiles so that each row is filled by whole copies of a tile
  // row: 100 Mpixels with 512-pixel tiles gives ceil(10000 / 512) = 20 tiles, a width of 10240.
  const int32_t side = static_cast<int32_t>(std::ceil(std::sqrt(mpixels * 1e6) / tile.width)) * tile.width;
  // The height is rounded up to whole tiles as well: ceil(1e8 / 10240 / 512) = 20 tiles, a height
  // of 10240, about 104.9 Mpixels in all.
  const int32_t height = static_cast<int32_t>(std::ceil(mpixels * 1e6 / side / tile.height)) * tile.height;
  const int ch = tile.channels;
  const size_t rowBytes = static_cast<size_t>(tile.width) * ch;
  // Regenerates any row on demand from the tile, so the full image never exists in memory; it is
  // used both to feed the encoder and to check the decoder.
  auto row = [&](int32_t r, uint8_t* dst) {
    const uint8_t* src = tile.pixels.data() + (r % tile.height) * rowBytes;
    for (int32_t x = 0; x < side; x += tile.width)
      std::memcpy(dst + static_cast<size_t>(x) * ch, src, rowBytes);
  };
  FILE* file = std::tmpfile();
  if (file == nullptr) {
    std::printf("\nlarge image: no temporary file\n");
    return;
  }
  std::printf("\nStriped coding of a %dx%d image (%.1f Mpixels) tiled from %s, through a temporary file:\n",
              side, height, double(side) * height / 1e6, tile.name.c_str());
  // Read before resetting the peak, to show how much of the later peaks the process already held.
  const long before = CurrentKiB();
  const bool reset = ResetPeak();
  SxfSettings s;
  s.colourCode = 2;
  s.striped = true;
  const double t0 = CpuSeconds();
  SxfRun enc = SxfEncodeRowsToFile(side, height, ch, s, row, file);
  const double encSeconds = CpuSeconds() - t0;
  // Read right after the encode, before the reset below, so it covers the encode alone.
  const long encPeak = PeakKiB();
  // The decoder reads the same FILE, so buffered output must reach the file and the position must
  // return to the start first.
  std::fflush(file);
  std::rewind(file);
  // The result is ignored here; if resetting failed, the encode line says so.
  ResetPeak();
  std::vector<uint8_t> expected(static_cast<size_t>(side) * ch);
  bool exact = true;
  const double t1 = CpuSeconds();
  SxfRun dec = SxfDecodeRowsFromFile(file, [&](int32_t r, const uint8_t* src) {
    // Each decoded row is checked against the same row rebuilt from the tile; one mismatch keeps
    // exact false for the rest.
    row(r, expected.data());
    exact = exact && std::memcmp(expected.data(), src, expected.size()) == 0;
  });
  const double decSeconds = CpuSeconds() - t1;
  const long decPeak = PeakKiB();
  std::fclose(file);
  const double mp = double(side) * height / 1e6;
  std::printf(
      "  encode: status %d, %.3f bpp, %.2f Mpixels/s, codec workspace %.1f MiB, process peak %.1f MiB%s\n",
      enc.status, enc.bytes * 8.0 / (mp * 1e6), mp / encSeconds, enc.workspaceBytes / 1048576.0,
      encPeak / 1024.0, reset ? "" : " (peak not resettable: includes earlier work)");
  std::printf("  decode: status %d, %s, %.2f Mpixels/s, codec workspace %.1f MiB, process peak %.1f MiB\n",
              dec.status, exact ? "exact" : "NOT EXACT", mp / decSeconds, dec.workspaceBytes / 1048576.0,
              decPeak / 1024.0);
  std::printf(
      "  (resident before the run %.1f MiB; OpenJPEG would hold the whole image: at least %.0f MiB of "
      "component samples)\n",
      before / 1024.0, mp * 1e6 * ch * 4 / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  double bigMpixels = 100;
  bool big = true;
  bool plainBlocks = false;
  bool varied = false;
  bool threads = false;
  double threadMpixels = 24;
  std::string only;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--reps" && i + 1 < argc) {
      // Fewer than 1 (including text that atoi reads as 0) becomes 1, so every mode is timed at
      // least once.
      o.reps = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--big-mpixels" && i + 1 < argc) {
      bigMpixels = std::atof(argv[++i]);
    } else if (a == "--no-big") {
      big = false;
    } else if (a == "--no-psnr") {
      o.psnr = false;
    } else if (a == "--plain-alloc") {
      plainBlocks = true;
    } else if (a == "--sxf-only") {
      // Without OpenJPEG there is no equal-size stream to compare, so the PSNR table is turned off
      // too.
      o.opj = false;
      o.psnr = false;
    } else if (a == "--all-modes") {
      o.modes = kAllModes;
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--mode" && i + 1 < argc) {
      const int index = std::atoi(argv[++i]);
      // An index outside 0..5 is ignored and leaves the earlier mode choice in place.
      if (index >= 0 && index < static_cast<int>(kAllModes.size())) o.modes = {kAllModes[index]};
    } else if (a == "--varied") {
      varied = true;
    } else if (a == "--threads") {
      threads = true;
    } else if (a == "--threads-mpixels" && i + 1 < argc) {
      threadMpixels = std::max(0.1, std::atof(argv[++i]));
    } else if (a == "--help" || a == "-h") {
      std::printf(
          "usage: sxf_compare [--reps N] [--big-mpixels N] [--no-big] [--no-psnr] [--all-modes] [--varied]\n"
          "                   [--sxf-only] [--plain-alloc] [--only TEXT] [--mode I]\n"
          "                   [image.png|image.tif ...]\n"
          "  --varied     add generated images with large flat and dark areas (2-4 Mpixels) and\n"
          "               enlarged variants of the photographs to the images\n"
          "  --all-modes  time every coding mode (lossless, quality 600, 1 bpp; embedded and striped),\n"
          "               not only lossless striped\n"
          "  --sxf-only   time SXF alone (for profiling)\n"
          "  --plain-alloc  give the SXF codec its workspace in plain new[] blocks, not in large\n"
          "               blocks as the format module allocates it (huge pages where offered)\n"
          "  --only TEXT  code only the images whose name contains TEXT\n"
          "  --mode I     time only mode I of --all-modes (0..5)\n"
          "  --threads    instead: striped SXF against OpenJPEG at 1 and 2 threads, wall time, on a\n"
          "               mosaic of the photographs of --threads-mpixels N Mpixels (default 24)\n");
      return 0;
    } else {
      // Any argument not recognised, an unknown flag included, is taken as an image path.
      paths.push_back(a);
    }
  }
  if (paths.empty()) {
    for (const char* n : {"astronaut.png", "chelsea.png", "coffee.png", "camera.png"}) {
      // VALLO_SXF_TEST_DATA is a string macro that must be defined at build time.
      paths.push_back(std::string(VALLO_SXF_TEST_DATA) + "/" + n);
    }
  }
  // Set before any coding, so every SXF run in the program uses one kind of workspace block.
  SxfUsePlainBlocks(plainBlocks);
  std::printf(
      "SXF vs OpenJPEG %s (J2K, 5/3 reversible, one tile, one thread); best of %d runs, processor time\n",
      opj_version(), o.reps);
  std::printf("SXF workspace: %s\n", plainBlocks
                                         ? "plain new[] blocks (--plain-alloc)"
                                         : "large blocks as the format module allocates it (huge pages "
                                           "where offered); OpenJPEG allocates its own");
  Totals t;
  t.modes.resize(o.modes.size());
  std::vector<Picture> pictures;
  for (const std::string& p : paths) {
    Picture pic;
    std::string error;
    if (!LoadPicture(p, pic, error)) {
      std::fprintf(stderr, "%s: %s\n", p.c_str(), error.c_str());
      // A picture that fails to load stops the whole program before any coding.
      return 1;
    }
    const size_t slash = p.find_last_of('/');
    // The base name is what --only matches against and what the tables print.
    pic.name = slash == std::string::npos ? p : p.substr(slash + 1);
    pictures.push_back(std::move(pic));
  }
  if (threads) {
    // The threads comparison replaces every other table, including the large image.
    CompareThreads(pictures, o.reps, threadMpixels);
    return 0;
  }
  // Counted before the varied set is added, so the large image is always tiled from a loaded
  // photograph.
  const size_t loaded = pictures.size();
  if (varied) {
    std::vector<Picture> extra = VariedSet(pictures);
    for (Picture& p : extra) pictures.push_back(std::move(p));
  }
  for (const Picture& pic : pictures) {
    // An empty --only matches every image.
    if (only.empty() || pic.name.find(only) != std::string::npos) ComparePicture(pic, o, t);
  }
  const double mp = t.pixels / 1e6;
  std::printf("\nTotal (%d images, %.2f Mpixels)\n", t.images, mp);
  if (o.opj) {
    std::printf("  lossless bpp        SXF %6.3f   (code 6: %6.3f)   OpenJPEG %6.3f\n", t.sxfBits / t.pixels,
                t.sxfRctBits / t.pixels, t.opjBits / t.pixels);
  }
  std::printf(
      "  %-22s | encode Mpx/s SXF  OpenJPEG  total  worst image       | decode Mpx/s SXF  OpenJPEG  total  "
      "worst image\n",
      "mode");
  Worst allEnc, allDec;
  double allEncTotal = 1e30, allDecTotal = 1e30;
  for (size_t mi = 0; mi < o.modes.size(); ++mi) {
    const ModeTotals& m = t.modes[mi];
    if (!o.opj) {
      std::printf("  %-22s |        %6.2f                                          |        %6.2f\n",
                  o.modes[mi].name, mp / m.sxfEnc, mp / m.sxfDec);
      continue;
    }
    // Ratios of summed best times, so large images weigh more; above 1 means SXF is faster
    // overall.
    const double enc = m.opjEnc / m.sxfEnc, dec = m.opjDec / m.sxfDec;
    allEncTotal = std::min(allEncTotal, enc);
    allDecTotal = std::min(allDecTotal, dec);
    // Each mode's worst image is tagged with the mode name, so the final line says which image and
    // mode gave the smallest ratio.
    allEnc.Note(m.enc.ratio, m.enc.image + ", " + o.modes[mi].name);
    allDec.Note(m.dec.ratio, m.dec.image + ", " + o.modes[mi].name);
    std::printf(
        "  %-22s |        %6.2f    %6.2f  %5.2fx  %5.2fx %-10.10s |        %6.2f    %6.2f  %5.2fx  %5.2fx "
        "%s\n",
        o.modes[mi].name, mp / m.sxfEnc, mp / m.opjEnc, enc, m.enc.ratio, m.enc.image.c_str(), mp / m.sxfDec,
        mp / m.opjDec, dec, m.dec.ratio, m.dec.image.c_str());
  }
  if (o.opj) {
    std::printf("  lowest total ratio: encode %.2fx, decode %.2fx\n", allEncTotal, allDecTotal);
    std::printf("  worst image: encode %.2fx (%s), decode %.2fx (%s)\n", allEnc.ratio, allEnc.image.c_str(),
                allDec.ratio, allDec.image.c_str());
  }
  if (big && loaded > 0) BigImage(pictures.front(), bigMpixels);
  return 0;
}
