// Module lookup by name over the module search path.
#include "host/module_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#ifndef VALLO_INSTALLED_MODULE_DIR
// The empty default means no configured folder is appended (see the check in ModuleSearchPath).
#define VALLO_INSTALLED_MODULE_DIR ""
#endif

namespace host {
namespace {

std::vector<std::string>& ProgramRelativeFolders() {
  // A function-local static that only grows. Folders keep the order in which they were added and
  // are searched in that order.
  static std::vector<std::string> folders;
  return folders;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ProgramFolder() {
  char buffer[4096];
  // readlink does not terminate its output, so the length n builds the string. A failure returns
  // empty, which makes the search path skip every folder tied to the program's location.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, size_t(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

void AddProgramRelativeModuleFolder(const std::string& relative) {
  ProgramRelativeFolders().push_back(relative);
}

std::vector<std::string> ModuleSearchPath() {
  std::vector<std::string> folders;
  if (const char* env = std::getenv(kModulePathVariable)) {
    std::string list = env;
    size_t start = 0;
    // Empty entries are skipped, so "a::b:" yields {a, b}. After the final entry, start passes the
    // end and the loop stops.
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) folders.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  const std::string program = ProgramFolder();
  if (!program.empty()) {
    folders.push_back(program);
    folders.push_back(program + "/../plugins");
    folders.push_back(program + "/../lib/vallo/plugins");
    for (const std::string& relative : ProgramRelativeFolders()) folders.push_back(program + "/" + relative);
  }
  if (*VALLO_INSTALLED_MODULE_DIR) folders.push_back(VALLO_INSTALLED_MODULE_DIR);
  return folders;
}

std::string ResolveModulePath(const std::string& nameOrPath) {
  // An empty argument, any path containing '/', or a file in the current directory is returned as
  // given, without consulting the search path.
  if (nameOrPath.empty() || nameOrPath.find('/') != std::string::npos || IsFile(nameOrPath)) return nameOrPath;
  // The suffix is added only when missing: "tintbay" is looked up as "tintbay.so".
  const bool hasSuffix = nameOrPath.size() > 3 && nameOrPath.compare(nameOrPath.size() - 3, 3, ".so") == 0;
  const std::string file = hasSuffix ? nameOrPath : nameOrPath + ".so";
  for (const std::string& folder : ModuleSearchPath()) {
    const std::string candidate = folder + "/" + file;
    if (IsFile(candidate)) return candidate;
  }
  return nameOrPath;
}

}  // namespace host
