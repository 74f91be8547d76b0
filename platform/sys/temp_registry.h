// Temporary files a module keeps in a shared folder while it runs (the help
// text's copy): removed when the process is ended by SIGTERM or SIGHUP, as
// they are when it ends normally or on Ctrl-C, and, when a run was killed
// outright, by the next run. Their names carry the owner's process id
// ("<prefix><pid>-<n><suffix>"), so only files whose owner is gone are taken.
#pragma once

#include <string>

// The name for number n of this process: folder + prefix + pid + "-" + n + suffix.
std::string SysTempName(const std::string& folder, const std::string& prefix, int n, const std::string& suffix);
// Removed on SIGTERM/SIGHUP until released. The handlers are chained: the
// host's own handler (or the default action) still runs after ours.
void SysTempKeep(const char* path);
// The owner removed the file (or kept it for good): no longer ours to remove.
void SysTempRelease(const char* path);
// Removes the regular files of this user in `folder` named prefix + pid +
// "-" + digits + suffix whose process has ended. Returns how many.
int SysTempRemoveStale(const std::string& folder, const std::string& prefix, const std::string& suffix);
