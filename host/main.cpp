// plughost: a small host editor without a canvas. It loads a plug-in
// module, shows what the module declares, opens its about box, and runs a
// filter module over an image file. Every failure ends with one line on
// standard error and a non-zero exit status (1 failure, 2 bad usage).
// The commands that run a module over files live in cli_filter.cpp and
// cli_format.cpp; their options in the table of cli_options.cpp.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/batch_command.h"
#include "host/cli_commands.h"
#include "host/temp_files.h"
#include "platform/sys/thread_count.h"

namespace plughost {
namespace {

// Printed to standard output for --help and its aliases, and to standard error with exit status 2
// when plughost is run with no arguments at all.
const char kMainHelp[] =
    "plughost - run image plug-in modules without an editor\n"
    "\n"
    "Usage:\n"
    "  plughost info MODULE                  what the module declares\n"
    "  plughost about MODULE                 show the module's about box\n"
    "  plughost filter MODULE IN -o OUT ...  run a filter module over an image file\n"
    "  plughost open MODULE FILE -o OUT ...  open a file through a format module\n"
    "  plughost save MODULE IN -o FILE ...  save an image through a format module\n"
    "  plughost filter|open|save MODULE IN... -O OUTDIR [-j N] ...\n"
    "                                        the same for many files, N at a time\n"
    "  plughost --help | plughost COMMAND --help\n"
    "\n"
    "Every command also takes --max-pixels N: the largest image, in pixels, read from a\n"
    "file or taken from a module (default 100000000); larger ones are refused before\n"
    "anything is allocated or decoded.\n"
    "It also takes -t N (--threads N): the threads each run's modules and the host may\n"
    "use (default: $VALLO_THREADS, else the number of processors),\n"
    "and --lang zh|en|de: the language of the modules' dialogs and messages (default:\n"
    "from the locale, LANGUAGE, LC_ALL, LC_MESSAGES, LANG; VALLO_LANG overrides it).\n"
    "plughost's own messages are in English.\n"
    "\n"
    "Image files (kind chosen by extension when writing):\n"
    "  PNG   grey and RGB, with alpha, 8 and 16 bits\n"
    "  TIFF  grey, RGB, CMYK and Lab (CIELab), 8 and 16 bits, extra channels\n"
    "  JPEG  grey, RGB and CMYK, 8 bits\n"
    "\n"
    "Batches: with -O OUTDIR instead of -o, every input is its own run writing\n"
    "OUTDIR/<name>.<ext>, in -j N worker processes (default: the number of processors).\n"
    "A file that fails is reported on one line with its name and skipped; the exit\n"
    "status is 0 only when every file succeeded. Ctrl-C stops every worker and leaves\n"
    "no partial file. See filter --help for the options.\n"
    "\n"
    "Exit status: 0 success, 1 failure (one line on standard error), 2 bad usage.\n";

// Printed only for `info --help`. The info command itself never calls the module, so this text is
// all the help it has.
const char kInfoHelp[] =
    "Usage: plughost info MODULE\n"
    "\n"
    "Reads the module's property list and scripting terminology without calling it, and\n"
    "prints its kind, name, category, version, entry point, supported image modes, filter\n"
    "cases, scripting (hstm) data and terminology (event, parameters); for file-format\n"
    "modules also the file type, extension and limits.\n";

// The fixed usage lines come first, followed by the option list generated from the kAbout table.
// Any option added to that table therefore appears here without editing this text.
std::string AboutHelp() {
  return "Usage: plughost about MODULE [--ui-script FILE] [--ui-log FILE] [--screenshot DIR]\n"
         "\n"
         "Calls the module's about selector, which shows its about box.\n" +
         OptionsHelp(kAbout, 21);
}

// The help check comes before the argument count, so `info --help` still prints help. LoadOrFail's
// non-zero status is returned unchanged, so its message and exit code reach main as they are.
int CommandInfo(const Args& args) {
  if (WantsHelp(args)) return std::fputs(kInfoHelp, stdout), 0;
  if (args.size() != 1) return Usage("info takes one MODULE", "info ");
  host::Module module;
  if (int rc = LoadOrFail(args[0], module)) return rc;
  std::fputs(host::DescribeModule(module).c_str(), stdout);
  return 0;
}

// The order is: parse options, check the automation files, check the positional arguments, then
// apply the automation. Automation is therefore applied only after every usage check has passed,
// and before the module is loaded and its about selector runs.
int CommandAbout(const Args& args) {
  if (WantsHelp(args)) return std::fputs(AboutHelp().c_str(), stdout), 0;
  ParsedArgs parsed;
  std::string message;
  if (ParseArgs(kAbout, args, parsed, message) != 0) return Usage(message, "about ");
  Automation automation;
  if (int rc = CheckAutomation(parsed, automation)) return rc;
  if (parsed.positional.size() > 1) return Usage("about takes one MODULE", "about ");
  if (parsed.positional.empty()) return Usage("about needs a MODULE", "about ");
  ApplyAutomation(automation);
  host::Module module;
  if (int rc = LoadOrFail(parsed.positional[0], module)) return rc;
  int16_t result = host::RunAbout(module);
  // Only noErr counts as success. Any other result becomes one failure line carrying ResultText's
  // name and explanation of the code.
  if (result != noErr) return Fail("about failed: " + host::ResultText(result));
  return 0;
}

// The two steps of a command that runs a module over files: checking only
// (a batch's look at every file before any work), and checking then running.
template <class Job>
int CheckOnly(int (*check)(const Args&, Job&), const Args& args) {
  // A default-constructed job is filled by the check and then discarded, so nothing is run and
  // nothing is written.
  Job job;
  return check(args, job);
}

template <class Job>
int CheckAndRun(int (*check)(const Args&, Job&), int (*run)(Job&), const Args& args) {
  // The run step is reached only when the check returned 0. A failed check's status (1 or 2) is
  // returned as the command's exit status.
  Job job;
  if (int rc = check(args, job)) return rc;
  return run(job);
}

// Dispatch lets only filter, open and save reach this function and RunOneFile, so any command that
// is not filter or open is save.
int CheckOneFile(const std::string& command, const Args& args) {
  if (command == "filter") return CheckOnly(CheckFilter, args);
  if (command == "open") return CheckOnly(CheckOpen, args);
  return CheckOnly(CheckSave, args);
}

int RunOneFile(const std::string& command, const Args& args) {
  if (command == "filter") return CheckAndRun(CheckFilter, RunFilter, args);
  if (command == "open") return CheckAndRun(CheckOpen, RunOpen, args);
  return CheckAndRun(CheckSave, RunSave, args);
}

// --max-pixels, --lang and -t apply to every command, so they are taken out
// before dispatch. --lang and -t are set in the environment as well: the
// modules read them there, and the workers of a batch inherit them.
int TakeEveryCommandOptions(Args& args) {
  // Each of the three options is removed from anywhere in the argument list, before or after the
  // command. A later command therefore never sees them.
  for (const char* name : {"--max-pixels", "--lang", "--threads"}) {
    const Option& option = *FindOption(kEveryCommand, name);
    for (size_t i = 0; i < args.size(); ++i) {
      // A match is either the long name or the option's short name (such as -t for --threads).
      if (args[i] != option.name && !(option.shortName && args[i] == option.shortName)) continue;
      // TakeValue works on a copy of the index. The value is always taken as the argument after
      // the option, which is why exactly two elements are erased below.
      size_t at = i;
      std::string value, message;
      if (TakeValue(option, args, at, value, message) != 0) return Usage(message, "");
      if (option.name == std::string("--lang")) {
        // Only these three languages are accepted. Any other value is a usage error with exit
        // status 2, before the environment is touched.
        if (value != "zh" && value != "en" && value != "de") return Usage(RuleMessage(option, args[i]), "");
        setenv("VALLO_LANG", value.c_str(), 1);
      } else if (option.name == std::string("--threads")) {
        // The thread count is set in this process and also exported, so that batch worker
        // processes and the modules, which read VALLO_THREADS, all see the same count.
        PlatformSetThreadCount(std::stoi(value));
        setenv("VALLO_THREADS", value.c_str(), 1);
      } else {
        host::SetMaxImagePixels(uint64_t(std::stoull(value)));
      }
      // The option and its value are erased, and the index is stepped back so the element that
      // slid into slot i is examined next. Example: {"filter","--lang","de","m"} becomes
      // {"filter","m"}, and i returns to 1. At i == 0 the unsigned decrement wraps and the loop's
      // ++i brings it back to 0.
      args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
      --i;
    }
  }
  return 0;
}

int Dispatch(const Args& args) {
  // An empty command line is treated as bad usage: the help goes to standard error and the status
  // is 2, not 0.
  if (args.empty()) {
    std::fputs(kMainHelp, stderr);
    return 2;
  }
  const std::string command = args[0];
  const Args rest(args.begin() + 1, args.end());
  // An explicit request for help goes to standard output with status 0, unlike the empty command
  // line above.
  if (command == "--help" || command == "-h" || command == "help") return std::fputs(kMainHelp, stdout), 0;
  if (command == "info") return CommandInfo(rest);
  if (command == "about") return CommandAbout(rest);
  const bool runs = command == "filter" || command == "open" || command == "save";
  if (!runs) return Usage("unknown command '" + command + "'", "");
  // Help is checked before batch detection, so `filter --help` prints help even when batch
  // arguments such as -O are also present.
  if (WantsHelp(rest)) {
    const std::string help = command == "filter" ? FilterHelp() : command == "open" ? OpenHelp() : SaveHelp();
    return std::fputs(help.c_str(), stdout), 0;
  }
  // The batch receives both steps so that it can first check every file and only afterwards run
  // them. A single file goes straight through check-then-run.
  if (host::IsBatchCommand(command, rest))
    return host::RunBatchCommand(command, rest, {CheckOneFile, RunOneFile});
  return RunOneFile(command, rest);
}

}  // namespace
}  // namespace plughost

int main(int argc, char** argv) {
  // The temporary-file cleanup is installed before any option is read or any command runs, so
  // every temporary file a command creates is covered by it.
  host::InstallTempCleanup();
  try {
    plughost::Args args(argv + 1, argv + argc);
    if (int rc = plughost::TakeEveryCommandOptions(args)) return rc;
    return plughost::Dispatch(args);
  } catch (const std::bad_alloc&) {
    std::fputs("plughost: not enough memory\n", stderr);
    return 1;
  } catch (const std::exception& e) {
    // Any other exception escaping a command still ends in the one-line failure form with status
    // 1, not an abort.
    return plughost::Fail(std::string("internal error: ") + e.what());
  } catch (...) {
    return plughost::Fail("internal error");
  }
}
