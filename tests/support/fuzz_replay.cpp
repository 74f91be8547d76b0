/*
 * Collects a fuzz target's inputs from its seed corpus and its crasher folder under the source
 * tree, reading each file whole. It then feeds every one to the entry point and reports through
 * non-fatal expectations, so one bad input does not stop the rest from running.
 */
#include "tests/support/fuzz_replay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>

std::vector<FuzzInput> FuzzInputs(const std::string& target) {
  namespace fs = std::filesystem;
  std::vector<FuzzInput> inputs;
  const fs::path root = VALLO_SOURCE_DIR;
  const fs::path corpus = root / "fuzz" / target / "corpus";
  EXPECT_TRUE(fs::is_directory(corpus)) << corpus << " is missing";
  for (const fs::path& folder : {corpus, root / "tests" / "crashers" / target}) {
    if (!fs::is_directory(folder)) continue;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
    // Sorted by path so the replay order, and the order of any failures, is the same whatever
    // order the directory listing gives.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      // Opened in binary mode and read through stream-buffer iterators, so every byte reaches the
      // target unchanged, including zeros and line ends.
      inputs.push_back({file.string(), {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
  }
  EXPECT_FALSE(inputs.empty()) << "no inputs for fuzz target " << target;
  return inputs;
}

void ReplayFuzzInputs(const std::string& target) {
  for (const FuzzInput& input : FuzzInputs(target))
    EXPECT_EQ(LLVMFuzzerTestOneInput(input.bytes.data(), input.bytes.size()), 0) << input.name;
}
