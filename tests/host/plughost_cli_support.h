// Running plughost as a user does, from tests: the exit status, standard
// error, and the files a run leaves in the scratch folder.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/host/test_support.h"

namespace hosttest {

class PlughostRun : public ScratchDir {
 protected:
  struct Result {
    int status = -1;
    std::string err;
  };
  // `prefix` runs in the same shell first (a resource limit, an environment).
  // A run that hangs is ended after `seconds` (status 124; killed outright
  // 5 s later if it ignores the request to end).
  Result Run(const std::string& arguments, const std::string& prefix = "", int seconds = 60) {
    const std::string command = prefix + (prefix.empty() ? "" : "; ") + "exec timeout -k 5 " +
                                std::to_string(seconds) + " '" + PLUGHOST_PATH + "' " + arguments +
                                " >/dev/null 2>'" + errPath() + "' </dev/null";
    Result r;
    const int raw = std::system(("sh -c \"" + command + "\"").c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errPath(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    r.err = s.str();
    std::filesystem::remove(errPath());
    return r;
  }
  static int Lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }
  static std::string Slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Files in the scratch folder, hidden ones included, sorted.
  std::string Listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += n + " ";
    return out;
  }
  std::string Photo(const std::string& name, int width, int height) {
    std::string error;
    EXPECT_EQ(host::WriteImageFile(path(name), hosttest::Photo("coffee.png", width, height), error), 0) << error;
    return path(name);
  }
  static std::string Q(const std::string& s) { return "'" + s + "'"; }

 private:
  std::string errPath() const { return (dir.parent_path() / (dir.filename().string() + ".stderr")).string(); }
};

}  // namespace hosttest
