// The helpers plughost's commands share (see cli_common.h).
#include "host/cli_common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/json_input.h"

namespace plughost {

int Fail(const std::string& message) {
  std::fprintf(stderr, "plughost: %s\n", message.c_str());
  return 1;
}

// command goes straight before "--help" with no space of its own: "filter " gives "see plughost
// filter --help", and "" gives "see plughost --help".
int Usage(const std::string& message, const char* command) {
  std::fprintf(stderr, "plughost: %s (see plughost %s--help)\n", message.c_str(), command);
  return 2;
}

// Help is found anywhere among the arguments, even where it would be another option's value.
bool WantsHelp(const Args& args) {
  for (const auto& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

// Always returns at least one part and keeps empty ones: "a,,b" gives a, an empty part and b, and
// "" gives one empty part.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int LoadOrFail(const std::string& path, host::Module& module) {
  std::string error;
  if (host::LoadModule(host::ResolveModulePath(path), {}, module, error) != 0) return Fail(error);
  return 0;
}

// A negative verdict fails with its message; a positive one is printed as a warning and the check
// still passes.
int CheckReplay(const std::string& path, const host::ActionFile& action, const host::Module& module, bool lenient) {
  std::string message;
  const int verdict = host::CheckReplayAction(path, action, module, lenient, message);
  if (verdict < 0) return Fail(message);
  if (verdict > 0) std::fprintf(stderr, "plughost: warning: %s\n", message.c_str());
  return 0;
}

// All three settings are copied, but only a script is read and checked as JSON; the log and
// screenshot folder are taken as given.
int CheckAutomation(const ParsedArgs& parsed, Automation& automation) {
  automation.script = parsed.text("--ui-script");
  automation.log = parsed.text("--ui-log");
  automation.screenshotDir = parsed.text("--screenshot");
  if (automation.script.empty()) return 0;
  nlohmann::json script;
  std::string error;
  if (host::ReadJsonFile(automation.script, "an automation script", script, error) != 0) return Fail(error);
  if (host::CheckAutomationScript(script, error) != 0) return Fail(automation.script + ": " + error);
  return 0;
}

// The --ui-log option wins over the environment variable, and with neither set the result is
// empty.
std::string AutomationLogPath(const Automation& automation) {
  if (!automation.log.empty()) return automation.log;
  const char* log = std::getenv("VALLO_AUTOMATION_LOG");
  return log ? log : "";
}

// Passes the settings on through environment variables. The screenshot folder is created first,
// and a failure to create it is not reported here.
void ApplyAutomation(const Automation& automation) {
  if (!automation.screenshotDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(automation.screenshotDir, ec);
    ::setenv("VALLO_SCREENSHOT_DIR", automation.screenshotDir.c_str(), 1);
  }
  if (!automation.script.empty()) ::setenv("VALLO_AUTOMATION", automation.script.c_str(), 1);
  if (!automation.log.empty()) ::setenv("VALLO_AUTOMATION_LOG", automation.log.c_str(), 1);
}

namespace {

bool SameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  // Compares device and inode, so a link or another spelling of the same file matches. An empty
  // path, or one that cannot be stat-ed, never matches.
  return !path.empty() && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// Its folder exists and takes new files, an existing file there is a
// regular file we may replace, and it is none of the run's inputs (also
// through links) nor another output.
int CheckOutputs(const std::vector<std::pair<std::string, std::string>>& outputs, const Args& inputs) {
  // Outputs are checked in order, each also against the ones before it, and the first problem ends
  // the check with status 1.
  for (size_t n = 0; n < outputs.size(); ++n) {
    const auto& [option, path] = outputs[n];
    // An empty path is an output option that was not given.
    if (path.empty()) continue;
    const auto refuse = [&](const std::string& why) {
      return Fail("cannot write " + path + " (" + option + "): " + why);
    };
    const size_t slash = path.find_last_of('/');
    // The folder is everything before the last slash: "out.png" gives ".", "/x.png" gives "/", and
    // "a/b/x.png" gives "a/b".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return refuse("no folder " + folder);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return refuse(std::strerror(errno));
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return refuse("not a regular file");
    if (exists && ::access(path.c_str(), W_OK) != 0) return refuse(std::strerror(errno));
    // Only an existing output can share an inode with an input; at this point st holds the
    // output's own stat.
    for (const std::string& input : inputs)
      if (exists && SameFile(st, input))
        return Fail(option + " " + path + " is the input " + input + "; choose another file");
    for (size_t m = 0; m < n; ++m)
      if (outputs[m].second == path || (exists && SameFile(st, outputs[m].second)))
        return Fail(option + " and " + outputs[m].first + " name the same file " + path);
  }
  return 0;
}

// Paths from file-written notices, in the order they were reported.
std::vector<std::string> WrittenFiles(const std::vector<host::ModuleNotice>& notices) {
  std::vector<std::string> paths;
  for (const host::ModuleNotice& n : notices)
    if (n.code == kValloNoticeFileWritten) paths.push_back(n.detail);
  return paths;
}

// Said after the outputs are written, so a failure stays one line; each
// names the file it was about (the image read, or the action replayed).
void WarnOfNotices(const std::vector<host::ModuleNotice>& notices, const std::string& imageFile,
                   const std::string& actionFile) {
  for (const host::ModuleNotice& n : notices) {
    if (n.code == kValloNoticeFileWritten) continue;  // not a warning: said where the run ends
    std::string file = imageFile, what;
    if (n.code == kValloNoticePartialImage) {
      what = "the file is cut short or damaged; only part of the image could be decoded";
    } else if (n.code == kValloNoticeDamagedScript) {
      // Damaged settings name the action file when there is one, and otherwise the image.
      file = actionFile.empty() ? imageFile : actionFile;
      what = "the module's settings in it are damaged; the run went on without what could not be read";
    } else {
      what = "the module reported notice " + std::to_string(n.code);
    }
    if (!n.detail.empty()) what += " (" + n.detail + ")";
    std::fprintf(stderr, "plughost: warning: %s: %s\n", file.c_str(), what.c_str());
  }
}

}  // namespace plughost
