// The action files shipped for unattended runs (scripts/actions): each is
// the scripting descriptor the filter itself writes, with a given start
// choice. The tests rebuild them, check that tintbay-action writes the same
// bytes, and replay each through plughost on 8- and 16-bit photographs. A
// checked-in file that drifts fails; VALLO_REGENERATE=1 rewrites them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "filter/plugin/script_params.h"
#include "filter/settings/settings.h"
#include "host/host.h"

namespace {

// Names are appended straight to this path, so the trailing slash is required.
const std::string kActions = std::string(VALLO_SOURCE_DIR) + "/scripts/actions/";
const std::string kTool = std::string(VALLO_BUILD_DIR) + "/bin/tintbay-action";
const std::string kPlughost = std::string(VALLO_BUILD_DIR) + "/bin/plughost";
// The tests that run the action tool, the host or the plugin check these files exist first, and
// fail with a build hint instead of running a missing binary.
const std::string kPlugin = std::string(VALLO_BUILD_DIR) + "/plugins/tintbay.so";

// Reads in binary so line endings compare byte for byte; a file that cannot be opened gives an
// empty string, so comparing against a missing shipped file fails unless the fresh one is empty
// too.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only the exact value "1" turns rewriting on; "0", "true" or an empty value leave the shipped
// files alone.
bool Regenerating() {
  const char* regenerate = std::getenv("VALLO_REGENERATE");
  return regenerate && std::string(regenerate) == "1";
}

// Opens for reading, so an unreadable file counts as absent.
bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// Exit code of a shell command, -1 when it did not exit normally.
int RunCommand(const std::string& command) {
  // All output is discarded and only the exit code is reported; the tests that inspect stderr call
  // std::system themselves with their own redirection.
  const int raw = std::system((command + " >/dev/null 2>&1").c_str());
  // A shell that could not start (-1) and a child killed by a signal (not WIFEXITED) both give -1,
  // which every "!= 0" check treats as failure.
  return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The shipped custom settings: a brighter, livelier edit with light sharpening.
std::unique_ptr<EditPars> WarmEdit() {
  // Starts from the EditParsInit defaults and changes only these fields, so a change to any
  // default also shows up as drift in warm.txt; EXPECT records a failed init but still returns the
  // edit.
  auto p = std::make_unique<EditPars>();
  EXPECT_EQ(EditParsInit(p.get(), nullptr), 0);
  p->brightness = 0.55f;
  p->contrast = 0.55f;
  p->saturation = 0.6f;
  p->sharpenNoise.sharpenOn = 1;
  p->sharpenNoise.sharpenAmount = 4;
  return p;
}

// name is both the file stem and the --start-with argument, startWith is the number stored in the
// record, and custom marks the one that also loads warm.txt. Later tests key on the numbers: 0 and
// 3 must change the picture, 1 and 3 replay with --monitor none.
const struct ShippedAction {
  const char* name;
  int startWith;
  bool custom;
} kShipped[] = {{"keencolor", 0, false}, {"previous", 1, false}, {"custom", 3, true}, {"reset", 2, false}};

TEST(ActionFiles, ShippedCustomSettingsAreTheWarmEdit) {
  // The fresh copy goes under the build directory, so the source tree is written only when
  // regenerating.
  const std::string fresh = std::string(VALLO_BUILD_DIR) + "/tests/warm.txt";
  ASSERT_EQ(CustomSettingsSave(WarmEdit().get(), fresh.c_str()), 0);
  // Rewriting happens before the comparison, so in that mode the check passes and only a failed
  // save can fail the test.
  if (Regenerating()) {
    ASSERT_EQ(CustomSettingsSave(WarmEdit().get(), (kActions + "warm.txt").c_str()), 0);
  }
  EXPECT_EQ(ReadAll(fresh), ReadAll(kActions + "warm.txt")) << "run with VALLO_REGENERATE=1 to rebuild";
}

TEST(ActionFiles, ShippedStartChoicesMatchTheModulesOwnRecord) {
  // Each record is the defaults plus the start choice (and, for custom, the loaded settings and
  // their file name), so all four files drift together when a default changes.
  for (const auto& a : kShipped) {
    auto prefs = std::make_unique<PrefsRecord>();
    PrefsSetDefaults(prefs.get());
    prefs->startWith = a.startWith;
    if (a.custom) {
      ASSERT_EQ(CustomSettingsLoad(&prefs->customPars, (kActions + "warm.txt").c_str()), 0);
      std::snprintf(prefs->customName, sizeof prefs->customName, "warm.txt");
    }
    std::vector<uint32_t> words;
    // The words become text stored as the descriptor's only item; the option test below relies on
    // there being exactly one.
    ASSERT_EQ(ScriptRecordFromPrefs(*prefs, words), 0);
    const std::vector<uint8_t> text = ScriptEncodeText(words);
    host::ActionFile action;
    // Files are compared whole, so the action tool must write this module name byte for byte.
    action.moduleName = "Kromiva Tintbay Pro 5.0...";
    host::DescriptorItem item;
    item.key = PI_FOURCC('D', 't', ' ', ' ');
    item.type = typeText;
    item.bytes.assign(text.begin(), text.end());
    action.descriptor.push_back(item);
    const std::string shipped = kActions + a.name + ".json";
    const std::string fresh = std::string(VALLO_BUILD_DIR) + "/tests/" + a.name + ".json";
    std::string error;
    ASSERT_EQ(host::SaveActionFile(fresh, action, error), 0) << error;
    if (Regenerating()) {
      ASSERT_EQ(host::SaveActionFile(shipped, action, error), 0) << error;
    }
    EXPECT_EQ(ReadAll(fresh), ReadAll(shipped)) << a.name << ": run with VALLO_REGENERATE=1 to rebuild";
  }
}

// The custom action gets the same warm.txt, so this test, the record test and the shipped files
// must all agree.
TEST(ActionTool, ReproducesTheShippedActions) {
  ASSERT_TRUE(Exists(kTool)) << "build the tintbay-action target first";
  for (const auto& a : kShipped) {
    const std::string out = std::string(VALLO_BUILD_DIR) + "/tests/tool_" + a.name + ".json";
    std::string command = kTool + " --start-with " + a.name + " -o " + out;
    if (a.custom) command += " --custom " + kActions + "warm.txt";
    ASSERT_EQ(RunCommand(command), 0) << command;
    EXPECT_EQ(ReadAll(out), ReadAll(kActions + a.name + ".json")) << a.name;
  }
  // The options land in the record: strength 0.5, level 3, masks.
  const std::string out = std::string(VALLO_BUILD_DIR) + "/tests/tool_options.json";
  // The options are checked by decoding the record rather than by comparing files: --strength
  // lands in preferredSaturation and --level in gridLevel.
  ASSERT_EQ(RunCommand(kTool + " --start-with keencolor --strength 0.5 --level 3 --keencolor-set 63 --memory-set 32 -o " +
                out),
            0);
  host::ActionFile action;
  std::string error;
  ASSERT_EQ(host::LoadActionFile(out, action, error), 0) << error;
  ASSERT_EQ(action.descriptor.size(), 1u);
  const std::string& bytes = action.descriptor[0].bytes;
  std::vector<uint32_t> words;
  int32_t length = 0;
  // length receives the record length the decoder reports and is passed on to ScriptRecordToPrefs.
  ASSERT_EQ(ScriptDecodeText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), words, &length), 0);
  auto prefs = std::make_unique<PrefsRecord>();
  PrefsSetDefaults(prefs.get());
  // Preset to 2 so the expected 0 can only come from the decoded record, not from the defaults.
  prefs->startWith = 2;
  ASSERT_EQ(ScriptRecordToPrefs(words, length, prefs.get()), 0);
  EXPECT_EQ(prefs->startWith, 0);
  EXPECT_FLOAT_EQ(prefs->preferredSaturation, 0.5f);
  EXPECT_EQ(prefs->gridLevel, 3);
  EXPECT_EQ(prefs->keenColorSet, 63);
  EXPECT_EQ(prefs->memoryColourSet, 32);
}

// The lines cover out-of-range and nan values, trailing characters, an unknown start name, custom
// with no file or with a damaged or missing one, an unknown option and a missing value.
TEST(ActionTool, RefusesBadLinesAndWritesNothing) {
  ASSERT_TRUE(Exists(kTool)) << "build the tintbay-action target first";
  const std::string out = std::string(VALLO_BUILD_DIR) + "/tests/tool_refused.json";
  const std::string damaged = std::string(VALLO_BUILD_DIR) + "/tests/tool_damaged.txt";
  std::ofstream(damaged, std::ios::binary) << "v5\r\n0\r\n1 2\r\n";
  const std::string lines[] = {
      "--start-with keencolor --strength 1.5",
      "--start-with keencolor --strength nan",
      "--start-with keencolor --level 8",
      "--start-with keencolor --keencolor-set -1",
      "--start-with keencolor --memory-set 70000",
      "--start-with keencolor --level 2x",
      "--start-with sometimes",
      "--start-with custom",
      "--start-with custom --custom " + damaged,
      "--start-with custom --custom " + damaged + ".missing",
      "--start-with keencolor --colour red",
      "--start-with",
  };
  for (const auto& line : lines) {
    // Removed before each run so a file left by an earlier line cannot hide output written by this
    // one.
    std::remove(out.c_str());
    EXPECT_NE(RunCommand(kTool + " " + line + " -o " + out), 0) << line;
    EXPECT_FALSE(Exists(out)) << line;
  }
  // Without -o the tool must fail even for a valid start choice; --help must succeed.
  EXPECT_NE(RunCommand(kTool + " --start-with reset"), 0) << "no output named";
  EXPECT_EQ(RunCommand(kTool + " --help"), 0);
}

TEST(ActionTool, ShippedActionsCorrectPhotographsHeadless) {
  ASSERT_TRUE(Exists(kPlughost) && Exists(kPlugin)) << "build plughost and tintbay first";
  const std::string dir = std::string(VALLO_BUILD_DIR) + "/tests/";
  host::Image photo;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(std::string(VALLO_TEST_DATA) + "/coffee.png", photo, error), 0) << error;
  const std::string png = std::string(VALLO_TEST_DATA) + "/coffee.png";
  host::Image deep = photo;
  deep.depth = 16;
  // Multiplying by 257 maps 0..255 onto 0..65535 exactly (255 becomes 65535), giving the host a
  // 16-bit TIFF of the same picture.
  for (auto& s : deep.samples) s = uint16_t(s * 257);
  const std::string tiff = dir + "coffee16.tif";
  ASSERT_EQ(host::WriteImageFile(tiff, deep, error), 0) << error;

  for (const auto& a : kShipped) {
    // Stored parameters carry the default reference space; the host must
    // describe no monitor so the filter takes the same one.
    const std::string monitor = a.startWith == 1 || a.startWith == 3 ? " --monitor none" : "";
    for (const std::string& input : {png, tiff}) {
      const bool is16 = input == tiff;
      const std::string out = dir + "replayed_" + a.name + (is16 ? "16.tif" : "8.png");
      // Removed first so reading a stale output cannot pass the checks.
      std::remove(out.c_str());
      const std::string command = kPlughost + " filter " + kPlugin + " " + input + " -o " + out + " --replay " +
                                  kActions + a.name + ".json" + monitor;
      ASSERT_EQ(RunCommand(command), 0) << command;
      host::Image result;
      ASSERT_EQ(host::ReadImageFile(out, result, error), 0) << error;
      EXPECT_EQ(result.width, photo.width);
      EXPECT_EQ(result.height, photo.height);
      EXPECT_EQ(result.depth, is16 ? 16 : 8);
      // KeenColor and the saved edit change the picture; previous here
      // holds neutral parameters, as reset does.
      const host::Image& source = is16 ? deep : photo;
      // Only keencolor and custom must change the samples; previous and reset are only checked for
      // size and depth.
      if (a.startWith == 0 || a.startWith == 3) {
        EXPECT_NE(result.samples, source.samples) << a.name << " " << out;
      }
    }
  }
  // Without the matching working space the stored start is declined, not forced.
  const std::string out = dir + "replayed_declined.png";
  std::remove(out.c_str());
  // The same previous.json without --monitor none must fail and leave no output file.
  EXPECT_NE(RunCommand(kPlughost + " filter " + kPlugin + " " + png + " -o " + out + " --replay " + kActions +
                "previous.json"),
            0);
  EXPECT_FALSE(Exists(out));
}

// Puts a real into word `word` of a settings text.
void SetRecordWord(std::string& text, size_t word, float value) {
  // The float's bits are copied unchanged and encoded to five bytes; word k starts at byte 5 * (k
  // + 1), so word 0 is at offset 5 and word 2 at 15, and the first five bytes stay as they are.
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  uint8_t encoded[5];
  ScriptEncodeWord(bits, encoded);
  text.replace(5 * (word + 1), 5, reinterpret_cast<const char*>(encoded), 5);
}

// A damaged settings text still runs (the filter takes what it can read), and
// plughost says so in one warning line naming the action; a whole one is quiet.
TEST(ActionTool, DamagedActionsRunWithOneWarningNamingTheFile) {
  ASSERT_TRUE(Exists(kPlughost) && Exists(kPlugin)) << "build plughost and tintbay first";
  // The process id keeps concurrent runs apart, and XDG_CONFIG_HOME points each run's preferences
  // here.
  const std::string dir = std::string(VALLO_BUILD_DIR) + "/tests/damaged_actions_" + std::to_string(::getpid()) + "/";
  std::filesystem::create_directories(dir);
  host::ActionFile reset;
  std::string error;
  ASSERT_EQ(host::LoadActionFile(kActions + "reset.json", reset, error), 0) << error;
  ASSERT_EQ(reset.descriptor.size(), 1u);
  struct Case {
    const char* name;
    void (*damage)(std::string& text);
    bool warned;
  };
  // Each case damages a copy of reset's text: it is cut in half, its first byte is replaced, byte
  // 7 gets its top bit set, or the start word is set to 4.0, above the 0–3 choices in kShipped.
  const Case cases[] = {
      {"whole", [](std::string&) {}, false},
      {"cut in half", [](std::string& t) { t.resize(t.size() / 2); }, true},
      {"unknown length", [](std::string& t) { t[0] = 0x10; }, true},
      {"stray top bit", [](std::string& t) { t[7] = char(uint8_t(t[7]) | 0x80); }, true},
      {"start choice out of range", [](std::string& t) { SetRecordWord(t, 2 * kFlatCount, 4.0f); }, true},
  };
  const std::string png = std::string(VALLO_TEST_DATA) + "/coffee.png";
  for (const Case& c : cases) {
    host::ActionFile action = reset;
    c.damage(action.descriptor[0].bytes);
    const std::string file = dir + "action.json", out = dir + "out.png", err = dir + "err.txt";
    ASSERT_EQ(host::SaveActionFile(file, action, error), 0) << error;
    std::remove(out.c_str());
    const std::string command = "XDG_CONFIG_HOME=" + dir + " " + kPlughost + " filter " + kPlugin + " " + png +
                                " -o " + out + " --replay " + file + " 2>" + err;
    // Run directly rather than through RunCommand so stderr reaches err.txt; even damaged text
    // must exit 0 and write the image.
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << c.name;
    EXPECT_EQ(WEXITSTATUS(raw), 0) << c.name;
    EXPECT_TRUE(Exists(out)) << c.name;
    const std::string said = ReadAll(err);
    if (c.warned) {
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
      // rfind at position 0 tests that the single line begins with the warning prefix naming the
      // action file.
      EXPECT_EQ(said.rfind("plughost: warning: " + file + ": ", 0), 0u) << c.name << ": " << said;
    } else {
      EXPECT_EQ(said, "") << c.name;
    }
  }
  std::filesystem::remove_all(dir);
}

// A damaged preferences file does not fail the run: it is set aside with
// one notice naming it, the run goes on from the defaults, and the next run
// is quiet.
TEST(ActionTool, DamagedPreferencesFileIsSetAsideAndTheRunGoesOn) {
  ASSERT_TRUE(Exists(kPlughost) && Exists(kPlugin)) << "build plughost and tintbay first";
  const std::string dir = std::string(VALLO_BUILD_DIR) + "/tests/damaged_prefs_" + std::to_string(::getpid()) + "/";
  const std::string prefs = dir + "Vallohue/TintbayPro 插件首选项";
  const std::string png = std::string(VALLO_TEST_DATA) + "/coffee.png";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"empty", ""}, {"garbage", std::string(300, '\x7F')}};
  for (const auto& c : cases) {
    // Starting from a fresh directory stops the defaults and the set-aside file of one case from
    // reaching the next.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "Vallohue");
    std::ofstream(prefs, std::ios::binary) << c.bytes;
    const std::string out = dir + "out.png", err = dir + "err.txt";
    // timeout ends a hung run after 300 seconds with a nonzero status, so it fails the check
    // instead of stalling the suite.
    const std::string command = "XDG_CONFIG_HOME=" + dir + " timeout 300 " + kPlughost + " filter " + kPlugin + " " +
                                png + " -o " + out + " --replay " + kActions + "reset.json 2>" + err;
    // The second run reuses the same directory: it must be silent, which shows the first run wrote
    // the defaults back.
    for (int run = 0; run < 2; ++run) {
      const int raw = std::system(command.c_str());
      ASSERT_TRUE(WIFEXITED(raw)) << c.name;
      EXPECT_EQ(WEXITSTATUS(raw), 0) << c.name << " run " << run << ": " << ReadAll(err);
      EXPECT_TRUE(Exists(out)) << c.name;
      const std::string said = ReadAll(err);
      if (run == 0) {
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
        EXPECT_NE(said.find(prefs), std::string::npos) << c.name << ": " << said;
        // The set-aside copy must hold the original bytes exactly, even when there were none.
        EXPECT_EQ(ReadAll(prefs + ".damaged"), c.bytes) << c.name;
      } else {
        EXPECT_EQ(said, "") << c.name << ": the defaults were not written";
      }
      std::remove(out.c_str());
    }
  }
  // The temporary directory is removed only when the loop runs to the end; a failed ASSERT returns
  // early and leaves it behind.
  std::filesystem::remove_all(dir);
}

}  // namespace
