// Opening a document or web address with the desktop's opener. An
// unattended run must not start a browser nobody looks at: with an
// automation script the address goes to the automation log instead.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "platform/sys/sys.h"

extern char** environ;

int SysOpenDocument(const char* address) {
  if (!address || !*address) return kErrParam;
  const char* script = std::getenv("VALLO_AUTOMATION");
  if (script && *script) {
    SysAutomationLog((std::string("open document ") + address).c_str());
    return 0;
  }
  // Straight to the opener with the address as one argument: no shell ever
  // sees it, so nothing in it can become a command.
  char opener[] = "xdg-open";
  char* argv[] = {opener, const_cast<char*>(address), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return kErrSystem;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return kErrSystem;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : kErrSystem;
}
