// The unattended-run channel: a script file named by $VALLO_AUTOMATION and
// a log named by $VALLO_AUTOMATION_LOG. The host sets both before it loads a
// module, so the module's own platform layer finds them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sys/json_nesting.h"
#include "platform/sys/regular_file.h"
#include "platform/sys/sys.h"

namespace {

// Scripts are a few kilobytes; anything beyond these is not a script, and
// every reader of it (several parse it) would pay for it, or recurse on it.
constexpr size_t kMaxScriptBytes = size_t(4) << 20;
constexpr int kMaxScriptDepth = 64;

// The script's text, or "" with the reason when it cannot be one.
std::string ReadScript(const char* path, const char** refusal) {
  int kind = kSysFileRegular;
  const int fd = SysOpenRegularFile(path, false, &kind, nullptr);
  if (fd < 0) {
    if (kind != kSysFileMissing) *refusal = "not a regular file";
    return {};
  }
  std::string text;
  {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, size_t(n));
      if (text.size() > kMaxScriptBytes) {
        *refusal = "larger than 4 MiB";
        break;
      }
    }
  }
  ::close(fd);
  if (!*refusal && !JsonNestingWithin(text, kMaxScriptDepth)) *refusal = "nested more than 64 levels deep";
  return *refusal ? std::string() : text;
}

}  // namespace

std::string SysAutomationScript() {
  const char* path = std::getenv("VALLO_AUTOMATION");
  if (!path || !*path) return {};
  const char* refusal = nullptr;
  std::string text = ReadScript(path, &refusal);
  if (refusal) {
    // Said once per script name, however often the script is looked at.
    static std::string reported;
    if (reported != path) {
      reported = path;
      const std::string line = std::string("automation: ") + path + " is " + refusal + "; ignored";
      SysAutomationLog(line.c_str());
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  return text;
}

void SysAutomationLog(const char* line) {
  const char* path = std::getenv("VALLO_AUTOMATION_LOG");
  if (!path || !*path || !line) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
  }
}
