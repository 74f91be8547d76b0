// See temp_registry.h. The signal handler reads fixed arrays only.
#include "platform/sys/temp_registry.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// At most eight paths are tracked at once: SysTempKeep drops a path when no slot is free, and
// refuses any path of kPathMax (4096) characters or more, so every stored copy fits with its
// terminator.
constexpr int kSlots = 8;
constexpr size_t kPathMax = 4096;
// Index k here is the index into gPrevious; OnEndSignal maps SIGTERM to 0 and any other signal to
// 1.
constexpr int kSignals[] = {SIGTERM, SIGHUP};

// Written only while every signal is blocked; the handler reads just the entries whose gUsed flag
// is set.
char gPaths[kSlots][kPathMax];
volatile sig_atomic_t gUsed[kSlots];
// The handlers that were in place when Install ran, put back by Uninstall and called on from
// OnEndSignal.
struct sigaction gPrevious[2];
bool gInstalled = false;

// Unlinks every kept path, then hands the signal on to what was there before: an SA_SIGINFO
// handler, a plain handler, nothing if it was ignored, or else the default action.
void OnEndSignal(int sig, siginfo_t* info, void* context) {
  for (int i = 0; i < kSlots; ++i)
    if (gUsed[i]) ::unlink(gPaths[i]);
  const int k = sig == kSignals[0] ? 0 : 1;
  const struct sigaction& previous = gPrevious[k];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(sig, info, context);
    return;
  }
  // Ignored before: the files are gone but the process keeps running.
  if (previous.sa_handler == SIG_IGN) return;
  if (previous.sa_handler != SIG_DFL && previous.sa_handler) {
    previous.sa_handler(sig);
    return;
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

bool AnyUsed() {
  for (int i = 0; i < kSlots; ++i)
    if (gUsed[i]) return true;
  return false;
}

// Idempotent through gInstalled; called from SysTempKeep with all signals blocked.
void Install() {
  if (gInstalled) return;
  struct sigaction action {};
  action.sa_sigaction = OnEndSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int k = 0; k < 2; ++k) ::sigaction(kSignals[k], &action, &gPrevious[k]);
  gInstalled = true;
}

// Puts the previous handlers back, unless someone replaced ours meanwhile.
void Uninstall() {
  // gInstalled is cleared even when another handler has replaced ours, so the next Install saves
  // whatever is current then.
  if (!gInstalled) return;
  for (int k = 0; k < 2; ++k) {
    struct sigaction current {};
    ::sigaction(kSignals[k], nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnEndSignal)
      ::sigaction(kSignals[k], &gPrevious[k], nullptr);
  }
  gInstalled = false;
}

bool AllDigits(const char* p, const char* end) {
  // An empty range is not a number, so a name such as "help-.txt" is skipped.
  if (p == end) return false;
  for (; p < end; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

}  // namespace

// For example, folder "/tmp", prefix "help", pid 1234, n 2 and suffix ".txt" give
// "/tmp/help1234-2.txt"; an empty folder gives a relative name.
std::string SysTempName(const std::string& folder, const std::string& prefix, int n, const std::string& suffix) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + prefix + std::to_string(::getpid()) + "-" + std::to_string(n) + suffix;
}

void SysTempKeep(const char* path) {
  if (!path || std::strlen(path) >= kPathMax) return;
  sigset_t all, old;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &old);
  for (int i = 0; i < kSlots; ++i)
    if (!gUsed[i]) {
      // The path and its terminator are copied before the flag is set.
      std::memcpy(gPaths[i], path, std::strlen(path) + 1);
      // The same path kept twice takes two slots.
      gUsed[i] = 1;
      Install();
      break;
    }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void SysTempRelease(const char* path) {
  if (!path) return;
  sigset_t all, old;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &old);
  for (int i = 0; i < kSlots; ++i)
    if (gUsed[i] && std::strcmp(gPaths[i], path) == 0) gUsed[i] = 0;
  if (!AnyUsed()) Uninstall();
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

int SysTempRemoveStale(const std::string& folder, const std::string& prefix, const std::string& suffix) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  // A folder that cannot be opened counts as nothing removed.
  if (!dir) return 0;
  const pid_t self = ::getpid();
  int removed = 0;
  while (dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    const size_t length = std::strlen(name);
    if (length <= prefix.size() + suffix.size() || std::strncmp(name, prefix.c_str(), prefix.size()) != 0 ||
        std::strcmp(name + length - suffix.size(), suffix.c_str()) != 0)
      continue;
    const char* pidAt = name + prefix.size();
    const char* dash = std::strchr(pidAt, '-');
    const char* end = name + length - suffix.size();
    // At most nine digits, so the value fits in a 32-bit pid.
    if (!dash || dash >= end || !AllDigits(pidAt, dash) || !AllDigits(dash + 1, end) || dash - pidAt > 9) continue;
    const long pid = std::strtol(pidAt, nullptr, 10);
    // Only ESRCH means the owner is gone; a live process, or one we may not signal (EPERM), keeps
    // its file.
    if (pid <= 0 || pid == self || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    std::string stale = folder;
    if (!stale.empty() && stale.back() != '/') stale += '/';
    stale += name;
    struct stat st {};
    // lstat does not follow a symlink, and only regular files of the real user id are unlinked.
    if (::lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
        ::unlink(stale.c_str()) == 0)
      ++removed;
  }
  ::closedir(dir);
  return removed;
}
