// The unattended-run channel: a script file named by $VALLO_AUTOMATION and
// a log named by $VALLO_AUTOMATION_LOG. The host sets both before it loads a
// module, so the module's own platform layer finds them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/sys/sys.h"

std::string SysAutomationScript() {
  const char* path = std::getenv("VALLO_AUTOMATION");
  if (!path || !*path) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void SysAutomationLog(const char* line) {
  const char* path = std::getenv("VALLO_AUTOMATION_LOG");
  if (!path || !*path || !line) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
  }
}
