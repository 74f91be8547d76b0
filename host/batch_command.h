// The batch form of filter, open and save:
//   plughost COMMAND MODULE IN... -O OUTDIR [-j N] [--as EXT] [options]
// Every input becomes one ordinary run of COMMAND with `-o OUTDIR/NAME`,
// checked first (bad usage stops the batch before any work; a file that
// cannot be run is reported and skipped) and then run in a worker process.
#pragma once

#include <string>
#include <vector>

namespace host {

// Runs one ordinary command line (without the program name); returns its exit status.
using CommandRunner = int (*)(const std::string& command, const std::vector<std::string>& args);

// Whether the arguments of filter, open or save ask for a batch (-O).
bool IsBatchCommand(const std::string& command, const std::vector<std::string>& args);
// Exit status: 0 when every file succeeded, 1 when any failed, 2 bad usage,
// 130 when stopped by a signal.
int RunBatchCommand(const std::string& command, const std::vector<std::string>& args, CommandRunner run);
// True while the batch checks a file's command line: commands return 0
// right before they would load the module and start the work.
bool BatchCheckingOnly();

}  // namespace host
