// Throughput of the colour module's whole filtering pass, run unattended
// through the host library exactly as plughost runs it, beside the bare
// colour-circuit kernel on the same pixel count and the cost of the
// automatic analysis (KeenColor) on the reduced preview. Single-threaded,
// one process; it prints a table and always exits 0 once it has measured,
// because it reports rather than judges.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filter/colour/circuit/circuit.h"
#include "filter/colour/colour.h"
#include "filter/keencolor/keencolor.h"
#include "filter/plugin/script_params.h"
#include "filter/settings/settings.h"
#include "host/host.h"

namespace {

// Key of the text item that carries an action's recorded parameters; DataItem and SharpenAction
// both look for an item with this key and typeText.
constexpr DescriptorKeyID kKeyData = PI_FOURCC('D', 't', ' ', ' ');

// One instant on two clocks, so that Since can return both the elapsed wall time and the process
// CPU time from a single start.
struct Clock {
  std::chrono::steady_clock::time_point wall;
  double cpu;
};

// Process CPU time, so it counts every thread of the process, not just the calling one.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}
Clock Now() { return {std::chrono::steady_clock::now(), CpuSeconds()}; }
struct Span {
  double wall = 0, cpu = 0;
};
// Both differences are taken against one end reading, so the wall and CPU figures cover the same
// interval.
Span Since(const Clock& start) {
  const Clock end = Now();
  return {std::chrono::duration<double>(end.wall - start.wall).count(), end.cpu - start.cpu};
}
// Chooses by wall time alone, and the CPU figure goes along with it. A zero wall in a means
// nothing has been measured yet, so the first real span replaces the default; for example, a {0,
// 0} and b {1.2, 1.1} gives b.
Span Best(const Span& a, const Span& b) { return (a.wall == 0 || b.wall < a.wall) ? b : a; }

// Defaults used when no option overrides them: 24 Mpixels, one run per figure, and the build's
// module and actions folder.
struct Args {
  double mpixels = 24.0;
  int repeat = 1;
  std::string module = VALLO_BUILD_DIR "/plugins/tintbay.so";
  std::string actions = VALLO_SOURCE_DIR "/scripts/actions";
  bool breakdown = true;
};

void Usage() {
  std::printf(
      "usage: filter_pass_bench [--mpixels N] [--repeat N] [--module PATH] [--actions DIR] [--no-breakdown]\n"
      "\n"
      "Runs the colour module's whole filtering pass unattended through the host\n"
      "library on an 8-bit and a 16-bit RGB image tiled from the test photographs,\n"
      "replaying the reset and KeenColor actions and a reset run with sharpening,\n"
      "and prints Mpixels/s (process CPU) of the pass (every selector, strips and\n"
      "host callbacks included) beside the bare colour-circuit kernel on the same\n"
      "pixel count, the whole run with the host's own document conversion in and\n"
      "out, and KeenColor's analysis time on a ~600x400 reduction against the pass.\n"
      "Targets: pass >= 70 %% of the kernel, >= 40 %% with sharpening; KeenColor\n"
      "< 1/10 of the pass.\n"
      "\n"
      "  --mpixels N     image size in millions of pixels (default 24, 3:2)\n"
      "  --repeat N      runs of every measurement, the fastest kept (default 1)\n"
      "  --module PATH   module to load (default %s)\n"
      "  --actions DIR   folder with reset.json and keencolor.json (default %s)\n"
      "  --no-breakdown  skip the step-by-step timing of the reset passes\n",
      VALLO_BUILD_DIR "/plugins/tintbay.so", VALLO_SOURCE_DIR "/scripts/actions");
}

// 0 to run, 1 to stop with success (help), 2 for a bad argument.
int ParseArgs(int argc, char** argv, Args& args) {
  // An option that takes a value consumes the next argument. If such an option comes last,
  // hasValue is false and it falls through to the unknown-argument branch, which returns 2.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      Usage();
      return 1;
    } else if (a == "--mpixels" && hasValue) {
      args.mpixels = std::atof(argv[++i]);
      // The negated range test also rejects NaN. Text that is not a number reads as 0 through atof
      // and fails the 0.01 floor.
      if (!(args.mpixels >= 0.01 && args.mpixels <= 200)) {
        std::fprintf(stderr, "--mpixels wants a number from 0.01 to 200\n");
        return 2;
      }
    } else if (a == "--repeat" && hasValue) {
      // atoi turns text that is not a number into 0, which is below the floor of 1.
      args.repeat = std::atoi(argv[++i]);
      if (args.repeat < 1 || args.repeat > 20) {
        std::fprintf(stderr, "--repeat wants 1 to 20\n");
        return 2;
      }
    } else if (a == "--module" && hasValue) {
      args.module = argv[++i];
    } else if (a == "--actions" && hasValue) {
      args.actions = argv[++i];
    } else if (a == "--no-breakdown") {
      args.breakdown = false;
    } else {
      std::fprintf(stderr, "unknown or incomplete argument: %s (try --help)\n", a.c_str());
      return 2;
    }
  }
  return 0;
}

// ---- the test image --------------------------------------------------------------

// Bilinear sample of an 8-bit photo at (sx, sy), scaled to 0..65535.
double Sample16(const host::Image& photo, double sx, double sy, int c) {
  // Clamping keeps every tap inside the photo. On the last column or row, x1 or y1 equals x0 or
  // y0, so both taps read the same pixel.
  sx = std::clamp(sx, 0.0, double(photo.width - 1));
  sy = std::clamp(sy, 0.0, double(photo.height - 1));
  const int x0 = int(sx), y0 = int(sy);
  const int x1 = std::min(x0 + 1, photo.width - 1), y1 = std::min(y0 + 1, photo.height - 1);
  const double fx = sx - x0, fy = sy - y0;
  const double top = photo.samples[photo.index(x0, y0, c)] * (1 - fx) + photo.samples[photo.index(x1, y0, c)] * fx;
  const double bottom = photo.samples[photo.index(x0, y1, c)] * (1 - fx) + photo.samples[photo.index(x1, y1, c)] * fx;
  // Multiplying by 257 maps the 8-bit range onto 0..65535 exactly, since 255 * 257 = 65535.
  return (top * (1 - fy) + bottom * fy) * 257.0;
}

// A 3:2 mosaic of the photographs, each scaled to a cell of about 1000x667,
// so the content has real edges and colours; the 16-bit image carries the
// interpolated values at full precision, the 8-bit one the same rounded.
bool BuildImages(double mpixels, host::Image& deep, host::Image& flat) {
  std::vector<host::Image> photos;
  for (const char* name : {"astronaut.png", "chelsea.png", "coffee.png"}) {
    host::Image photo;
    std::string error;
    if (host::ReadImageFile(std::string(VALLO_TEST_DATA "/") + name, photo, error) != 0) {
      std::fprintf(stderr, "cannot read %s: %s\n", name, error.c_str());
      return false;
    }
    if (photo.mode != host::ColorMode::RGB || photo.depth != 8 || photo.channels() != 3) {
      std::fprintf(stderr, "%s is not an 8-bit RGB photograph\n", name);
      return false;
    }
    photos.push_back(std::move(photo));
  }
  const double pixels = mpixels * 1e6;
  // Width is sqrt(pixels * 1.5) for a 3:2 frame. For 24 Mpixels: sqrt(36e6) = 6000 wide, 24e6 /
  // 6000 = 4000 high, 6000 / 1000 = 6 cells across, 4000 / 667 = 5 cells down, so each cell is
  // 1000 x 800.
  const int width = std::max(8, int(std::lround(std::sqrt(pixels * 1.5))));
  const int height = std::max(8, int(std::lround(pixels / width)));
  const int cellsX = std::max(1, width / 1000), cellsY = std::max(1, height / 667);
  const double cellW = double(width) / cellsX, cellH = double(height) / cellsY;
  deep = host::Image{};
  deep.width = width;
  deep.height = height;
  deep.depth = 16;
  deep.mode = host::ColorMode::RGB;
  deep.allocate();
  for (int y = 0; y < height; ++y) {
    const int cy = std::min(cellsY - 1, int(y / cellH));
    for (int x = 0; x < width; ++x) {
      const int cx = std::min(cellsX - 1, int(x / cellW));
      // Photos cycle through (cx + 2 * cy) mod 3. With three photos, cell (0,0) gets photo 0,
      // (0,1) gets photo 2 and (0,2) gets photo 1.
      const host::Image& photo = photos[size_t(cx + cy * 2) % photos.size()];
      // Maps pixel centres to pixel centres: the +0.5 and -0.5 line the cell's sampling grid up
      // with the photo's, so that edge pixels are not shifted by half a pixel.
      const double sx = (x - cx * cellW + 0.5) * photo.width / cellW - 0.5;
      const double sy = (y - cy * cellH + 0.5) * photo.height / cellH - 0.5;
      for (int c = 0; c < 3; ++c)
        deep.samples[deep.index(x, y, c)] = uint16_t(std::lround(std::min(65535.0, Sample16(photo, sx, sy, c))));
    }
  }
  flat = deep;
  flat.depth = 8;
  // Rounds to the nearest 8-bit level. For example, 32896 becomes (32896 + 128) / 257 = 128, and
  // 65535 becomes 255. The samples stay in a uint16_t vector.
  for (auto& s : flat.samples) s = uint16_t((s + 128u) / 257u);
  return true;
}

// ---- the actions -----------------------------------------------------------------

const host::DescriptorItem* DataItem(const host::Descriptor& d) {
  // Returns the first matching item. main uses it only to check that reset.json carries one.
  for (const auto& item : d)
    if (item.key == kKeyData && item.type == typeText) return &item;
  return nullptr;
}

// The reset action with sharpening switched on in the previous parameters
// and StartWith 1, so the pass runs those parameters unattended.
bool SharpenAction(const host::ActionFile& reset, host::Descriptor& out) {
  // Works on a copy of the reset action's descriptor, so reset.descriptor itself is left
  // untouched. The loop below keeps the last matching item.
  out = reset.descriptor;
  host::DescriptorItem* item = nullptr;
  for (auto& i : out)
    if (i.key == kKeyData && i.type == typeText) item = &i;
  if (!item) return false;
  std::vector<uint32_t> words;
  int32_t length = 0;
  // Decodes the item's text into words and a length, turns them into preferences laid over the
  // defaults, changes three fields, then encodes the words back into the same item. Any failing
  // step returns false, and out is then left partly built.
  if (ScriptDecodeText(reinterpret_cast<const uint8_t*>(item->bytes.data()), item->bytes.size(), words, &length) != 0)
    return false;
  auto prefs = std::make_unique<PrefsRecord>();
  PrefsSetDefaults(prefs.get());
  if (ScriptRecordToPrefs(words, length, prefs.get()) != 0) return false;
  prefs->startWith = 1;
  prefs->previousPars.sharpenNoise.sharpenOn = 1;
  prefs->previousPars.sharpenNoise.sharpenAmount = 12;
  if (ScriptRecordFromPrefs(*prefs, words) != 0) return false;
  const std::vector<uint8_t> text = ScriptEncodeText(words);
  item->bytes.assign(text.begin(), text.end());
  return true;
}

// ---- the pass through the host ---------------------------------------------------

struct PassCase {
  const char* name;
  const host::Descriptor* replay;
  bool monitorSrgb;
};

// Every case replays its descriptor with the dialog suppressed and without honouring the PiPL.
// Only the monitor setting differs between cases.
host::FilterOptions OptionsFor(const PassCase& pc) {
  host::FilterOptions options;
  options.replay = *pc.replay;
  options.playInfo = plugInDialogDontDisplay;
  options.honourPipl = false;
  options.monitorSrgb = pc.monitorSrgb;
  return options;
}

// Two runs of one case. The filtering pass: every selector from parameters
// to finish, with the strips and the host callbacks serving them. The whole
// run: RunFilter as plughost calls it, which adds the host loading its
// document into the interface layout and handing the result back. False
// when the module refused.
struct PassTimes {
  Span pass, whole;
};

// The session lives in its own scope, and times.pass is taken before the scope closes, so the
// session's teardown is not counted in the pass time.
bool TimePass(host::Module& module, const host::Image& image, const PassCase& pc, PassTimes& times) {
  int16_t result = noErr;
  {
    host::FilterSession session(module, image, OptionsFor(pc));
    const Clock start = Now();
    for (int16_t selector : {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart})
      if (result == noErr) result = session.call(selector);
    if (result == noErr) {
      result = session.serveContinue();
      // Finish is called even when continue failed. Continue's error takes precedence over
      // finish's.
      const int16_t finish = session.call(filterSelectorFinish);
      if (result == noErr) result = finish;
    }
    times.pass = Since(start);
  }
  host::FilterRun run;
  // The whole run is timed only when the pass succeeded. If the pass failed, run.errorString is
  // still empty when the message below prints.
  if (result == noErr) {
    host::Image copy = image;  // RunFilter takes its image over
    const Clock start = Now();
    result = host::RunFilter(module, std::move(copy), OptionsFor(pc), run);
    times.whole = Since(start);
  }
  if (result != noErr) {
    std::fprintf(stderr, "%s on %d-bit: %s %s\n", pc.name, image.depth, host::ResultText(result).c_str(),
                 run.errorString.c_str());
    return false;
  }
  return true;
}

// The same run one selector at a time, to see where the time goes.
void Breakdown(host::Module& module, const host::Image& image, const PassCase& pc, const Span& kernel) {
  const double mp = double(image.width) * image.height / 1e6;
  const host::FilterOptions options = OptionsFor(pc);
  Clock t = Now();
  auto session = std::make_unique<host::FilterSession>(module, image, options);
  const Span setup = Since(t);
  Span steps[4];
  // -1 marks the continue step, which is served by serveContinue rather than called as a selector.
  const int16_t selectors[4] = {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart, -1};
  int16_t result = noErr;
  // Stops at the first failure, so the later entries of steps stay zero. Finish is still called
  // afterwards.
  for (int i = 0; i < 4 && result == noErr; ++i) {
    t = Now();
    result = selectors[i] >= 0 ? session->call(selectors[i]) : session->serveContinue();
    steps[i] = Since(t);
  }
  t = Now();
  const int16_t finish = session->call(filterSelectorFinish);
  const Span fin = Since(t);
  t = Now();
  // Reading the processed image back out of the session is timed as image-out.
  const host::Image outImage = session->currentImage();
  const Span back = Since(t);
  const host::FilterRun& stats = session->stats();
  t = Now();
  session.reset();
  const Span teardown = Since(t);
  std::printf("  %-8s %2d-bit  setup %6.0f  param %5.0f  prepare %5.0f  start %6.0f  continue %6.0f"
              "  finish %5.0f  image-out %6.0f  teardown %5.0f ms   advanceState %d, progress %d%s\n",
              pc.name, image.depth, setup.wall * 1e3, steps[0].wall * 1e3, steps[1].wall * 1e3, steps[2].wall * 1e3,
              steps[3].wall * 1e3, fin.wall * 1e3, back.wall * 1e3, teardown.wall * 1e3, stats.advanceStateCalls,
              stats.progressCalls, (result || finish) ? "  (FAILED)" : "");
  std::printf("  %-8s %2d-bit  CPU ms: setup %.0f, start %.0f, continue %.0f, image-out %.0f\n", pc.name, image.depth,
              setup.cpu * 1e3, steps[2].cpu * 1e3, steps[3].cpu * 1e3, back.cpu * 1e3);
  // Start and continue: the module's strips with the host's callbacks that
  // serve them (advanceState filling and committing), without the host's
  // one-off conversion of the whole image into and out of the interface layout.
  const double moduleCpu = steps[2].cpu + steps[3].cpu;
  if (moduleCpu > 0 && kernel.cpu > 0)
    std::printf("  %-8s %2d-bit  strips (start+continue, callbacks incl.): %.1f Mpix/s wall, %.1f Mpix/s CPU = %.0f%% of the kernel (CPU)\n",
                pc.name, image.depth, mp / (steps[2].wall + steps[3].wall), mp / moduleCpu,
                100.0 * kernel.cpu / moduleCpu);
}

// ---- the bare kernel --------------------------------------------------------------

// CCHandleEvaluate over the image, row by row, interleaved in and out, with
// the circuit a reset edit builds at the module's default grid level.
bool TimeKernel(const host::Image& image, int repeat, Span& best) {
  // A default-initialised edit, built at level 7, with the pixel size taken from the image depth
  // and set on both sides of the handle.
  EditPars ep{};
  if (EditParsInit(&ep, nullptr) != 0) return false;
  const int bytes = image.depth == 16 ? 2 : 1;
  CCHandle* handle = nullptr;
  if (CCBuildFromEdit(&ep, kGroupAll, 7, bytes, &handle) != 0 || !handle) return false;
  CCHandleSetDepth(handle, kCCSideIn, bytes);
  CCHandleSetDepth(handle, kCCSideOut, bytes);
  const size_t w = size_t(image.width), n = w * image.height * 3;
  std::vector<uint8_t> in8, out8;
  std::vector<uint16_t> in16, out16;
  if (bytes == 1) {
    // The 8-bit image holds values 0..255 in uint16_t samples, so narrowing them to bytes keeps
    // every value.
    in8.assign(image.samples.begin(), image.samples.end());
    out8.resize(n);
  } else {
    in16 = image.samples;
    out16.resize(n);
  }
  bool ok = true;
  for (int r = 0; r < repeat && ok; ++r) {
    const Clock start = Now();
    // Each row gets its own runs, starting at that row's first pixel with a step of 3 samples, so
    // the interleaved channels are read and written in place. The first failure ends both loops.
    for (int y = 0; y < image.height && ok; ++y) {
      const size_t at = size_t(y) * w * 3;
      ChannelRun in{}, out{};
      for (int c = 0; c < 3; ++c) {
        in.chan[c] = bytes == 1 ? static_cast<void*>(&in8[at + c]) : static_cast<void*>(&in16[at + c]);
        out.chan[c] = bytes == 1 ? static_cast<void*>(&out8[at + c]) : static_cast<void*>(&out16[at + c]);
      }
      in.count = out.count = long(w);
      in.step = out.step = 3;
      ok = CCHandleEvaluate(handle, long(w), &in, &out) == 0;
    }
    best = Best(best, Since(start));
  }
  CCHandleFree(handle);
  return ok;
}

// ---- KeenColor on the reduced preview --------------------------------------------

// Box reduction of the 8-bit image to fit 600x400, interleaved.
std::vector<uint8_t> Reduce(const host::Image& image, int& rw, int& rh) {
  // A scale no greater than 1 means the image is never enlarged. A 6000 x 4000 image gives min(1,
  // 0.1, 0.1) = 0.1, so the reduction is 600 x 400 and each output pixel averages a 10 x 10 block.
  const double scale = std::min({1.0, 600.0 / image.width, 400.0 / image.height});
  rw = std::max(1, int(image.width * scale));
  rh = std::max(1, int(image.height * scale));
  std::vector<uint8_t> out(size_t(rw) * rh * 3);
  for (int y = 0; y < rh; ++y) {
    // The products are taken in 64 bits so they cannot overflow on large images. The max keeps
    // every box at least one source row and column wide, even when an image is narrower than the
    // target.
    const int y0 = int(int64_t(y) * image.height / rh), y1 = std::max(y0 + 1, int(int64_t(y + 1) * image.height / rh));
    for (int x = 0; x < rw; ++x) {
      const int x0 = int(int64_t(x) * image.width / rw), x1 = std::max(x0 + 1, int(int64_t(x + 1) * image.width / rw));
      for (int c = 0; c < 3; ++c) {
        uint64_t sum = 0;
        for (int yy = y0; yy < y1; ++yy)
          for (int xx = x0; xx < x1; ++xx) sum += image.samples[image.index(xx, yy, c)];
        const uint64_t count = uint64_t(x1 - x0) * (y1 - y0);
        // Rounded box mean: half the count is added before dividing.
        out[(size_t(y) * rw + x) * 3 + c] = uint8_t((sum + count / 2) / count);
      }
    }
  }
  return out;
}

bool TimeKeenColor(const host::Image& image, int repeat, Span& best, int& rw, int& rh) {
  std::vector<uint8_t> reduced = Reduce(image, rw, rh);
  auto prefs = std::make_unique<PrefsRecord>();
  PrefsSetDefaults(prefs.get());
  // Runs at least three rounds whatever repeat is. Each round starts from freshly initialised
  // parameters, so every analysis starts from the same state. Only KeenColorRun itself is timed.
  for (int r = 0; r < std::max(3, repeat); ++r) {
    EditPars ep{};
    if (EditParsInit(&ep, nullptr) != 0) return false;
    KeenColorInput in{};
    in.image.width = rw;
    in.image.height = rh;
    in.image.depth = 8;
    // Each channel plane starts at its own offset into the interleaved buffer, with a pixel step
    // of 3 bytes and a row step of rw * 3.
    for (int c = 0; c < 3; ++c) in.image.plane[c] = ToolImagePlane{reduced.data() + c, 3, rw * 3};
    in.keenColorSet = uint32_t(prefs->keenColorSet);
    in.preferredSaturation = prefs->preferredSaturation;
    in.level = prefs->gridLevel;
    for (int c = 0; c < 3; ++c) in.neutralColour[c] = prefs->neutralColour[c];
    in.runHueStep = 0;
    KeenColorOutcome outcome{};
    const Clock start = Now();
    const int status = KeenColorRun(&in, &ep, kGroupAll, &outcome);
    best = Best(best, Since(start));
    if (status != 0) {
      std::fprintf(stderr, "KeenColorRun: status %d (step %d)\n", status, outcome.failedStep);
      return false;
    }
  }
  return true;
}

// ---- the report ------------------------------------------------------------------

void PrintLoad() {
  // The zeros are printed if the file cannot be opened. If it does not parse, the first figure is
  // printed as -1.
  double load[3] = {0, 0, 0};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf("machine load (1/5/15 min): %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

struct Row {
  std::string name;
  int depth = 8;
  bool ok = false;
  Span pass, whole;
  // The share of the kernel's CPU rate the pass must reach; 0 means the row is reported without a
  // verdict.
  double target = 0.7;
};

}  // namespace

int main(int argc, char** argv) {
  Args args;
  const int parsed = ParseArgs(argc, argv, args);
  // Help ends with exit status 0, and a bad argument ends with 2.
  if (parsed) return parsed == 1 ? 0 : 2;

  // The module keeps preferences and temporary files: give it a private place.
  char tmpl[] = "/tmp/filter_pass_bench_XXXXXX";
  // mkdtemp replaces the XXXXXX in place and returns tmpl's storage, so dir stays valid until main
  // returns.
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    std::perror("mkdtemp");
    return 2;
  }
  setenv("XDG_CONFIG_HOME", dir, 1);
  setenv("TMPDIR", dir, 1);
  unsetenv("VALLO_AUTOMATION");

  std::string error;
  host::ActionFile reset, keen;
  if (host::LoadActionFile(args.actions + "/reset.json", reset, error) != 0 ||
      host::LoadActionFile(args.actions + "/keencolor.json", keen, error) != 0) {
    std::fprintf(stderr, "cannot load the actions: %s\n", error.c_str());
    return 2;
  }
  host::Descriptor sharpen;
  // DataItem is checked first, so a reset action without a text item is rejected before any
  // decoding is attempted.
  if (!DataItem(reset.descriptor) || !SharpenAction(reset, sharpen)) {
    std::fprintf(stderr, "cannot build the sharpening action from reset.json\n");
    return 2;
  }
  host::Module module;
  if (host::LoadModule(args.module, {}, module, error) != 0) {
    std::fprintf(stderr, "cannot load %s: %s\n", args.module.c_str(), error.c_str());
    return 2;
  }

  host::Image deep, flat;
  Clock t = Now();
  if (!BuildImages(args.mpixels, deep, flat)) return 2;
  const double mp = double(flat.width) * flat.height / 1e6;
  std::printf("image %dx%d (%.1f Mpixels), built in %.1f s; %d run(s) per figure, fastest kept\n", flat.width,
              flat.height, mp, Since(t).wall, args.repeat);
  PrintLoad();

  // The sharpening case is the only one run with monitorSrgb off.
  const PassCase cases[3] = {{"reset", &reset.descriptor, true},
                             {"keen", &keen.descriptor, true},
                             {"sharpen", &sharpen, false}};
  std::vector<Row> rows;
  Span kernel[2];
  bool kernelOk[2];
  // The 8-bit image is handled first, so rows[0] and rows[1] below are the 8-bit reset and keen
  // rows.
  for (int d = 0; d < 2; ++d) {
    const host::Image& image = d == 0 ? flat : deep;
    kernelOk[d] = TimeKernel(image, args.repeat, kernel[d]);
    if (!kernelOk[d]) std::fprintf(stderr, "kernel on %d-bit failed\n", image.depth);
    for (const PassCase& pc : cases) {
      Row row;
      row.name = pc.name;
      row.depth = image.depth;
      // Targets are 40 % for sharpen, none for keen and 70 % for reset.
      row.target = pc.replay == &sharpen ? 0.4 : pc.replay == &keen.descriptor ? 0 : 0.7;
      row.ok = true;
      for (int r = 0; r < args.repeat && row.ok; ++r) {
        PassTimes t;
        row.ok = TimePass(module, image, pc, t);
        row.pass = Best(row.pass, t.pass);
        row.whole = Best(row.whole, t.whole);
      }
      rows.push_back(row);
    }
  }

  Span keenSpan;
  int rw = 0, rh = 0;
  const bool keenOk = TimeKeenColor(flat, args.repeat, keenSpan, rw, rh);

  // Wall figures suffer when other work shares the cores; the CPU columns
  // (process CPU time, this program being single-threaded) are the steadier.
  // The keen run also reads and analyses the reduced preview before its
  // pass; that cost has a target of its own below, so it is reported only.
  std::printf("\n%-8s %5s %8s %8s %9s %7s %6s %8s  %s\n", "run", "depth", "pass ms", "CPU Mp/s", "kern Mp/s",
              "pass/k", "target", "whole ms", "whole/k (host document in and out included)");
  for (const Row& row : rows) {
    const int d = row.depth == 16 ? 1 : 0;
    if (!row.ok) {
      std::printf("%-8s %5d %10s\n", row.name.c_str(), row.depth, "refused");
      continue;
    }
    // Rates in Mpixels per CPU second. For example, 24 Mpixels with a pass taking 0.8 s and the
    // kernel taking 0.4 s give 30 and 60 Mp/s, a ratio of 0.5, which misses a 70 % target.
    const double cpuRate = row.pass.cpu > 0 ? mp / row.pass.cpu : 0;
    const double kCpuRate = kernelOk[d] && kernel[d].cpu > 0 ? mp / kernel[d].cpu : 0;
    const double ratio = kCpuRate > 0 ? cpuRate / kCpuRate : 0;
    // Same comparison for the whole run, which also includes the host's conversion of the document
    // in and out.
    const double wholeRatio = kCpuRate > 0 && row.whole.cpu > 0 ? mp / row.whole.cpu / kCpuRate : 0;
    char verdict[32] = "(report)";
    if (row.target > 0)
      std::snprintf(verdict, sizeof verdict, "%3.0f%% %s", row.target * 100, ratio >= row.target ? "met" : "MISSED");
    std::printf("%-8s %5d %8.0f %8.1f %9.1f %6.0f%% %-11s %8.0f %6.0f%%\n", row.name.c_str(), row.depth,
                row.pass.wall * 1e3, cpuRate, kCpuRate, ratio * 100, verdict, row.whole.wall * 1e3, wholeRatio * 100);
  }
  for (int d = 0; d < 2; ++d)
    if (kernelOk[d])
      std::printf("kernel %2d-bit: %.0f ms wall, %.0f ms CPU for %.1f Mpixels (CCHandleEvaluate, reset edit, grid 33)\n",
                  d ? 16 : 8, kernel[d].wall * 1e3, kernel[d].cpu * 1e3, mp);

  if (keenOk) {
    const Row& resetRow = rows[0];
    const Row& keenRow = rows[1];
    // Compares the analysis's wall time with the 8-bit reset pass's wall time.
    const double passMs = resetRow.pass.wall * 1e3, keenMs = keenSpan.wall * 1e3;
    std::printf("\nKeenColor on the %dx%d reduction: %.1f ms (CPU %.1f ms); 8-bit reset pass %.0f ms: %.3f of the pass"
                " (target < 0.100) %s\n",
                rw, rh, keenMs, keenSpan.cpu * 1e3, passMs, keenMs / passMs, keenMs / passMs < 0.1 ? "met" : "MISSED");
    if (resetRow.ok && keenRow.ok)
      std::printf("keen pass minus reset pass (8-bit; preview read, reduction and analysis): %.0f ms (%.3f of the reset pass)\n",
                  (keenRow.pass.wall - resetRow.pass.wall) * 1e3,
                  (keenRow.pass.wall - resetRow.pass.wall) / resetRow.pass.wall);
  }

  if (args.breakdown) {
    std::printf("\nwhere the time goes (one run each, wall ms):\n");
    // The breakdown covers the reset case at both depths and the sharpen case at 8 bits, each set
    // against the kernel of its own depth.
    Breakdown(module, flat, cases[0], kernel[0]);
    Breakdown(module, deep, cases[0], kernel[1]);
    Breakdown(module, flat, cases[2], kernel[0]);
  }
  PrintLoad();
  // Unloads the module before deleting the private folder that the module may still have used for
  // preferences and temporary files.
  module.unload();
  std::filesystem::remove_all(dir);
  return 0;
}
