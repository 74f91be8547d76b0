// The KeenColor replay of each sample photograph (the shipped action
// keencolor.json through plughost, as an unattended run does it), pinned by
// a hash of the result's pixels: any change in the automatic correction,
// down to one level of one pixel, shows here and has to be taken on
// purpose by updating the table. The grey photograph is given as RGB. The
// kernels of every level give the same bytes, so each photograph is run at
// every level the processor offers (VALLO_SIMD) against the one hash.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photo);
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
    const std::string in = kBuild + "/tests/golden_in_" + c.photo + ".png";
    const std::string out = kBuild + "/tests/golden_keencolor_" + c.photo + ".png";
    ASSERT_EQ(host::WriteImageFile(in, photo, error), 0) << error;
    for (const auto& [level, name] : kLevels) {
      SCOPED_TRACE(name);
      if (CpuLevelSupported() < level) {
        if (kernelfamilies::RequiredLevel() >= level)
          ADD_FAILURE() << name << " is required here by " << kernelfamilies::RequiredBy() << " but not offered";
        continue;
      }
      std::remove(out.c_str());
      const std::string command = "VALLO_SIMD=" + std::string(name) + " " + kPlughost + " filter " + kPlugin + " " +
                                  in + " -o " + out + " --replay " + kAction;
      const int raw = std::system((command + " >/dev/null 2>&1").c_str());
      ASSERT_TRUE(raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command;
      host::Image result;
      ASSERT_EQ(host::ReadImageFile(out, result, error), 0) << error;
      ASSERT_EQ(result.width, photo.width);
      ASSERT_EQ(result.height, photo.height);
      const uint64_t hash = PixelHash(result);
      EXPECT_EQ(hash, c.hash) << "the KeenColor result changed: 0x" << std::hex << hash
                              << "ull (update the table only when the change is meant)";
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

}  // namespace
