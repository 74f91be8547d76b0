// The editing dialog run headless through the real module and the host
// library: a fixture with its own configuration folder per process, the
// dialog's preferences, the automation script and what it logs.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "filter/settings/settings.h"
#include "host/host.h"

namespace editor_test {

std::string ReadAll(const std::string& path);

// How often `what` occurs in `text`, overlaps included.
size_t Count(const std::string& text, const std::string& what);

// Pixels of pure blue (0, 0, 255): how the preview marks a sampled region.
int PureBluePixels(const host::Image& shot);

// A folder under /tmp named after `name` and this process, so that test
// programs can run side by side.
std::string ProcessTempDir(const std::string& name);

class EditorFixture : public ::testing::Test {
 protected:
  explicit EditorFixture(const std::string& dirName) : dir_(ProcessTempDir(dirName)) {}

  // Loaded once: the module keeps its toolkit's application for the process.
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  void SetUp() override;
  void TearDown() override;

  // Given the module's debug log as a test ends.
  virtual void ExpectNothingLeaked(const std::string& debugLog) const;

  std::string PrefsPath() const;
  // Starting from reset parameters unless a test says otherwise; no guide.
  void WritePrefs(void (*tweak)(PrefsRecord&) = nullptr);
  std::unique_ptr<PrefsRecord> ReadPrefs() const;

  std::string Log() const;
  std::string DebugLog() const;
  // A script step that saves a screenshot in the test's folder, and reading it.
  std::string ShotStep(const std::string& name) const;
  host::Image Shot(const std::string& name) const;
  // A script step that saves the dialog's layout (item rectangles and
  // visibility) in the test's folder, and whether an item was visible in it.
  std::string GeometryStep(const std::string& name) const;
  bool VisibleIn(const std::string& name, int item) const;

  // steps: the JSON list of steps for dialog 1000; otherDialogs: more
  // members of "dialogs"; extra: more members of the script.
  host::FilterRun RunDialog(const host::Image& image, const std::string& steps,
                            const std::string& otherDialogs = "", const std::string& extra = "",
                            std::optional<Rect> selection = std::nullopt);

  static host::Module* module_;
  const std::string dir_;
};

}  // namespace editor_test
