// Replays the seed corpora of plughost's fuzz targets and every find kept in
// tests/crashers/<target>: each must be read or refused quietly, with the
// targets' invariants holding.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/host/host_fuzz_entries.h"

namespace {

// name picks the corpus and crasher folders; entry is the fuzz body fed each file.
struct Target {
  const char* name;
  int (*entry)(const uint8_t*, size_t);
};

class HostFuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(HostFuzzReplay, CorpusAndKeptFindsPassQuietly) {
  const Target& t = GetParam();
  const std::filesystem::path root(VALLO_SOURCE_DIR);
  int seeds = 0;
  // Seeds first, then kept finds; a missing folder is skipped.
  for (const auto& folder : {root / "fuzz" / t.name / "corpus", root / "tests/crashers" / t.name}) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(t.entry(bytes.data(), bytes.size()), 0) << entry.path();
      // Only corpus files count, so a target with kept finds but no seeds still fails below.
      seeds += folder.filename() == "corpus";
    }
  }
  EXPECT_GT(seeds, 0) << "no seed corpus for " << t.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, HostFuzzReplay,
                         ::testing::Values(Target{"action", FuzzActionFile}, Target{"ui_script", FuzzAutomationScript},
                                           Target{"image", FuzzImageFile}),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
