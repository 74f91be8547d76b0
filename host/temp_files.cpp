/*
 * Creates temporary files beside an output and keeps up to eight of their paths in fixed slots
 * that a signal handler can read. On SIGINT, SIGTERM or SIGHUP the handler unlinks those files and
 * raises the signal again with its default action. CreateTempBeside first sweeps the folder of
 * files whose process no longer exists. ForgetTemp or RemoveTemp frees a slot; a ninth live
 * temporary is created but not registered.
 */
#include "host/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace host {
namespace {

constexpr char kPrefix[] = ".plughost-";
constexpr int kSlots = 8;
constexpr size_t kPathMax = 4096;

// Read by the signal handler, so plain arrays and a flag per slot.
char gPaths[kSlots][kPathMax];
volatile sig_atomic_t gUsed[kSlots];

void Register(const std::string& temp) {
  // A path that cannot fit with its terminator goes unregistered.
  if (temp.size() >= kPathMax) return;
  for (int i = 0; i < kSlots; ++i)
    if (!gUsed[i]) {
      std::memcpy(gPaths[i], temp.c_str(), temp.size() + 1);
      gUsed[i] = 1;
      return;
    }
}

// Calls only unlink, signal and raise; restoring SIG_DFL before raising ends the process as the
// signal would have.
void OnFatalSignal(int sig) {
  for (int i = 0; i < kSlots; ++i)
    if (gUsed[i]) ::unlink(gPaths[i]);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Removes ".plughost-<pid>-*" files in `folder` whose process has ended.
void RemoveStale(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const pid_t self = ::getpid();
  while (dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) continue;
    char* end = nullptr;
    // ".plughost-1234-ab12Cd" gives pid 1234 with end on the '-'.
    const long pid = std::strtol(name + sizeof kPrefix - 1, &end, 10);
    if (pid <= 0 || !end || *end != '-' || pid == self) continue;
    // Signal 0 only probes; a file is stale only on ESRCH, so a live process owned by another user
    // keeps its files.
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string stale = folder + "/" + name;
    struct stat st {};
    // lstat does not follow a symlink, so only regular files are removed.
    if (::lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(stale.c_str());
  }
  ::closedir(dir);
}

}  // namespace

int CreateTempBeside(const std::string& path, std::string& temp, std::string& error) {
  const size_t slash = path.find_last_of('/');
  // "/out.png" gives "/", "out.png" gives ".", "a/b.png" gives "a".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  RemoveStale(folder);
  std::string pattern = folder + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Registered before it exists, so there is no moment a signal could leave it behind.
  sigset_t all, old;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &old);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) Register(name.data());
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd < 0) {
    error = "cannot create a temporary file in " + folder + ": " + std::strerror(errno);
    return -1;
  }
  temp = name.data();
  // mkstemp creates 0600; give the file the permissions an ordinary create would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return fd;
}

void RemoveStaleTemps(const std::string& folder) { RemoveStale(folder); }

void ForgetTemp(const std::string& temp) {
  for (int i = 0; i < kSlots; ++i)
    if (gUsed[i] && temp == gPaths[i]) gUsed[i] = 0;
}

void RemoveTemp(const std::string& temp) {
  ::unlink(temp.c_str());
  ForgetTemp(temp);
}

void InstallTempCleanup() {
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace host
