/*
 * Runs one callback per file in forked worker processes, at most a set number at a time, and turns
 * their exit statuses and captured standard error into a BatchSummary. RunBatch keeps a slot table
 * of running workers and forks into free slots, giving each child a memory file as its standard
 * error. It then waits for any child and reports that child's warnings, or a failure line built by
 * WorkerFailureLine. OnStop shares gStopSignal and gWorkers with that loop: after a stop signal no
 * worker starts, every live one gets SIGTERM, and the loop waits until none remain.
 */
#include "host/batch.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/temp_files.h"

namespace host {
namespace {

constexpr int kMaxWorkers = 256;

// Read by the signal handler: the live workers, one slot each.
volatile sig_atomic_t gStopSignal = 0;
// Same index as the slot in RunBatch's running table; 0 marks a free slot, which OnStop skips.
volatile pid_t gWorkers[kMaxWorkers];

// Keeps only the first signal number, so a second Ctrl-C does not replace it. It then sends
// SIGTERM to every recorded worker, calling nothing but kill, which may be used in a signal
// handler.
void OnStop(int sig) {
  if (!gStopSignal) gStopSignal = sig;
  for (int i = 0; i < kMaxWorkers; ++i)
    if (gWorkers[i] > 0) ::kill(gWorkers[i], SIGTERM);
}

struct Running {
  pid_t pid = 0;
  size_t file = 0;
  int messages = -1;  // memory file holding the worker's standard error
};

// Reads with pread from offset 0 because the worker's writes moved the file offset this descriptor
// shares to the end, so a plain read would find nothing. Stops at end of file or on an error.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got <= 0) break;
    text.append(buffer, size_t(got));
    at += got;
  }
  return text;
}

std::string WithoutPrefix(std::string line) {
  static const std::string kPrefix = "plughost: ";
  if (line.rfind(kPrefix, 0) == 0) line.erase(0, kPrefix.size());
  return line;
}

class ProgressLine {
 public:
  explicit ProgressLine(bool wanted) : shown_(wanted && ::isatty(2)) {}
  void draw(int finished, int total, int failed) {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[Kplughost: %d of %d files done", finished, total);
    if (failed) std::fprintf(stderr, ", %d failed", failed);
    std::fflush(stderr);
    drawn_ = true;
  }
  // Before any other line, so that it does not run into the progress line.
  void clear() {
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

 private:
  bool shown_;
  bool drawn_ = false;
};

}  // namespace

int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}

// Walks back from the end: skips line ends, takes the line before them, and returns it if it holds
// more than blanks, else moves above it. For "a\nplughost: b\n\n  \n" the blank "  " is passed
// over and "b" is returned; empty or blank text gives "".
std::string LastMessageLine(const std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    const size_t start = text.find_last_of("\n\r", end == 0 ? 0 : end - 1);
    const size_t from = start == std::string::npos || end == 0 ? 0 : start + 1;
    std::string line = text.substr(from, end - from);
    if (line.find_first_not_of(" \t") != std::string::npos) return WithoutPrefix(line);
    end = from;
  }
  return "";
}

// Only when the last line holds that phrase are the non-blank lines without the "plughost:" prefix
// gathered, trimmed of leading blanks and joined by spaces. For "bad header\nplughost: x.png:
// cannot read (see its message above)\n" the result is "x.png: cannot read: bad header"; with no
// such lines the phrase is just removed.
std::string WorkerFailureLine(const std::string& text) {
  std::string last = LastMessageLine(text);
  const std::string above = " (see its message above)";
  const size_t at = last.find(above);
  if (at == std::string::npos) return last;
  std::string module;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find_first_of("\n\r", from);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(from, end - from);
    const size_t first = l.find_first_not_of(" \t");
    if (first != std::string::npos && l.rfind("plughost:", 0) != 0) module += (module.empty() ? "" : " ") + l.substr(first);
    from = end + 1;
  }
  return last.replace(at, above.size(), module.empty() ? std::string() : ": " + module);
}

BatchSummary RunBatch(std::vector<BatchFile>& files, int workers, bool progress,
                      const std::function<int(size_t)>& runFile) {
  BatchSummary summary;
  // Clamped to 1..kMaxWorkers, the size of gWorkers: 0 or a negative count runs 1 worker, and 1000
  // runs 256.
  workers = std::max(1, std::min(workers, kMaxWorkers));
  ProgressLine line(progress);
  const int total = int(files.size());
  auto report = [&](const BatchFile& f, const std::string& why) {
    line.clear();
    std::fprintf(stderr, "plughost: %s failed: %s\n", f.input.c_str(), why.empty() ? "no reason given" : why.c_str());
  };
  for (const BatchFile& f : files)
    if (f.refused) {
      report(f, f.failure);
      ++summary.failed;
    }

  // Reset before the handler is installed, so a stop or pids from an earlier batch do not carry
  // over. The previous handlers are kept in old, to be restored at the end and in every worker.
  gStopSignal = 0;
  for (int i = 0; i < kMaxWorkers; ++i) gWorkers[i] = 0;
  struct sigaction stop {}, old[3];
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
  for (int k = 0; k < 3; ++k) ::sigaction(signals[k], &stop, &old[k]);

  std::vector<Running> running(static_cast<size_t>(workers), Running{});
  size_t next = 0;
  int live = 0;
  line.draw(summary.failed, total, summary.failed);
  for (;;) {
    // Start workers while there are free slots and files left.
    while (!gStopSignal && live < workers && next < files.size()) {
      const size_t index = next++;
      if (files[index].refused) continue;
      int slot = 0;
      while (running[size_t(slot)].pid != 0) ++slot;
      const int messages = ::memfd_create("plughost-worker", MFD_CLOEXEC);
      // Blocked across fork so that the new worker is in the table before a signal can look.
      sigset_t all, before;
      sigfillset(&all);
      ::sigprocmask(SIG_BLOCK, &all, &before);
      std::fflush(nullptr);
      const pid_t pid = ::fork();
      // The child puts back the earlier handlers, so a stop signal sent to it does not run OnStop.
      // It calls InstallTempCleanup before restoring the signal mask, so a signal pending since
      // the fork is delivered only after that.
      if (pid == 0) {
        // The worker: its own signal handling, messages to memory.
        for (int k = 0; k < 3; ++k) ::sigaction(signals[k], &old[k], nullptr);
        InstallTempCleanup();
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        if (messages >= 0) ::dup2(messages, 2);
        const int rc = runFile(index);
        std::fflush(nullptr);
        ::_exit(rc);
      }
      // Table entries are filled while every signal is still blocked, so OnStop cannot run between
      // the fork and the recording of the pid.
      if (pid > 0) {
        running[size_t(slot)] = {pid, index, messages};
        gWorkers[slot] = pid;
        ++live;
      }
      ::sigprocmask(SIG_SETMASK, &before, nullptr);
      if (pid < 0) {
        if (messages >= 0) ::close(messages);
        files[index].failure = std::string("cannot start a worker: ") + std::strerror(errno);
        report(files[index], files[index].failure);
        ++summary.failed;
      }
    }
    if (live == 0) break;
    int status = 0;
    // No SA_RESTART is set, so a stop signal interrupts this wait with EINTR. The loop then goes
    // back to the top, where gStopSignal keeps new workers from starting.
    const pid_t done = ::waitpid(-1, &status, 0);
    if (done < 0) {
      if (errno == EINTR) continue;
      break;
    }
    int slot = 0;
    while (slot < workers && running[size_t(slot)].pid != done) ++slot;
    if (slot == workers) continue;
    Running finished = running[size_t(slot)];
    gWorkers[slot] = 0;
    running[size_t(slot)] = Running{};
    --live;
    const std::string text = finished.messages >= 0 ? ReadAll(finished.messages) : "";
    if (finished.messages >= 0) ::close(finished.messages);
    BatchFile& f = files[finished.file];
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ++summary.succeeded;
      // Warnings of a successful run still reach the user, each naming its file.
      size_t from = 0;
      while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string l = WithoutPrefix(text.substr(from, end - from));
        if (!l.empty()) {
          line.clear();
          std::fprintf(stderr, "plughost: %s: %s\n", f.input.c_str(), l.c_str());
        }
        from = end + 1;
      }
    } else {
      ++summary.failed;
      // A signal death after a stop is just "stopped" and is not reported one by one. Any other
      // signal death names the signal, and a non-zero exit uses the worker's own messages.
      f.failure = WIFSIGNALED(status) && gStopSignal ? "stopped"
                  : WIFSIGNALED(status)              ? std::string("the worker ended by signal ") +
                                                          std::to_string(WTERMSIG(status)) + " (" +
                                                          strsignal(WTERMSIG(status)) + ")"
                                                     : WorkerFailureLine(text);
      if (!gStopSignal) report(f, f.failure);
    }
    line.draw(summary.succeeded + summary.failed, total, summary.failed);
  }
  line.clear();
  for (int k = 0; k < 3; ++k) ::sigaction(signals[k], &old[k], nullptr);
  if (gStopSignal) {
    summary.stopped = true;
    // Refused and stopped files both count as failed: with 10 files, 2 refused, 3 succeeded and 1
    // killed by the stop, failed is 3 and notRun is 4.
    summary.notRun = total - summary.succeeded - summary.failed;
  }
  return summary;
}

}  // namespace host
