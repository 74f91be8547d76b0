// The action files shipped for unattended runs (scripts/actions): each is
// the scripting descriptor the filter itself writes, with a given start
// choice. The test rebuilds them and fails when a checked-in file drifts;
// VALLO_REGENERATE=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "filter/host/script_params.h"
#include "filter/settings/settings.h"
#include "host/host.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ActionFiles, ShippedStartChoicesMatchTheModulesOwnRecord) {
  const struct {
    const char* name;
    int startWith;
  } actions[] = {{"keencolor", 0}, {"reset", 2}};
  for (const auto& a : actions) {
    auto prefs = std::make_unique<PrefsRecord>();
    PrefsSetDefaults(prefs.get());
    prefs->startWith = a.startWith;
    std::vector<uint32_t> words;
    ASSERT_EQ(ScriptRecordFromPrefs(*prefs, words), 0);
    const std::vector<uint8_t> text = ScriptEncodeText(words);
    host::ActionFile action;
    action.moduleName = "Kromiva Tintbay Pro 5.0...";
    host::DescriptorItem item;
    item.key = PI_FOURCC('D', 't', ' ', ' ');
    item.type = typeText;
    item.bytes.assign(text.begin(), text.end());
    action.descriptor.push_back(item);
    const std::string shipped = std::string(VALLO_SOURCE_DIR) + "/scripts/actions/" + a.name + ".json";
    const std::string fresh = std::string(VALLO_BUILD_DIR) + "/tests/" + a.name + ".json";
    std::string error;
    ASSERT_EQ(host::SaveActionFile(fresh, action, error), 0) << error;
    const char* regenerate = std::getenv("VALLO_REGENERATE");
    if (regenerate && std::string(regenerate) == "1") {
      ASSERT_EQ(host::SaveActionFile(shipped, action, error), 0) << error;
    }
    EXPECT_EQ(ReadAll(fresh), ReadAll(shipped)) << a.name << ": run with VALLO_REGENERATE=1 to rebuild";
  }
}

}  // namespace
