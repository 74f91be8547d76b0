/*
 * Turns a batch command line into per-file runs and hands them to RunBatch. ParsePlan splits the
 * arguments into the module, the inputs, batch-only settings and the options repeated on every
 * run. RunBatchCommand then checks the output folder and loads the module once to check its kind
 * and save extension. It derives each output name and runs the command's check step on every file,
 * with standard error captured by CheckFile. A usage error from any check stops the whole batch,
 * while other check failures mark only that file refused; after the run RemoveStaleTemps is called
 * on the output folder and the summary becomes the exit status.
 */
#include "host/batch_command.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "host/batch.h"
#include "host/cli_options.h"
#include "host/host.h"
#include "host/temp_files.h"

namespace host {
namespace {

// A command's bit in the option table.
unsigned CommandBit(const std::string& command) {
  // Any name other than filter or open maps to save; IsBatchCommand calls it only after accepting
  // those three names.
  return command == "filter" ? plughost::kFilter : command == "open" ? plughost::kOpen : plughost::kSave;
}

struct Plan {
  std::string module, outDir, extension;
  std::vector<std::string> inputs, common;
  int workers = 0;
  bool progress = true;
};

int Usage(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "plughost: %s (see plughost %s --help)\n", message.c_str(), command.c_str());
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "plughost: %s\n", message.c_str());
  return 1;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// File name without its last extension, and that extension ("" when none).
void SplitName(const std::string& path, std::string& stem, std::string& extension) {
  const std::string name = BaseName(path);
  const size_t dot = name.find_last_of('.');
  // A dot at position 0 is not an extension: ".profile" stays whole with no extension, while
  // "a.tar.gz" gives "a.tar" and "gz".
  stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}

int ParsePlan(const std::string& command, const std::vector<std::string>& args, Plan& plan) {
  using plughost::BatchUse;
  std::vector<std::string> positional;
  bool haveOutDir = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--as" && command == "save")
      return Usage(command, "--as is for filter and open; save writes the module's file type");
    const plughost::Option* option = plughost::FindOption(CommandBit(command), a);
    std::string value, message;
    // Options the table marks as naming one run are refused, since their single value would be
    // reused for every file.
    if (option && option->batch == BatchUse::kOneRun) {
      return Usage(command, a + " names one run and cannot be used with -O");
    } else if (option && option->argument) {
      if (plughost::TakeValue(*option, args, i, value, message) != 0) return Usage(command, message);
      // A shared option and its value go unchanged onto every file's command line.
      if (option->batch == BatchUse::kShared) {
        plan.common.push_back(a);
        plan.common.push_back(value);
      } else if (option->name == std::string("--output-dir")) {
        plan.outDir = value;
        haveOutDir = true;
      } else if (option->name == std::string("--jobs")) {
        // 0 is replaced below by the processor count, and RunBatch raises negative counts to 1.
        plan.workers = std::stoi(value);
      } else if (option->name == std::string("--as")) {
        // Accepted in any case and stored lowercased, so --as PNG writes .png files.
        const std::string ext = Lower(value);
        if (ext != "png" && ext != "tif" && ext != "tiff" && ext != "jpg" && ext != "jpeg")
          return Usage(command, plughost::RuleMessage(*option, a));
        plan.extension = ext;
      }
    } else if (!a.empty() && a[0] == '-') {
      if (a == "--no-progress") plan.progress = false;
      // Switches and unknown options pass through to every run, whose own check reports the
      // unknown ones. --no-progress is both acted on here and passed on.
      plan.common.push_back(a);  // a switch, or unknown: the command itself says
    } else {
      positional.push_back(a);
    }
  }
  if (!haveOutDir || plan.outDir.empty()) return Usage(command, "a batch needs -O OUTDIR");
  // Without an action each worker would open the filter's dialog at once, for nobody to answer in turn.
  if (command == "filter" && std::find(plan.common.begin(), plan.common.end(), "--replay") == plan.common.end() &&
      std::find(plan.common.begin(), plan.common.end(), "--ui-script") == plan.common.end())
    return Usage(command, "a filter batch needs --replay ACTION (or --ui-script to answer its dialogs)");
  // The first positional argument is the module and the rest are inputs: "m a.png b.png" is one
  // module and two files.
  if (positional.size() < 2) return Usage(command, command + " -O needs MODULE and at least one input");
  plan.module = positional[0];
  plan.inputs.assign(positional.begin() + 1, positional.end());
  if (plan.workers == 0) plan.workers = AvailableProcessors();
  return 0;
}

// Checks one file's command line with standard error kept in memory.
int CheckFile(const std::string& command, const std::vector<std::string>& args, const CommandSteps& steps,
              std::string& messages) {
  // Standard error is swapped to a memory file for the check and back afterwards; flushing before
  // and after keeps buffered text on the right side of each swap. If the memory file or dup fails,
  // text goes to the real standard error instead, and messages stays empty.
  const int memory = ::memfd_create("plughost-check", MFD_CLOEXEC);
  const int saved = memory >= 0 ? ::dup(2) : -1;
  std::fflush(stderr);
  if (saved >= 0) ::dup2(memory, 2);
  const int rc = steps.check(command, args);
  std::fflush(stderr);
  if (saved >= 0) {
    ::dup2(saved, 2);
    ::close(saved);
  }
  messages.clear();
  if (memory >= 0) {
    char buffer[4096];
    off_t at = 0;
    // Reads from offset 0, since the check's writes through standard error moved the shared offset
    // to the end.
    for (ssize_t got; (got = ::pread(memory, buffer, sizeof buffer, at)) > 0; at += got) messages.append(buffer, size_t(got));
    ::close(memory);
  }
  return rc;
}

}  // namespace

bool IsBatchCommand(const std::string& command, const std::vector<std::string>& args) {
  if (command != "filter" && command != "open" && command != "save") return false;
  for (size_t i = 0; i < args.size(); ++i) {
    const plughost::Option* option = plughost::FindOption(CommandBit(command), args[i]);
    if (option && option->name == std::string("--output-dir")) return true;
    // Skipping each option's value keeps a value spelled like -O from counting as the
    // output-folder option.
    if (option && option->argument) ++i;  // a value, even one that looks like -O
  }
  return false;
}

int RunBatchCommand(const std::string& command, const std::vector<std::string>& args, CommandSteps steps) {
  Plan plan;
  if (int rc = ParsePlan(command, args, plan)) return rc;
  struct stat st {};
  // The output folder is checked once, before the module is loaded or any file is checked.
  if (::stat(plan.outDir.c_str(), &st) != 0) return Fail("cannot write to " + plan.outDir + ": no such folder");
  if (!S_ISDIR(st.st_mode)) return Fail("cannot write to " + plan.outDir + ": it is a file, not a folder");
  if (::access(plan.outDir.c_str(), W_OK | X_OK) != 0)
    return Fail("cannot write to " + plan.outDir + ": " + std::strerror(errno));

  // The module once, before any work: a wrong or damaged module is one message, not one per file.
  Module module;
  std::string error;
  if (LoadModule(ResolveModulePath(plan.module), {}, module, error) != 0) return Fail(error);
  const bool filter = command == "filter";
  if (filter ? !module.pipl.isFilter() : !module.pipl.isFormat())
    return Fail(plan.module + " is not a " + (filter ? "filter" : "file-format") + " module (kind " +
                FourCCText(module.pipl.kind) + ")");
  std::string saveExtension;
  if (command == "save") {
    if (module.pipl.extensions.empty()) return Fail(plan.module + " declares no file extension to save with");
    saveExtension = Lower(module.pipl.extensions[0]);
  }
  module.unload();

  std::vector<BatchFile> files;
  std::map<std::string, std::string> taken;  // output -> input
  for (const std::string& input : plan.inputs) {
    std::string stem, extension;
    SplitName(input, stem, extension);
    // save uses the module's extension, then --as, then tif for open, then the input's own
    // extension for filter. So filter on photo.JPG with -O out writes out/photo.JPG, and open with
    // --as png writes out/photo.png.
    const std::string ext = command == "save" ? saveExtension
                            : !plan.extension.empty() ? plan.extension
                            : command == "open"       ? "tif"
                                                      : extension;
    const std::string output = plan.outDir + "/" + stem + (ext.empty() ? "" : "." + ext);
    // Outputs are compared as strings: a/x.png and b/x.png both mapping to out/x.png is a usage
    // error before any work starts.
    auto [at, fresh] = taken.emplace(output, input);
    if (!fresh) return Usage(command, input + " and " + at->second + " would both be written to " + output);
    files.push_back({input, output, false, ""});
  }
  auto fileArgs = [&](size_t i) {
    std::vector<std::string> a = {plan.module, files[i].input, "-o", files[i].output};
    a.insert(a.end(), plan.common.begin(), plan.common.end());
    return a;
  };
  // Every file's command line is checked the way a single run checks it.
  // Bad usage is the same for every file and stops the batch; anything else
  // belongs to that file.
  for (size_t i = 0; i < files.size(); ++i) {
    std::string messages;
    const int rc = CheckFile(command, fileArgs(i), steps, messages);
    // Status 2 means bad usage, which every file would share, so this file's captured messages are
    // shown and the batch stops with 2. Any other non-zero status refuses only this file, keeping
    // its last message line as the reason.
    if (rc == 2) {
      std::fputs(messages.c_str(), stderr);
      return 2;
    }
    if (rc != 0) {
      files[i].refused = true;
      files[i].failure = LastMessageLine(messages);
    }
  }

  const BatchSummary summary =
      RunBatch(files, plan.workers, plan.progress, [&](size_t i) { return steps.run(command, fileArgs(i)); });
  // A worker that crashed or was killed outright could not remove its temporary.
  RemoveStaleTemps(plan.outDir);
  const int total = int(files.size());
  // A stop takes precedence over failures: the exit status is 130 even if some files failed.
  if (summary.stopped) {
    std::fprintf(stderr, "plughost: stopped; %d of %d files written, nothing partial left\n", summary.succeeded, total);
    return 130;
  }
  if (summary.failed) {
    std::fprintf(stderr, "plughost: %d of %d files failed\n", summary.failed, total);
    return 1;
  }
  return 0;
}

}  // namespace host
