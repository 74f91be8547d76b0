// The batch form of filter, open and save:
//   plughost COMMAND MODULE IN... -O OUTDIR [-j N] [--as EXT] [options]
// Every input becomes one ordinary run of COMMAND with `-o OUTDIR/NAME`,
// checked first (bad usage stops the batch before any work; a file that
// cannot be run is reported and skipped) and then run in a worker process.
#pragma once

#include <string>
#include <vector>

namespace host {

// The two steps of one ordinary command line (without the program name),
// each returning its exit status: `check` takes it apart and checks it and
// its outputs without loading the module or starting work; `run` checks
// and runs it.
struct CommandSteps {
  int (*check)(const std::string& command, const std::vector<std::string>& args);
  int (*run)(const std::string& command, const std::vector<std::string>& args);
};

// Whether the arguments of filter, open or save ask for a batch (-O).
bool IsBatchCommand(const std::string& command, const std::vector<std::string>& args);
// Exit status: 0 when every file succeeded, 1 when any failed, 2 bad usage,
// 130 when stopped by a signal.
int RunBatchCommand(const std::string& command, const std::vector<std::string>& args, CommandSteps steps);

}  // namespace host
