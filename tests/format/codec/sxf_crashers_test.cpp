// Replays every input kept in tests/crashers/sxf through the fuzz target's
// entry point: each once broke or threatened the decoder and must now end
// quietly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(SxfCrashers, EveryKeptInputDecodesQuietly) {
  const std::filesystem::path folder = std::filesystem::path(VALLO_SOURCE_DIR) / "tests/crashers/sxf";
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
    ++count;
  }
  EXPECT_GT(count, 0);
}

TEST(SxfCrashers, SeedCorpusDecodes) {
  const std::filesystem::path folder = std::filesystem::path(VALLO_SOURCE_DIR) / "fuzz/sxf/corpus";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
  }
}
