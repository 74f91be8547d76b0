// In-memory automation log and script for the module's windows.
#include "gimp/module_talk.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bridge {
namespace {

// These environment variables name the automation log and script by path. Lines of the log that
// start with kMessagePrefix record a message box.
constexpr const char* kLogVariable = "VALLO_AUTOMATION_LOG";
constexpr const char* kScriptVariable = "VALLO_AUTOMATION";
constexpr const char* kMessagePrefix = "message box [";

// A /proc/self/fd path lets code in this process open a memfd by name, without any file on disk.
std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string JsonEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (uint8_t(c) < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", unsigned(uint8_t(c)));
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

MessageCapture::MessageCapture() {
  // When the user already set a log, fd_ stays -1, so messages() returns nothing and the
  // destructor leaves the variable alone.
  if (const char* set = std::getenv(kLogVariable); set && *set) return;
  fd_ = ::memfd_create("vallo-gimp-log", MFD_CLOEXEC);
  if (fd_ >= 0) ::setenv(kLogVariable, FdPath(fd_).c_str(), 1);
}

MessageCapture::~MessageCapture() {
  if (fd_ < 0) return;
  ::unsetenv(kLogVariable);
  ::close(fd_);
}

std::string MessageCapture::messages() const {
  if (fd_ < 0) return {};
  std::string log, out;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
    // Reading stops at the end of the log or once more than 1 MiB has been collected.
    if (n <= 0 || log.size() > (size_t(1) << 20)) break;
    log.append(buffer, size_t(n));
    at += n;
  }
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.rfind(kMessagePrefix, 0) == 0) {
      // "message box [caption] text": the text is what the module said.
      const size_t close = line.find("] ");
      // The line "message box [Error] Bad file" yields "Bad file". A line without "] " is kept
      // whole.
      out += (out.empty() ? "" : "\n") + (close == std::string::npos ? line : line.substr(close + 2));
    }
    start = end + 1;
  }
  return out;
}

int AnswerKeyPrompt(const std::string& key, std::string& error) {
  // With a key, the script sets the text and then clicks; without one, it only clicks. The key is
  // JSON-escaped so that quotes in it cannot break the script.
  const std::string text = key.empty() ? "{\"dialogs\": {\"110\": [{\"click\": 2}]}}\n"
                                        : "{\"dialogs\": {\"110\": [{\"set\": 1041, \"text\": \"" + JsonEscaped(key) +
                                              "\"}, {\"click\": 1}]}}\n";
  const int fd = ::memfd_create("vallo-gimp-key", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
    error = std::string("cannot pass the key to the module: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // Left open for the life of the call's process: the module reads it when it prompts.
  ::setenv(kScriptVariable, FdPath(fd).c_str(), 1);
  // On success the descriptor stays open, and the variable names it for the rest of the process.
  return 0;
}

}  // namespace bridge
