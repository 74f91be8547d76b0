// Replays the fuzz corpus and any crash files found later through the fuzz
// target's entry, so every build checks them under the ordinary test run.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(CircuitFuzzReplay, CorpusAndCrashersReadSafely) {
  namespace fs = std::filesystem;
  int files = 0;
  for (const char* dir : {"/fuzz/circuit/corpus", "/tests/crashers/circuit"}) {
    const fs::path root = fs::path(VALLO_SOURCE_DIR).string() + dir;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::directory_iterator(root)) {
      std::ifstream f(entry.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(entry.path().string());
      EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
      // The same bytes taken as stored rather than plain.
      if (!bytes.empty()) {
        bytes[0] ^= 1;
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
      }
      ++files;
    }
  }
  EXPECT_GE(files, 5);
}

}  // namespace
