// What plughost's commands share: the one-line failure and usage messages,
// the automation options, the check that every output can be written, and
// the warnings a module's notices become.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/cli_options.h"
#include "host/host.h"

namespace plughost {

using Args = std::vector<std::string>;

// One line on standard error; exit status 1.
int Fail(const std::string& message);
// One line naming the command's help; exit status 2. `command` is "filter " or "".
int Usage(const std::string& message, const char* command);

bool WantsHelp(const Args& args);
std::vector<std::string> SplitCommas(const std::string& text);
std::string BaseName(const std::string& path);
int LoadOrFail(const std::string& path, host::Module& module);
// An action file that would replay as something else (newer than ours, or
// holding no setting the module knows) ends the run, unless --lenient made
// it a warning. 0, or 1 after the message.
int CheckReplay(const std::string& path, const host::ActionFile& action, const host::Module& module, bool lenient);

// The automation options of about, filter, open and save.
struct Automation {
  std::string script, log, screenshotDir;
};
// Takes them from the parsed options; the script is read and checked whole
// (its readers take each member on trust). 0, or 1 after the message.
int CheckAutomation(const ParsedArgs& parsed, Automation& automation);
// The automation log the run will write: --ui-log, else one named by the environment.
std::string AutomationLogPath(const Automation& automation);
// Hands them to the module through its environment and makes the screenshot folder.
void ApplyAutomation(const Automation& automation);

// Where every output of a run can be written, checked before any work.
// Outputs are (option, path) pairs; empty paths are skipped. 0, or 1 after the message.
int CheckOutputs(const std::vector<std::pair<std::string, std::string>>& outputs, const Args& inputs);

// The files a filter run wrote instead of changing the image, in order.
std::vector<std::string> WrittenFiles(const std::vector<host::ModuleNotice>& notices);

// What the module noticed in a run that went through, one warning line each.
void WarnOfNotices(const std::vector<host::ModuleNotice>& notices, const std::string& imageFile,
                   const std::string& actionFile);

}  // namespace plughost
