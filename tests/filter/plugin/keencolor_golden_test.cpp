// The KeenColor replay of each sample photograph (the shipped action
// keencolor.json through plughost, as an unattended run does it), pinned by
// a hash of the result's pixels: any change in the automatic correction,
// down to one level of one pixel, shows here and has to be taken on
// purpose by updating the table. The grey photograph is given as RGB. The
// kernels of every level give the same bytes, so each photograph is run at
// every level the processor offers (VALLO_SIMD) against the one hash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "platform/sys/cpu_level.h"
#include "tests/support/kernel_families.h"

namespace {

const std::string kBuild = std::string(VALLO_BUILD_DIR);
const std::string kPlughost = kBuild + "/bin/plughost";
const std::string kPlugin = kBuild + "/plugins/tintbay.so";
const std::string kAction = std::string(VALLO_SOURCE_DIR) + "/scripts/actions/keencolor.json";

// FNV-1a over the samples, each as two little-endian bytes.
uint64_t PixelHash(const host::Image& image) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint16_t s : image.samples)
    for (uint8_t byte : {uint8_t(s), uint8_t(s >> 8)}) {
      h ^= byte;
      h *= 0x100000001b3ull;
    }
  return h;
}

const std::pair<int, const char*> kLevels[] = {{kCpuScalar, "scalar"}, {kCpuAvx2, "avx2"}, {kCpuAvx512, "avx512"}};

// Starts plughost on one photograph at one processor level; the caller waits.
pid_t StartReplay(const std::string& level, const std::string& in, const std::string& out) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setenv("VALLO_SIMD", level.c_str(), 1);
  const int devnull = ::open("/dev/null", O_WRONLY);
  ::dup2(devnull, 1);
  ::dup2(devnull, 2);
  ::execl(kPlughost.c_str(), kPlughost.c_str(), "filter", kPlugin.c_str(), in.c_str(), "-o", out.c_str(), "--replay",
          kAction.c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

TEST(KeenColorGolden, ReplayOfEverySamplePhotographIsPinned) {
  ASSERT_TRUE(std::ifstream(kPlughost).good() && std::ifstream(kPlugin).good()) << "build plughost and tintbay first";
  struct Case {
    const char* photo;
    uint64_t hash;
  } cases[] = {
      {"astronaut", 0xb2d84cc377779f1eull},
      {"camera", 0x0e38fa2acc3f5641ull},
      {"chelsea", 0xfe25bfd99c49cd3eull},
      {"coffee", 0x9239636d4a211699ull},
  };
  struct Run {
    const Case* c;
    const char* level;
    std::string out;
    int width, height;
    pid_t pid;
  };
  std::vector<Run> runs;
  std::vector<std::string> inputs;
  for (const Case& c : cases) {
    host::Image photo;
    std::string error;
    ASSERT_EQ(host::ReadImageFile(std::string(VALLO_TEST_DATA) + "/" + c.photo + ".png", photo, error), 0) << error;
    if (photo.mode == host::ColorMode::Gray) {
      host::Image rgb = photo;
      rgb.mode = host::ColorMode::RGB;
      rgb.allocate();
      for (int y = 0; y < photo.height; ++y)
        for (int x = 0; x < photo.width; ++x)
          for (int ch = 0; ch < 3; ++ch) rgb.samples[rgb.index(x, y, ch)] = photo.samples[photo.index(x, y, 0)];
      photo = rgb;
    }
    inputs.push_back(kBuild + "/tests/golden_in_" + c.photo + ".png");
    ASSERT_EQ(host::WriteImageFile(inputs.back(), photo, error), 0) << error;
    for (const auto& [level, name] : kLevels) {
      if (CpuLevelSupported() < level) {
        if (kernelfamilies::RequiredLevel() >= level)
          ADD_FAILURE() << name << " is required here by " << kernelfamilies::RequiredBy() << " but not offered";
        continue;
      }
      const std::string out = kBuild + "/tests/golden_keencolor_" + c.photo + "_" + name + ".png";
      std::remove(out.c_str());
      runs.push_back({&c, name, out, photo.width, photo.height, -1});
    }
  }
  // All runs at once: they are independent, and the test takes the time of the slowest.
  for (size_t i = 0; i < runs.size(); ++i) {
    runs[i].pid = StartReplay(runs[i].level, inputs[size_t(runs[i].c - cases)], runs[i].out);
    ASSERT_GT(runs[i].pid, 0);
  }
  for (Run& r : runs) {
    SCOPED_TRACE(std::string(r.c->photo) + " at " + r.level);
    int status = 0;
    ASSERT_EQ(::waitpid(r.pid, &status, 0), r.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "plughost failed";
    host::Image result;
    std::string error;
    if (host::ReadImageFile(r.out, result, error) != 0) {
      ADD_FAILURE() << error;
      continue;
    }
    EXPECT_EQ(result.width, r.width);
    EXPECT_EQ(result.height, r.height);
    const uint64_t hash = PixelHash(result);
    EXPECT_EQ(hash, r.c->hash) << "the KeenColor result changed: 0x" << std::hex << hash
                               << "ull (update the table only when the change is meant)";
    std::remove(r.out.c_str());
  }
  for (const std::string& in : inputs) std::remove(in.c_str());
}

}  // namespace
