// A scratch folder that carries the process id, so that two runs of the
// same test binary side by side never share files.
#pragma once

#include <unistd.h>

#include "tests/host/plughost_cli_support.h"

namespace hosttest {

class PidScratchRun : public PlughostRun {
 protected:
  void SetUp() override {
    PlughostRun::SetUp();
    std::filesystem::remove_all(dir);
    dir += "-" + std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove_all(dir);
  }
  std::string folder(const std::string& name) {
    std::filesystem::create_directories(dir / name);
    return path(name);
  }
  // Names in a folder, hidden ones included, sorted.
  static std::string NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += n + " ";
    return out;
  }
};

}  // namespace hosttest
