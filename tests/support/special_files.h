// Things that stand where a file is expected but are not one: a folder, a
// FIFO nobody writes to, a listening-less socket, a device, and a symbolic
// link to a regular file (which must be accepted). Readers are tried on
// them in a child process with a time limit, so a reader that blocks fails
// its test instead of stopping the suite.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace specialfiles {

struct Special {
  std::string what;  // the word a refusal uses for it
  std::string path;
};

// A socket's path must fit sockaddr_un (108 bytes), which a build folder
// deep in a checkout can exceed; such sockets go to a short folder of the
// process's own under the temporary folder, removed when the process ends.
inline std::string SocketPath(const std::string& dir, const std::string& name) {
  const std::string inside = dir + "/" + name;
  if (inside.size() < sizeof(sockaddr_un{}.sun_path)) return inside;
  static const std::string shortDir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vallo-sock-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::string();
    static std::string removeAtExit;
    removeAtExit = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removeAtExit, ignored);
    });
    return pattern;
  }();
  static int serial = 0;
  return shortDir + "/" + std::to_string(++serial) + name;
}

// Makes a folder, a FIFO and a socket in dir (names with the prefix) and
// lists them with /dev/zero. False when the system refused to make one.
inline bool Make(const std::string& dir, const std::string& prefix, std::vector<Special>* out) {
  const std::string folder = dir + "/" + prefix + "folder";
  const std::string fifo = dir + "/" + prefix + "fifo";
  const std::string sock = SocketPath(dir, prefix + "sock");
  std::error_code ec;
  std::filesystem::create_directory(folder, ec);
  if (ec || ::mkfifo(fifo.c_str(), 0600) != 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (sock.size() >= sizeof address.sun_path) return false;
  std::filesystem::remove(sock, ec);
  std::memcpy(address.sun_path, sock.c_str(), sock.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);  // the socket file stays
  if (!bound) return false;
  *out = {{"folder", folder}, {"FIFO", fifo}, {"socket", sock}, {"device", "/dev/zero"}};
  return true;
}

// Runs fn in a child process and returns its exit code, or -1 when it had
// not ended after `seconds` (it is killed) or did not exit normally.
inline int ExitCodeWithin(int seconds, const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid < 0) return -2;
  if (pid == 0) ::_exit(fn() & 0xFF);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -2;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace specialfiles
