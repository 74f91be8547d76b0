// The GIMP plug-in inside a real, headless GIMP: one GIMP start runs every
// check's Script-Fu in one batch (each GIMP start costs seconds), then the
// tests compare what GIMP wrote with what plughost writes for the same jobs:
// the filter on 8- and 16-bit RGB and RGBA layers with and without a
// selection, SXF export and load, and a damaged SXF that must end in GIMP's
// error message while GIMP keeps running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

namespace fs = std::filesystem;

const std::string kBuild = VALLO_BUILD_DIR;
const std::string kSource = VALLO_SOURCE_DIR;
// plughost and the replayed action file are found from the build and source directories that CMake
// compiles in.
const std::string kPlughost = kBuild + "/bin/plughost";
const std::string kAction = kSource + "/scripts/actions/keencolor.json";

struct FilterJob {
  const char* name;   // fixture name
  bool deep, alpha;
  bool selected;      // rectangle 10,12,50,70 (T,L,B,R)
};
// Each fixture name appears twice, once without and once with the selection, so the 8 jobs need
// only 4 fixture files.
const FilterJob kFilterJobs[] = {
    {"rgb8", false, false, false},   {"rgb8", false, false, true},   {"rgb16", true, false, false},
    {"rgb16", true, false, true},    {"rgba8", false, true, false},  {"rgba8", false, true, true},
    {"rgba16", true, true, false},   {"rgba16", true, true, true},
};
// In Script-Fu the rectangle becomes x 12, y 10, width 58 and height 40. plughost takes the same
// corners as T,L,B,R.
constexpr int kTop = 10, kLeft = 12, kBottom = 50, kRight = 70;

// Wraps the text in single quotes for the shell; an embedded quote closes, escapes and reopens, so
// a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Makes a Scheme string literal, with a backslash before each double quote and each backslash.
std::string Scheme(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

host::Image ReadOrFail(const std::string& path) {
  host::Image image;
  std::string error;
  EXPECT_EQ(host::ReadImageFile(path, image, error), 0) << error;
  return image;
}

// For example the selected rgb16 job run by "gimp" writes "rgb16_sel_gimp.png".
std::string JobOut(const FilterJob& j, const char* who) {
  return std::string(j.name) + (j.selected ? "_sel" : "_all") + "_" + who + ".png";
}

// A photo crop with the depth and alpha asked for; alpha never 0, so PNG
// writers keep the colour of every pixel.
host::Image Fixture(bool deep, bool alpha) {
  // The crop reads pixels from (250, 150) up to (345, 213), so the photo must be at least 346 ×
  // 214.
  host::Image photo = ReadOrFail(kSource + "/tests/data/coffee.png");
  host::Image out;
  out.width = 96, out.height = 64, out.depth = deep ? 16 : 8, out.mode = host::ColorMode::RGB;
  if (alpha) out.extraNames.push_back("Alpha 1");
  out.allocate();
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const uint16_t v = photo.samples[photo.index(250 + x, 150 + y, c)];
        // For 16 bits, v·257 spreads the 8-bit value over the full range, and XOR with a pattern
        // varies the low byte. For example v = 100 gives 25700, then low-byte noise by position
        // and channel.
        out.samples[out.index(x, y, c)] = deep ? uint16_t(v * 257 ^ ((x * 7 + y * 13 + c) & 0xFF)) : v;
      }
      // 1 + (…) % 255 lies in 1..255, and × 257 gives 257..65535 for 16 bits, so alpha is never 0.
      if (alpha) out.samples[out.index(x, y, 3)] = uint16_t((1 + (x * 5 + y * 3) % 255) * (deep ? 257 : 1));
    }
  return out;
}

class GimpBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = fs::path(kBuild) / "tests" / "scratch" / "gimp_bridge";
    // Clearing the directory means files are rebuilt on every run. The exists check then only
    // skips each fixture's second job.
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    std::string error;
    for (const FilterJob& j : kFilterJobs) {
      if (fs::exists(dir / (std::string(j.name) + ".png"))) continue;
      ASSERT_EQ(host::WriteImageFile(at(std::string(j.name) + ".png"), Fixture(j.deep, j.alpha), error), 0) << error;
    }

    // The user's way in: the install script, into a scratch home.
    const std::string home = at("home");
    // DISPLAY and the plug-in path are unset and every config and cache directory points into the
    // scratch home, so the install script and GIMP see only this run's files.
    const std::string env = "env -u DISPLAY -u VALLO_PLUGIN_PATH HOME=" + Quote(home) + " XDG_CONFIG_HOME=" +
                            Quote(home + "/.config") + " XDG_CACHE_HOME=" + Quote(home + "/.cache") +
                            " QT_QPA_PLATFORM=offscreen ";
    ASSERT_EQ(Shell(env + Quote(kSource + "/scripts/install-gimp") + " " + Quote(kBuild) + " > " +
                  Quote(at("install.log")) + " 2>&1"),
              0)
        << ReadText(at("install.log"));

    // The damaged file: a lossless SXF whose header chunks are overwritten.
    ASSERT_EQ(Shell(Quote(kPlughost) + " save sorrpsf " + Quote(at("rgb8.png")) + " -o " + Quote(at("damaged.sxf")) +
                  " --lossless"),
              0);
    {
      // Opened for in and out without truncation, so the 24 bytes from offset 4 are overwritten in
      // place. The block closes the file before anything reads it.
      std::fstream f(at("damaged.sxf"), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(4);
      const std::string junk(24, '\xA5');
      f.write(junk.data(), std::streamsize(junk.size()));
    }

    // Four Script-Fu procedures are defined here; the calls appended below run them for each job
    // in the same GIMP session.
    std::string batch =
        "(define (vallo-filter in out sel)"
        "  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE in in)))"
        "         (layer (car (gimp-image-get-active-layer image))))"
        "    (if (pair? sel) (gimp-image-select-rectangle image CHANNEL-OP-REPLACE"
        "                      (list-ref sel 0) (list-ref sel 1) (list-ref sel 2) (list-ref sel 3)))"
        "    (plug-in-tintbay RUN-NONINTERACTIVE image layer " + Scheme(kAction) + ")"
        "    (gimp-file-save RUN-NONINTERACTIVE image layer out out)"
        "    (gimp-image-delete image)))"
        "(define (vallo-sxf in sxf lossless quality size ratio)"
        "  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE in in)))"
        "         (layer (car (gimp-image-get-active-layer image))))"
        "    (file-sxf-save RUN-NONINTERACTIVE image layer sxf sxf lossless quality size ratio \"\")"
        "    (gimp-image-delete image)))"
        "(define (vallo-reopen sxf out)"
        "  (let* ((image (car (file-sxf-load RUN-NONINTERACTIVE sxf sxf \"\")))"
        "         (layer (car (gimp-image-get-active-layer image))))"
        "    (gimp-file-save RUN-NONINTERACTIVE image layer out out)"
        "    (gimp-image-delete image)))"
        "(define (vallo-default-save in sxf)"
        "  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE in in)))"
        "         (layer (car (gimp-image-get-active-layer image))))"
        "    (gimp-file-save RUN-NONINTERACTIVE image layer sxf sxf)"
        "    (gimp-image-delete image)))";
    for (const FilterJob& j : kFilterJobs) {
      // The Script-Fu selection takes x, y, width, height, hence the subtractions; '() means no
      // selection.
      const std::string sel = j.selected ? "(list " + std::to_string(kLeft) + " " + std::to_string(kTop) + " " +
                                               std::to_string(kRight - kLeft) + " " + std::to_string(kBottom - kTop) + ")"
                                         : "'()";
      batch += "(vallo-filter " + Scheme(at(std::string(j.name) + ".png")) + " " + Scheme(at(JobOut(j, "gimp"))) +
               " " + sel + ")";
    }
    for (const char* name : {"rgb8", "rgba16"}) {
      const std::string n = name;
      batch += "(vallo-sxf " + Scheme(at(n + ".png")) + " " + Scheme(at(n + "_lossless_gimp.sxf")) + " 1 0 0 0)";
      batch += "(vallo-reopen " + Scheme(at(n + "_lossless_gimp.sxf")) + " " + Scheme(at(n + "_reopened.png")) + ")";
    }
    // A size of 6 with no other options, matched by plughost's --size 6 below.
    batch += "(vallo-sxf " + Scheme(at("rgb8.png")) + " " + Scheme(at("rgb8_size6_gimp.sxf")) + " 0 0 6 0)";
    // An ordinary save by extension, with no module options, to compare against plughost's default
    // save.
    batch += "(vallo-default-save " + Scheme(at("rgb8.png")) + " " + Scheme(at("rgb8_default_gimp.sxf")) + ")";
    // The damaged load and the alive marker are separate -b commands after the main batch.
    // alive.txt exists only if GIMP went on past the failed load.
    const std::string damaged = "(file-sxf-load RUN-NONINTERACTIVE " + Scheme(at("damaged.sxf")) + " " +
                                Scheme(at("damaged.sxf")) + " \"\")";
    const std::string alive = "(let ((port (open-output-file " + Scheme(at("alive.txt")) +
                              "))) (display \"alive\" port) (close-output-port port))";
    // The batch is also written to batch.scm, while GIMP takes it from the command line.
    std::ofstream(at("batch.scm")) << batch;
    // timeout ends GIMP after 600 seconds if it hangs. All output goes to gimp.log, which the
    // tests search later.
    const int rc = Shell(env + "timeout 600 gimp-console-2.10 -i -d -f -b " + Quote(batch) + " -b " + Quote(damaged) +
                       " -b " + Quote(alive) + " -b '(gimp-quit 0)' > " + Quote(at("gimp.log")) + " 2>&1");
    gimpLog = ReadText(at("gimp.log"));
    ASSERT_EQ(rc, 0) << gimpLog;

    // plughost's answers to the same jobs.
    for (const FilterJob& j : kFilterJobs) {
      // plughost replays the same action file that the Script-Fu passes to plug-in-tintbay, so
      // both runs filter with the same settings.
      std::string cmd = Quote(kPlughost) + " filter tintbay " + Quote(at(std::string(j.name) + ".png")) + " -o " +
                        Quote(at(JobOut(j, "plughost"))) + " --replay " + Quote(kAction) + " --no-progress";
      if (j.selected)
        cmd += " --select " + std::to_string(kTop) + "," + std::to_string(kLeft) + "," + std::to_string(kBottom) +
               "," + std::to_string(kRight);
      ASSERT_EQ(Shell(cmd), 0) << cmd;
    }
    ASSERT_EQ(Shell(Quote(kPlughost) + " save sorrpsf " + Quote(at("rgb8.png")) + " -o " +
                  Quote(at("rgb8_size6_plughost.sxf")) + " --size 6"),
              0);
    for (const char* name : {"rgb8", "rgba16"}) {
      const std::string n = name;
      ASSERT_EQ(Shell(Quote(kPlughost) + " open sorrpsf " + Quote(at(n + "_lossless_gimp.sxf")) + " -o " +
                      Quote(at(n + "_reopened_plughost.png"))),
                0);
    }
    // --drop-alpha lets plughost write the colour-only file that GIMP's export of the RGBA layer
    // is compared with.
    ASSERT_EQ(Shell(Quote(kPlughost) + " save sorrpsf " + Quote(at("rgba16.png")) + " -o " +
                  Quote(at("rgba16_lossless_plughost.sxf")) + " --lossless --drop-alpha"),
              0);
    ASSERT_EQ(Shell(Quote(kPlughost) + " save sorrpsf " + Quote(at("rgb8.png")) + " -o " +
                  Quote(at("rgb8_default_plughost.sxf")) + " 2>/dev/null"),
              0);
    // std::system returns the wait status, so 256 is an exit code of 1: the open must fail, not
    // crash.
    ASSERT_EQ(Shell(Quote(kPlughost) + " open sorrpsf " + Quote(at("damaged.sxf")) + " -o " +
                  Quote(at("damaged_plughost.png")) + " > " + Quote(at("damaged_plughost.log")) + " 2>&1"),
              256)
        << "plughost opened the damaged file";
  }

  // Every scratch file lives in dir. The static members let SetUpTestSuite and the tests share the
  // paths and GIMP's log.
  static std::string at(const std::string& name) { return (dir / name).string(); }
  static fs::path dir;
  static std::string gimpLog;
};
fs::path GimpBridge::dir;
std::string GimpBridge::gimpLog;

void ExpectSamePixels(const host::Image& got, const host::Image& want, const std::string& what) {
  ASSERT_EQ(got.width, want.width) << what;
  ASSERT_EQ(got.height, want.height) << what;
  ASSERT_EQ(got.depth, want.depth) << what;
  ASSERT_EQ(got.channels(), want.channels()) << what;
  size_t differing = 0, first = 0;
  // Counts every differing sample but records the index of only the first, for the message.
  for (size_t i = 0; i < got.samples.size(); ++i)
    if (got.samples[i] != want.samples[i] && differing++ == 0) first = i;
  EXPECT_EQ(differing, 0u) << what << ": first at sample " << first << " (" << got.samples[first] << " vs "
                           << want.samples[first] << ")";
}

TEST_F(GimpBridge, FilterInGimpGivesPlughostsPixelsForEveryLayerKind) {
  for (const FilterJob& j : kFilterJobs) {
    const std::string what = JobOut(j, "gimp");
    const host::Image gimp = ReadOrFail(at(what));
    const host::Image plughost = ReadOrFail(at(JobOut(j, "plughost")));
    ExpectSamePixels(gimp, plughost, what);
    // The filter did something, inside the selection only.
    const host::Image before = ReadOrFail(at(std::string(j.name) + ".png"));
    size_t changedInside = 0, changedOutside = 0;
    for (int y = 0; y < before.height; ++y)
      for (int x = 0; x < before.width; ++x)
        for (int c = 0; c < before.channels(); ++c) {
          if (gimp.samples.size() != before.samples.size()) break;
          // The bounds are half-open, rows 10..49 and columns 12..69, which is the 58 × 40
          // rectangle GIMP was given.
          const bool inside = !j.selected || (y >= kTop && y < kBottom && x >= kLeft && x < kRight);
          if (gimp.samples[gimp.index(x, y, c)] == before.samples[before.index(x, y, c)]) continue;
          (inside ? changedInside : changedOutside)++;
          // Channel 3 is alpha on RGBA layers, and the filter must leave it alone.
          EXPECT_LT(c, 3) << what << ": alpha changed at " << x << "," << y;
        }
    EXPECT_GT(changedInside, 0u) << what;
    EXPECT_EQ(changedOutside, 0u) << what;
  }
}

// SXF holds colour only: what comes back is the layer's colour, as from plughost.
host::Image ColourOnly(const host::Image& image) {
  host::Image out = image;
  out.extraNames.clear();
  out.allocate();
  const int from = image.channels(), to = out.channels();
  for (size_t p = 0; p < size_t(image.width) * size_t(image.height); ++p)
    for (int c = 0; c < to; ++c) out.samples[p * size_t(to) + size_t(c)] = image.samples[p * size_t(from) + size_t(c)];
  return out;
}

TEST_F(GimpBridge, SxfLosslessExportLoadsBackWithIdenticalPixels) {
  // 8 bits come back exactly; 16-bit samples cross the plug-in interface in
  // 0..32768, so they come back as plughost's own round trip gives them.
  ExpectSamePixels(ReadOrFail(at("rgb8_reopened.png")), ReadOrFail(at("rgb8.png")), "rgb8");
  for (const char* name : {"rgb8", "rgba16"}) {
    const std::string n = name;
    ExpectSamePixels(ReadOrFail(at(n + "_reopened.png")), ReadOrFail(at(n + "_reopened_plughost.png")), n);
  }
  // And within one step of the host range from the layer.
  const host::Image back = ReadOrFail(at("rgba16_reopened.png"));
  const host::Image layer = ColourOnly(ReadOrFail(at("rgba16.png")));
  ASSERT_EQ(back.samples.size(), layer.samples.size());
  for (size_t i = 0; i < back.samples.size(); ++i)
    ASSERT_LE(std::abs(int(back.samples[i]) - int(layer.samples[i])), 2) << "sample " << i;
}

TEST_F(GimpBridge, SxfExportWritesPlughostsBytes) {
  // Options as parameters, and only the standard arguments (module defaults).
  for (const char* stem : {"rgb8_size6", "rgb8_default", "rgba16_lossless"}) {
    const std::string gimp = ReadText(at(std::string(stem) + "_gimp.sxf"));
    const std::string plughost = ReadText(at(std::string(stem) + "_plughost.sxf"));
    EXPECT_FALSE(gimp.empty()) << stem;
    EXPECT_TRUE(gimp == plughost) << stem << ": " << gimp.size() << " bytes from GIMP, " << plughost.size()
                                  << " from plughost";
  }
  // The size-6 export must be no larger than 6 × 1024 bytes.
  EXPECT_LE(fs::file_size(at("rgb8_size6_gimp.sxf")), 6u * 1024u);
  // The layer's alpha was left out, and GIMP's console says so.
  EXPECT_NE(gimpLog.find(at("rgba16_lossless_gimp.sxf") + ": SXF holds no transparency"), std::string::npos) << gimpLog;
}

TEST_F(GimpBridge, DamagedSxfIsGimpsErrorWithTheModulesWordsAndGimpGoesOn) {
  EXPECT_NE(gimpLog.find("file-sxf-load"), std::string::npos) << gimpLog;
  // The module's own message box text when it showed one ("[caption] text"),
  // else the host's message, as plughost gives them.
  const std::string plughost = ReadText(at("damaged_plughost.log"));
  std::string words;
  const size_t box = plughost.find("] ");
  // "[Caption] Bad file\n" yields "Bad file". A log without a caption must begin with "plughost:
  // ", and the rest of its first line is taken.
  if (plughost.rfind("[", 0) == 0 && box != std::string::npos) {
    words = plughost.substr(box + 2, plughost.find('\n', box) - box - 2);
  } else {
    const std::string prefix = "plughost: ";
    ASSERT_EQ(plughost.rfind(prefix, 0), 0u) << plughost;
    words = plughost.substr(prefix.size(), plughost.find('\n') - prefix.size());
  }
  ASSERT_FALSE(words.empty()) << plughost;
  // GIMP's log must carry the same words plughost printed.
  EXPECT_NE(gimpLog.find(words), std::string::npos) << "GIMP's log lacks \"" << words << "\":\n" << gimpLog;
  // alive.txt holds "alive" only if GIMP ran the command after the damaged load.
  EXPECT_EQ(ReadText(at("alive.txt")), "alive") << gimpLog;
}

}  // namespace
