// Running one command over many files: every file is an independent run in
// its own worker process (forked, so each starts from the same fresh state
// and a crash or a module's global state touches only its own file), at
// most `workers` at a time. What a worker writes on standard error is kept
// in memory and shown as one line naming its file. Ctrl-C (or SIGTERM,
// SIGHUP) stops every worker; each removes its own temporaries as it ends,
// so no partial output is left.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace host {

struct BatchFile {
  std::string input;
  std::string output;
  // Set before the run when the file was refused while checking; the run
  // then skips it and reports `failure`.
  bool refused = false;
  std::string failure;
};

struct BatchSummary {
  int succeeded = 0;
  int failed = 0;
  int notRun = 0;        // left when the batch was stopped
  bool stopped = false;  // by a signal
};

// Runs `runFile(i)` in a worker for every file not refused; a worker's exit
// status is its result (0 success). `progress` draws one line on standard
// error while the batch runs (only when it is a terminal).
BatchSummary RunBatch(std::vector<BatchFile>& files, int workers, bool progress,
                      const std::function<int(size_t)>& runFile);

// Processors this process may run on (at least 1).
int AvailableProcessors();

// The last line of a worker's messages without the program's prefix.
std::string LastMessageLine(const std::string& text);
// Why a worker failed, as one line: its last line, with the module's own
// message (the lines without the program's prefix) in place of "see its
// message above", which the batch does not show.
std::string WorkerFailureLine(const std::string& text);

}  // namespace host
