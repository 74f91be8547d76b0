// Temporary files beside an output: created in the output's folder (so the
// final rename is atomic) under a name no one else uses,
// ".plughost-<pid>-XXXXXX". Every live one is removed when the program is
// ended by Ctrl-C, SIGTERM or SIGHUP; one left by a killed run is removed by
// the next run that makes a temporary in the same folder, once its process
// is gone. Nothing else is ever removed.
#pragma once

#include <string>

namespace host {

// Opens a new empty file beside `path` for reading and writing (mode 0666
// less the umask). Returns the descriptor, or -1 with `error`.
int CreateTempBeside(const std::string& path, std::string& temp, std::string& error);
// The temporary became the output (renamed) or is gone: no longer ours to remove.
void ForgetTemp(const std::string& temp);
// Removes the temporary and forgets it.
void RemoveTemp(const std::string& temp);
// Removes the temporaries in `folder` whose process has ended (a worker
// that crashed or was killed before it could remove its own).
void RemoveStaleTemps(const std::string& folder);
// Signal handlers for SIGINT, SIGTERM and SIGHUP that remove live
// temporaries and then end the program as the signal would have.
void InstallTempCleanup();

}  // namespace host
