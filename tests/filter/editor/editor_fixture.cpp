/*
 * A gtest fixture and helpers that run the filter's editing dialog headless: the plugin module is
 * loaded through the host library and driven by a JSON automation script. The module is loaded
 * once per suite into a static pointer that every test shares. Before each test, SetUp rebuilds a
 * per-process folder under /tmp, points the config home, temp dir and automation log into it, and
 * writes the preferences. RunDialog writes the script there and exposes it only for the run. The
 * tests then read back the log, screenshots and layouts the script saved into that folder.
 * TearDown checks the debug log for leaks before the folder is deleted.
 */
#include "tests/filter/editor/editor_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace editor_test {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one byte past each hit, so overlapping hits count: "aa" in "aaaa" gives 3.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each pixel whose channels 0, 1 and 2 are exactly 0, 0 and 255 adds one through the bool-to-int
// sum; other channels are not looked at.
int PureBluePixels(const host::Image& shot) {
  int blue = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      blue += shot.samples[shot.index(x, y, 0)] == 0 && shot.samples[shot.index(x, y, 1)] == 0 &&
              shot.samples[shot.index(x, y, 2)] == 255;
  return blue;
}

std::string ProcessTempDir(const std::string& name) {
  // For example, name "editor" in process 4321 gives /tmp/vallo_editor_4321.
  return "/tmp/vallo_" + name + "_" + std::to_string(getpid());
}

host::Module* EditorFixture::module_ = nullptr;

void EditorFixture::SetUpTestSuite() {
  module_ = new host::Module;
  std::string error;
  // A nonzero load status fails the suite setup and shows the loader's error text.
  ASSERT_EQ(host::LoadModule(VALLO_BUILD_DIR "/plugins/tintbay.so", {true}, *module_, error), 0) << error;
}

void EditorFixture::TearDownTestSuite() {
  module_->unload();
  delete module_;
  module_ = nullptr;
}

void EditorFixture::SetUp() {
  // Anything left from an earlier run with the same name and pid is cleared first; the Vallohue
  // subfolder is where PrefsPath and DebugLog look.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_ + "/Vallohue");
  // The config home and temp dir both point into the test's folder, so the module's files land
  // where the test can read and delete them.
  setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  setenv("TMPDIR", dir_.c_str(), 1);
  setenv("VALLO_AUTOMATION_LOG", (dir_ + "/log.txt").c_str(), 1);
  unsetenv("VALLO_SCREENSHOT_DIR");
  // Every test starts from these preferences; a test wanting others calls WritePrefs again with a
  // tweak before RunDialog.
  WritePrefs();
}

void EditorFixture::TearDown() {
  // This must run before remove_all below, since the debug log lives inside dir_.
  ExpectNothingLeaked(DebugLog());
  unsetenv("VALLO_AUTOMATION");
  unsetenv("VALLO_AUTOMATION_LOG");
  unsetenv("TMPDIR");
  std::filesystem::remove_all(dir_);
}

// Virtual so a derived fixture can replace the check.
void EditorFixture::ExpectNothingLeaked(const std::string& debugLog) const {
  // The module reports the blocks a call left behind.
  EXPECT_EQ(debugLog.find("ul_nMallocs"), std::string::npos) << debugLog;
}

std::string EditorFixture::PrefsPath() const { return dir_ + "/Vallohue/TintbayPro 插件首选项"; }

void EditorFixture::WritePrefs(void (*tweak)(PrefsRecord&)) {
  auto prefs = std::make_unique<PrefsRecord>();
  PrefsSetDefaults(prefs.get());
  prefs->startWith = 2;
  prefs->showStartWizard = 0;
  // The tweak runs after the fixture's own settings, so it can override them too.
  if (tweak) tweak(*prefs);
  ASSERT_EQ(PrefsWriteFile(nullptr, PrefsPath().c_str(), prefs.get()), 0);
}

std::unique_ptr<PrefsRecord> EditorFixture::ReadPrefs() const {
  auto prefs = std::make_unique<PrefsRecord>();
  PrefsSetDefaults(prefs.get());
  // The record starts from defaults before the file is read into it; a failed read is recorded as
  // a test failure but the record is still returned.
  EXPECT_EQ(PrefsReadFile(nullptr, PrefsPath().c_str(), prefs.get()), 0);
  return prefs;
}

std::string EditorFixture::Log() const { return ReadAll(dir_ + "/log.txt"); }

std::string EditorFixture::DebugLog() const { return ReadAll(dir_ + "/Vallohue/ValloDebug.txt"); }

std::string EditorFixture::ShotStep(const std::string& name) const {
  return "{\"screenshot\": \"" + dir_ + "/" + name + "\"}";
}

host::Image EditorFixture::Shot(const std::string& name) const {
  host::Image im;
  std::string error;
  EXPECT_EQ(host::ReadImageFile(dir_ + "/" + name, im, error), 0) << error;
  return im;
}

std::string EditorFixture::GeometryStep(const std::string& name) const {
  return "{\"geometry\": \"" + dir_ + "/" + name + "\"}";
}

bool EditorFixture::VisibleIn(const std::string& name, int item) const {
  // Parsing without exceptions turns a missing file (empty text) or bad JSON into a discarded
  // value, caught just below.
  const nlohmann::json layout = nlohmann::json::parse(ReadAll(dir_ + "/" + name), nullptr, false);
  if (layout.is_discarded() || !layout.contains("items")) {
    ADD_FAILURE() << "no layout saved as " << name;
    return false;
  }
  // The first item with a matching id decides; its "visible" member is read as a boolean.
  for (const auto& i : layout["items"])
    if (i["id"] == item) return i["visible"].get<bool>();
  ADD_FAILURE() << "no item " << item << " in " << name;
  return false;
}

host::FilterRun EditorFixture::RunDialog(const host::Image& image, const std::string& steps,
                                         const std::string& otherDialogs, const std::string& extra,
                                         std::optional<Rect> selection) {
  const std::string script = dir_ + "/script.json";
  // With steps "[S]" and both others empty this writes {"dialogs": {"1000": [S]}}; a non-empty
  // extra goes first, followed by a comma.
  std::ofstream(script) << "{" << extra << (extra.empty() ? "" : ",") << "\"dialogs\": {\"1000\": " << steps
                        << (otherDialogs.empty() ? "" : ", ") << otherDialogs << "}}";
  // The script variable is set only around RunFilter, so a later run without a script does not
  // pick up this one.
  setenv("VALLO_AUTOMATION", script.c_str(), 1);
  host::FilterOptions options;
  options.playInfo = plugInDialogDisplay;
  options.monitorSrgb = false;  // the default working space
  options.honourPipl = false;
  options.selection = selection;
  host::FilterRun run;
  // The run's outcome is handed back unchecked; each test inspects it.
  host::RunFilter(*module_, image, options, run);
  unsetenv("VALLO_AUTOMATION");
  return run;
}

}  // namespace editor_test
