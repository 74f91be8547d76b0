// Helpers of the SXF module tests: loading the real module, saving and
// opening through the host library, reading a written file's header.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/codec/sxf.h"
#include "host/format_host.h"
#include "tests/host/test_support.h"

namespace sxftest {

host::Descriptor Script(std::initializer_list<host::DescriptorItem> items);
host::DescriptorItem Int(const char* key, int value);
host::DescriptorItem Enum(const char* key, const char* type, const char* value);
host::DescriptorItem Text(const char* key, const std::string& value);
const host::DescriptorItem* Find(const host::Descriptor& d, const char* key);

// Reads the header (and regions) of an SXF file with the codec. 0 on success.
int ReadSxfHeader(const std::string& path, SxfHeader& header);

std::vector<uint8_t> FileBytes(const std::string& path);

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // Saves through the module with a script played without dialog. Returns the run's result.
  int16_t Save(const host::Image& image, const std::string& path, const host::Descriptor& script,
               int16_t playInfo = plugInDialogDontDisplay, host::FormatRun* run = nullptr);
  int16_t Open(const std::string& path, host::Image& image, host::FormatRun* run = nullptr);

  host::Module module;
  std::filesystem::path dir;
  intptr_t dataWord = 0;  // the module's state block, kept like a host keeps it
};

}  // namespace sxftest
