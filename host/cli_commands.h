// plughost's commands that run a module over files, each in two steps:
// checking takes the command line apart and checks it and every output
// without loading the module; running does the work from what checking
// found. A batch checks every file's command line before any work.
#pragma once

#include <optional>
#include <string>

#include "host/cli_common.h"
#include "host/format_host.h"
#include "host/image_write_options.h"

namespace plughost {

std::string FilterHelp();
std::string OpenHelp();
std::string SaveHelp();

struct FilterJob {
  std::string module, input, output, recordPath, replayPath;
  std::vector<std::string> extraNames;
  bool dialog = false, silent = false, lenient = false;
  Automation automation;
  host::FilterOptions options;
  host::ImageWriteOptions writeOptions;
};
int CheckFilter(const Args& args, FilterJob& job);
int RunFilter(FilterJob& job);

struct OpenJob {
  std::string module, input, output;
  std::optional<std::string> key;
  Automation automation;
  host::ImageWriteOptions writeOptions;
};
int CheckOpen(const Args& args, OpenJob& job);
int RunOpen(OpenJob& job);

struct SaveJob {
  std::string module, input, output, recordPath, replayPath, enhancePath;
  bool dialog = false, silent = false, lenient = false, dropAlpha = false;
  Automation automation;
  host::SaveSettings settings;
};
int CheckSave(const Args& args, SaveJob& job);
int RunSave(SaveJob& job);

}  // namespace plughost
