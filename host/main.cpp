// plughost: a small host editor without a canvas. It loads a plug-in
// module, shows what the module declares, opens its about box, and runs a
// filter module over an image file. Every failure ends with one line on
// standard error and a non-zero exit status (1 failure, 2 bad usage).
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "format/codec/sxf.h"
#include "host/batch_command.h"
#include "host/format_host.h"
#include "host/host.h"
#include "host/image_write_options.h"
#include "host/json_input.h"
#include "host/temp_files.h"

namespace {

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
    "--lenient replays an action file that is newer than this plughost, or holds no\n"
    "setting the module knows, with a warning instead of refusing it.\n"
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

const char kInfoHelp[] =
    "Usage: plughost info MODULE\n"
    "\n"
    "Reads the module's property list and scripting terminology without calling it, and\n"
    "prints its kind, name, category, version, entry point, supported image modes, filter\n"
    "cases, scripting (hstm) data and terminology (event, parameters); for file-format\n"
    "modules also the file type, extension and limits.\n";

const char kAboutHelp[] =
    "Usage: plughost about MODULE [--ui-script FILE] [--ui-log FILE] [--screenshot DIR]\n"
    "\n"
    "Calls the module's about selector, which shows its about box.\n"
    "  --ui-script FILE   automation script for the module's dialogs (sets VALLO_AUTOMATION)\n"
    "  --ui-log FILE      log of automated events (sets VALLO_AUTOMATION_LOG)\n"
    "  --screenshot DIR   save every dialog as DIR/dialog_<id>.png\n";

const char kFilterHelp[] =
    "Usage: plughost filter MODULE IN -o OUT [options]\n"
    "\n"
    "Runs a filter module over the image IN the way a host editor does (parameters,\n"
    "prepare, start, continue while data is requested, finish) and writes OUT, whose\n"
    "kind follows its extension. OUT is written only when the filter succeeds, and never\n"
    "partially. 16-bit images reach the filter in the range 0..32768.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE     the result image (required)\n"
    "  --select T,L,B,R      filter only this rectangle: top, left, bottom, right in pixels\n"
    "                        (bottom and right exclusive); default the whole image\n"
    "  --max-space BYTES     memory offered to the filter (default 536870912)\n"
    "  --monitor srgb|none   monitor description given to the filter (default srgb)\n"
    "  --title TEXT          document title the filter sees (default: IN's file name)\n"
    "  --extra-names A,B     names of the extra channels after the colour channels\n"
    "  --record FILE         save the scripting descriptor the filter leaves at finish\n"
    "                        as an action file (JSON)\n"
    "  --replay FILE         hand an action file's descriptor back to the filter, asking it\n"
    "                        not to show its dialog\n"
    "  --dialog              with --replay: ask the filter to show its dialog\n"
    "  --silent              with --replay: ask for a silent run (no dialog, no messages)\n"
    "  --ui-script FILE      automation script for the module's dialogs (sets VALLO_AUTOMATION);\n"
    "                        its \"colorPicks\": [[r, g, b], ...] answer the host's colour picker,\n"
    "                        which is refused otherwise\n"
    "  --ui-log FILE         log of automated events (sets VALLO_AUTOMATION_LOG)\n"
    "  --jpeg-quality N      quality of a JPEG result, 1..100 (default 92)\n"
    "  --compression C       compression of a TIFF result: none, lzw, deflate or zstd\n"
    "                        (default: the TIFF input's own, else deflate)\n"
    "  --png-level N         zlib level of a PNG result, 0 (fastest) .. 9 (smallest)\n"
    "  --no-progress         no progress bar (it is drawn only when standard error is a terminal)\n"
    "\n"
    "Ctrl-C asks the filter to stop (the input is left as it was); a second Ctrl-C ends\n"
    "the program.\n"
    "\n"
    "Batch: plughost filter MODULE IN... -O OUTDIR --replay ACTION [options]\n"
    "  -O, --output-dir DIR  write each result to DIR/<name>.<ext> instead of -o (the folder must exist)\n"
    "  -j, --jobs N          worker processes, 1..256 (default: the number of processors)\n"
    "  --as png|tif|jpg      kind of every result (default: the input's extension)\n"
    "Every file is an independent run; one that fails is reported on one line with its name\n"
    "and skipped. Exit status 0 only when every file succeeded. -o, --record, --ui-log,\n"
    "--screenshot, --title and --dialog name one run and are refused with -O. Ctrl-C stops\n"
    "every worker; no partial file is left. open and save take -O, -j (and open --as) too.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "plughost: %s\n", message.c_str());
  return 1;
}

int Usage(const std::string& message, const char* command) {
  std::fprintf(stderr, "plughost: %s (see plughost %s--help)\n", message.c_str(), command);
  return 2;
}

bool WantsHelp(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

bool ParseInt64(const std::string& text, long long min, long long max, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || !end || *end != 0 || v < min || v > max) return false;
  out = v;
  return true;
}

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

bool SetEnv(const char* name, const std::string& value) { return ::setenv(name, value.c_str(), 1) == 0; }

// What the module noticed in a run that went through: one warning line each,
// naming the file it was about (the image read, or the action replayed).
// Said after the outputs are written, so a failure stays one line.
void WarnOfNotices(const std::vector<host::ModuleNotice>& notices, const std::string& imageFile,
                   const std::string& actionFile) {
  for (const host::ModuleNotice& n : notices) {
    std::string file = imageFile, what;
    if (n.code == kValloNoticePartialImage) {
      what = "the file is cut short or damaged; only part of the image could be decoded";
    } else if (n.code == kValloNoticeDamagedScript) {
      file = actionFile.empty() ? imageFile : actionFile;
      what = "the module's settings in it are damaged; the run went on without what could not be read";
    } else {
      what = "the module reported notice " + std::to_string(n.code);
    }
    if (!n.detail.empty()) what += " (" + n.detail + ")";
    std::fprintf(stderr, "plughost: warning: %s: %s\n", file.c_str(), what.c_str());
  }
}

int LoadOrFail(const std::string& path, host::Module& module) {
  std::string error;
  if (host::LoadModule(path, {}, module, error) != 0) return Fail(error);
  return 0;
}

int CommandInfo(const std::vector<std::string>& args) {
  if (WantsHelp(args)) return std::fputs(kInfoHelp, stdout), 0;
  if (args.size() != 1) return Usage("info takes one MODULE", "info ");
  host::Module module;
  if (int rc = LoadOrFail(args[0], module)) return rc;
  std::fputs(host::DescribeModule(module).c_str(), stdout);
  return 0;
}

// Shared by about and filter: options that set the automation environment.
bool TakeAutomationOption(const std::vector<std::string>& args, size_t& i, int& rc, const char* command) {
  const std::string& a = args[i];
  if (a != "--ui-script" && a != "--ui-log" && a != "--screenshot") return false;
  if (i + 1 >= args.size()) {
    rc = Usage(a + (a == "--screenshot" ? " needs a DIR" : " needs a FILE"), command);
    return true;
  }
  if (a == "--screenshot") {
    std::error_code ec;
    std::filesystem::create_directories(args[i + 1], ec);
    SetEnv("VALLO_SCREENSHOT_DIR", args[++i]);
    return true;
  }
  if (a == "--ui-script") {
    // Checked whole before any module sees it: its readers take each member on trust.
    nlohmann::json script;
    std::string error;
    if (host::ReadJsonFile(args[i + 1], "an automation script", script, error) != 0) {
      rc = Fail(error);
      return true;
    }
    if (host::CheckAutomationScript(script, error) != 0) {
      rc = Fail(args[i + 1] + ": " + error);
      return true;
    }
  }
  SetEnv(a == "--ui-script" ? "VALLO_AUTOMATION" : "VALLO_AUTOMATION_LOG", args[++i]);
  return true;
}

bool SameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  return !path.empty() && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where every output of a run can be written, checked before any work:
// its folder exists and takes new files, an existing file there is a
// regular file we may replace, and it is none of the run's inputs (also
// through links) nor another output. Outputs are (option, path) pairs.
int CheckOutputs(const std::vector<std::pair<std::string, std::string>>& outputs,
                 const std::vector<std::string>& inputs) {
  for (size_t n = 0; n < outputs.size(); ++n) {
    const auto& [option, path] = outputs[n];
    if (path.empty()) continue;
    const auto refuse = [&](const std::string& why) { return Fail("cannot write " + path + " (" + option + "): " + why); };
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return refuse("no folder " + folder);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return refuse(std::strerror(errno));
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return refuse("not a regular file");
    if (exists && ::access(path.c_str(), W_OK) != 0) return refuse(std::strerror(errno));
    for (const std::string& input : inputs)
      if (exists && SameFile(st, input))
        return Fail(option + " " + path + " is the input " + input + "; choose another file");
    for (size_t m = 0; m < n; ++m)
      if (outputs[m].second == path || (exists && SameFile(st, outputs[m].second)))
        return Fail(option + " and " + outputs[m].first + " name the same file " + path);
  }
  return 0;
}

std::string UiLogPath() {
  const char* log = std::getenv("VALLO_AUTOMATION_LOG");
  return log ? log : "";
}

int CommandAbout(const std::vector<std::string>& args) {
  if (WantsHelp(args)) return std::fputs(kAboutHelp, stdout), 0;
  std::string modulePath;
  for (size_t i = 0; i < args.size(); ++i) {
    int rc = 0;
    if (TakeAutomationOption(args, i, rc, "about ")) {
      if (rc) return rc;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage("unknown option " + args[i], "about ");
    } else if (modulePath.empty()) {
      modulePath = args[i];
    } else {
      return Usage("about takes one MODULE", "about ");
    }
  }
  if (modulePath.empty()) return Usage("about needs a MODULE", "about ");
  host::Module module;
  if (int rc = LoadOrFail(modulePath, module)) return rc;
  int16_t result = host::RunAbout(module);
  if (result != noErr) return Fail("about failed: " + host::ResultText(result));
  return 0;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An action file that would replay as something else (newer, or with no
// setting the module knows) ends the run, unless --lenient made it a warning.
int CheckReplay(const std::string& path, const host::ActionFile& action, const host::Module& module) {
  std::string message;
  const int verdict = host::CheckReplayAction(path, action, module, host::LenientActions(), message);
  if (verdict < 0) return Fail(message);
  if (verdict > 0) std::fprintf(stderr, "plughost: warning: %s\n", message.c_str());
  return 0;
}

int CommandFilter(const std::vector<std::string>& args) {
  if (WantsHelp(args)) return std::fputs(kFilterHelp, stdout), 0;
  const char* cmd = "filter ";
  std::vector<std::string> positional;
  std::string output, recordPath, replayPath, title;
  std::vector<std::string> extraNames;
  bool dialog = false, silent = false, progress = true, haveTitle = false;
  long long jpegQuality = 92, pngLevel = -1;
  std::string compression;
  host::FilterOptions options;
  options.catchInterrupt = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    int rc = 0;
    if (TakeAutomationOption(args, i, rc, cmd)) {
      if (rc) return rc;
    } else if (a == "-o" || a == "--output") {
      if (!value(output)) return Usage(a + " needs a FILE", cmd);
    } else if (a == "--select") {
      if (!value(v)) return Usage("--select needs T,L,B,R", cmd);
      auto parts = SplitCommas(v);
      long long n[4];
      if (parts.size() != 4) return Usage("--select needs four numbers T,L,B,R", cmd);
      for (int k = 0; k < 4; ++k)
        if (!ParseInt64(parts[k], 0, 32767, n[k])) return Usage("--select: bad number '" + parts[k] + "'", cmd);
      options.selection = Rect{int16_t(n[0]), int16_t(n[1]), int16_t(n[2]), int16_t(n[3])};
    } else if (a == "--max-space") {
      long long n;
      if (!value(v) || !ParseInt64(v, 1, INT32_MAX, n))
        return Usage("--max-space needs a number of bytes from 1 to 2147483647", cmd);
      options.maxSpace = int32_t(n);
    } else if (a == "--monitor") {
      if (!value(v) || (v != "srgb" && v != "none")) return Usage("--monitor takes srgb or none", cmd);
      options.monitorSrgb = v == "srgb";
    } else if (a == "--title") {
      if (!value(title)) return Usage("--title needs TEXT", cmd);
      haveTitle = true;
    } else if (a == "--extra-names") {
      if (!value(v)) return Usage("--extra-names needs names", cmd);
      extraNames = SplitCommas(v);
    } else if (a == "--record") {
      if (!value(recordPath)) return Usage("--record needs a FILE", cmd);
    } else if (a == "--replay") {
      if (!value(replayPath)) return Usage("--replay needs a FILE", cmd);
    } else if (a == "--dialog") {
      dialog = true;
    } else if (a == "--silent") {
      silent = true;
    } else if (a == "--jpeg-quality") {
      if (!value(v) || !ParseInt64(v, 1, 100, jpegQuality)) return Usage("--jpeg-quality takes 1..100", cmd);
    } else if (a == "--compression") {
      if (!value(compression)) return Usage("--compression needs none, lzw, deflate or zstd", cmd);
    } else if (a == "--png-level") {
      if (!value(v) || !ParseInt64(v, 0, 9, pngLevel)) return Usage("--png-level takes 0..9", cmd);
    } else if (a == "--no-progress") {
      progress = false;
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a, cmd);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return Usage("filter needs MODULE and IN", cmd);
  if (output.empty()) return Usage("filter needs -o OUT", cmd);
  if ((dialog || silent) && replayPath.empty()) return Usage("--dialog and --silent go with --replay", cmd);
  if (dialog && silent) return Usage("--dialog and --silent exclude each other", cmd);

  std::string error;
  host::ImageWriteOptions writeOptions;
  writeOptions.jpegQuality = int(jpegQuality);
  if (host::ChooseWriteOptions(output, positional[1], compression, int(pngLevel), writeOptions, error) != 0)
    return Usage(error, cmd);
  if (host::CheckImageTarget(output, nullptr, error) != 0) return Fail(error);
  if (int rc = CheckOutputs({{"-o", output}, {"--record", recordPath}, {"--ui-log", UiLogPath()}},
                            {positional[1], replayPath}))
    return rc;
  if (host::BatchCheckingOnly()) return 0;
  host::Module module;
  if (int rc = LoadOrFail(positional[0], module)) return rc;
  if (!module.pipl.isFilter())
    return Fail(positional[0] + " is not a filter module (kind " + host::FourCCText(module.pipl.kind) + ")");
  host::Image image;
  if (host::ReadImageFile(positional[1], image, error) != 0) return Fail(error);
  // The filter keeps depth, mode and channels, so the result's kind is known now.
  if (host::CheckImageTarget(output, &image, error) != 0) return Fail(error);
  if (!extraNames.empty()) {
    if (extraNames.size() != image.extraNames.size())
      return Fail("--extra-names gives " + std::to_string(extraNames.size()) + " names but " + positional[1] +
                  " has " + std::to_string(image.extraNames.size()) + " extra channels");
    image.extraNames = extraNames;
  }
  if (!replayPath.empty()) {
    host::ActionFile action;
    if (host::LoadActionFile(replayPath, action, error) != 0) return Fail(error);
    if (int rc = CheckReplay(replayPath, action, module)) return rc;
    if (!action.descriptor.empty()) options.replay = action.descriptor;
    options.playInfo = dialog ? plugInDialogDisplay : silent ? plugInDialogSilent : plugInDialogDontDisplay;
  }
  options.title = haveTitle ? title : BaseName(positional[1]);
  options.progressBar = progress;

  host::FilterRun run;
  int16_t result = host::RunFilter(module, std::move(image), options, run);
  if (!run.message.empty()) return Fail(run.message);
  if (result == errReportString && !run.errorString.empty())
    return Fail("the filter reported: " + run.errorString);
  if (result == userCanceledErr) return Fail("the filter was cancelled (userCanceledErr, -128); nothing written");
  if (result != noErr) return Fail("the filter failed: " + host::ResultText(result) + "; nothing written");
  if (host::WriteImageFile(output, run.image, writeOptions, error) != 0) return Fail(error);
  if (!recordPath.empty()) {
    host::ActionFile action;
    action.moduleName = module.pipl.name;
    action.recordInfo = run.recordInfo;
    if (run.recorded) action.descriptor = *run.recorded;
    if (host::SaveActionFile(recordPath, action, error) != 0) return Fail(error);
  }
  WarnOfNotices(run.notices, positional[1], replayPath);
  return 0;
}

// ---- open and save through a format module -----------------------------------------

const char kOpenHelp[] =
    "Usage: plughost open MODULE FILE -o OUT [options]\n"
    "\n"
    "Opens FILE through a file-format module (read prepare, start, continue per band,\n"
    "finish) and writes the image to OUT (PNG or TIFF by extension). Nothing is written\n"
    "when the module fails; its message is shown on standard error. A file cut short\n"
    "that the module still decodes in part is written with a warning line naming it.\n"
    "  -o, --output FILE   the image file to write (required)\n"
    "  --key TEXT          key for a protected file, typed into the module's key prompt\n"
    "                      (held in memory only; not with --ui-script)\n"
    "  --compression C     compression of a TIFF result: none, lzw, deflate (default) or zstd\n"
    "  --png-level N       zlib level of a PNG result, 0..9\n"
    "  --jpeg-quality N    quality of a JPEG result, 1..100 (default 92)\n"
    "  plughost open MODULE FILE... -O OUTDIR [-j N] [--as png|tif|jpg] opens many files\n"
    "  (results DIR/<name>.tif unless --as; see plughost --help).\n"
    "  --ui-script FILE    automation script for the module's dialogs\n"
    "  --ui-log FILE       log of automated events\n";

static_assert(kSxfMaxKeyText == 33, "the save help names the longest key");
const char kSaveHelp[] =
    "Usage: plughost save MODULE IN -o FILE [options]\n"
    "\n"
    "Saves the image IN through a file-format module (options, estimate, write). The\n"
    "options below become the module's scripting descriptor (keys from its terminology),\n"
    "so the module checks them itself; without a rate option the quality is 75.\n"
    "  -o, --output FILE      the file to write (required; removed again on failure)\n"
    "  --quality P            quality in percent (0..100)\n"
    "  --ratio N              compression ratio 1:N (1..1000)\n"
    "  --size KB              largest file size in kilobytes\n"
    "  --lossless             lossless coding\n"
    "  --striped              striped (baseline) coding instead of embedded\n"
    "  --key TEXT             protect with a key (1 to 33 bytes) ...\n"
    "  --free-quality P       ... above this quality in percent (0..100)\n"
    "  --enhance MASK         grey image attached as an extra channel named \"Enhance\"\n"
    "  --drop-alpha           save the colour channels of an image with alpha alone\n"
    "                         (SXF cannot hold alpha; without this such an image is refused)\n"
    "  --record FILE          save the module's scripting descriptor as an action file\n"
    "  --replay FILE          use an action file's descriptor instead of the options\n"
    "  --dialog               show the module's options dialog (prefilled)\n"
    "  --silent               with --replay: silent play (no dialog)\n"
    "  --ui-script FILE, --ui-log FILE   automation of the module's dialogs\n"
    "  plughost save MODULE IN... -O OUTDIR [-j N] saves many images, each to\n"
    "  OUTDIR/<name> with the module's extension (see plughost --help).\n"
    "\n"
    "16-bit images cross the plug-in interface in the range 0..32768, so a 16-bit image\n"
    "saved --lossless and opened again differs by 1 in about half of its samples.\n"
    "The key is an access control of the SXF format, not encryption: the image data is\n"
    "not enciphered, and keys made only of non-ASCII characters are equivalent to any\n"
    "other such key of the same length.\n";

int LoadFormatModule(const std::string& path, host::Module& module) {
  if (int rc = LoadOrFail(path, module)) return rc;
  if (!module.pipl.isFormat())
    return Fail(path + " is not a file-format module (kind " + host::FourCCText(module.pipl.kind) + ")");
  return 0;
}

// The key prompt of a protected file answered through an automation script
// that lives only in memory: an anonymous file the module reads through
// /proc/self/fd, so the key never reaches a disk.
int UseKeyScript(const std::string& key) {
  std::string escaped;
  for (char c : key) {
    char code[8];
    if (c == '"' || c == '\\') escaped += '\\';
    if (uint8_t(c) < 0x20) {
      std::snprintf(code, sizeof code, "\\u%04x", unsigned(uint8_t(c)));
      escaped += code;
    } else {
      escaped += c;
    }
  }
  const std::string text = "{\"dialogs\": {\"110\": [{\"set\": 1041, \"text\": \"" + escaped + "\"}, {\"click\": 1}]}}\n";
  const int fd = ::memfd_create("plughost-key", MFD_CLOEXEC);
  if (fd < 0) return Fail(std::string("cannot pass the key to the module: ") + std::strerror(errno));
  if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
    ::close(fd);
    return Fail(std::string("cannot pass the key to the module: ") + std::strerror(errno));
  }
  // Left open for the life of the program: the module reads it when it prompts.
  SetEnv("VALLO_AUTOMATION", "/proc/self/fd/" + std::to_string(fd));
  return 0;
}

// The SXF module takes keys of 1 to kSxfMaxKeyText characters (bytes) in
// every path: options dialog, key prompt and scripting.
bool KeyLengthOk(const std::string& key) { return !key.empty() && key.size() <= size_t(kSxfMaxKeyText); }
// The module holds the key as bytes, so the rule counts bytes too.
std::string KeyLengthRule() {
  return "--key takes 1 to " + std::to_string(kSxfMaxKeyText) +
         " bytes of text (a letter outside ASCII takes 2 to 4 of them)";
}

int CommandOpen(const std::vector<std::string>& args) {
  if (WantsHelp(args)) return std::fputs(kOpenHelp, stdout), 0;
  const char* cmd = "open ";
  std::vector<std::string> positional;
  std::string output, key, compression;
  long long pngLevel = -1, jpegQuality = 92;
  bool haveKey = false, haveScript = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    int rc = 0;
    if (a == "--ui-script") haveScript = true;
    if (TakeAutomationOption(args, i, rc, cmd)) {
      if (rc) return rc;
    } else if (a == "-o" || a == "--output") {
      if (!value(output)) return Usage("-o needs a FILE", cmd);
    } else if (a == "--key") {
      if (!value(key)) return Usage("--key needs a TEXT", cmd);
      haveKey = true;
    } else if (a == "--compression") {
      if (!value(compression)) return Usage("--compression needs none, lzw, deflate or zstd", cmd);
    } else if (a == "--png-level") {
      std::string v;
      if (!value(v) || !ParseInt64(v, 0, 9, pngLevel)) return Usage("--png-level takes 0..9", cmd);
    } else if (a == "--jpeg-quality") {
      std::string v;
      if (!value(v) || !ParseInt64(v, 1, 100, jpegQuality)) return Usage("--jpeg-quality takes 1..100", cmd);
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a, cmd);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return Usage("open needs MODULE and FILE", cmd);
  if (output.empty()) return Usage("open needs -o OUT", cmd);
  if (haveKey && !KeyLengthOk(key)) return Usage(KeyLengthRule(), cmd);
  if (haveKey && haveScript)
    return Usage("--key and --ui-script exclude each other (answer the key prompt, dialog 110, in the script)", cmd);
  std::string error;
  host::ImageWriteOptions writeOptions;
  writeOptions.jpegQuality = int(jpegQuality);
  // The file opened is the module's kind, never a TIFF to take a compression from.
  if (host::ChooseWriteOptions(output, "", compression, int(pngLevel), writeOptions, error) != 0)
    return Usage(error, cmd);
  if (host::CheckImageTarget(output, nullptr, error) != 0) return Fail(error);
  if (int rc = CheckOutputs({{"-o", output}, {"--ui-log", UiLogPath()}}, {positional[1]})) return rc;
  if (host::BatchCheckingOnly()) return 0;
  if (haveKey)
    if (int rc = UseKeyScript(key)) return rc;
  host::Module module;
  if (int rc = LoadFormatModule(positional[0], module)) return rc;
  host::Image image;
  host::FormatRun run;
  host::FormatOptions options;
  options.target = output;
  if (host::OpenWithFormat(module, positional[1], options, image, error, &run) != 0) {
    // A positive result other than a cancel: the module has shown its own
    // message; one more line says which file it was about.
    if (run.result > 0 && run.result != 200 && run.result != userCanceledErr)
      return Fail("cannot open " + positional[1] + ": the module refused it (see its message above)");
    return Fail(error);
  }
  if (host::WriteImageFile(output, image, writeOptions, error) != 0) return Fail(error);
  WarnOfNotices(run.notices, positional[1], "");
  return 0;
}

// Adds a grey mask as an extra channel named "Enhance".
int AttachEnhance(host::Image& image, const std::string& maskPath) {
  host::Image mask;
  std::string error;
  if (host::ReadImageFile(maskPath, mask, error) != 0) return Fail(error);
  if (mask.mode != host::ColorMode::Gray || mask.width != image.width || mask.height != image.height)
    return Fail("--enhance needs a grey image of " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " pixels");
  host::Image out = image;
  out.extraNames.push_back("Enhance");
  out.allocate();
  const int ch = image.channels();
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < ch; ++c) out.samples[out.index(x, y, c)] = image.samples[image.index(x, y, c)];
      uint32_t v = mask.samples[mask.index(x, y, 0)];
      if (mask.depth != image.depth) v = image.depth == 16 ? v * 257u : (v * 255u + 32767u) / 65535u;
      out.samples[out.index(x, y, ch)] = uint16_t(v);
    }
  image = std::move(out);
  return 0;
}

int CommandSave(const std::vector<std::string>& args) {
  if (WantsHelp(args)) return std::fputs(kSaveHelp, stdout), 0;
  const char* cmd = "save ";
  std::vector<std::string> positional;
  std::string output, recordPath, replayPath, enhancePath;
  bool dialog = false, silent = false, dropAlpha = false;
  host::SaveSettings settings;
  int rateOptions = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    auto value = [&]() {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    auto number = [&](long long lo, long long hi, std::optional<int>& out) {
      long long n = 0;
      if (!value() || !ParseInt64(v, lo, hi, n)) return false;
      out = int(n);
      return true;
    };
    int rc = 0;
    if (TakeAutomationOption(args, i, rc, cmd)) {
      if (rc) return rc;
    } else if (a == "-o" || a == "--output") {
      if (!value()) return Usage("-o needs a FILE", cmd);
      output = v;
    } else if (a == "--quality") {
      if (!number(0, 100, settings.quality)) return Usage("--quality takes a whole number from 0 to 100", cmd);
      ++rateOptions;
    } else if (a == "--ratio") {
      if (!number(1, 1000, settings.ratio)) return Usage("--ratio takes a whole number from 1 to 1000", cmd);
      ++rateOptions;
    } else if (a == "--size") {
      if (!number(0, INT32_MAX / 1024, settings.sizeKb))
        return Usage("--size takes a number of kilobytes from 0 to 2097151", cmd);
      ++rateOptions;
    } else if (a == "--lossless") {
      settings.lossless = true;
      ++rateOptions;
    } else if (a == "--striped") {
      settings.striped = true;
    } else if (a == "--key") {
      if (!value()) return Usage("--key needs a TEXT", cmd);
      settings.key = v;
    } else if (a == "--free-quality") {
      if (!number(0, 100, settings.freeQuality))
        return Usage("--free-quality takes a whole number from 0 to 100", cmd);
    } else if (a == "--enhance") {
      if (!value()) return Usage("--enhance needs a MASK image", cmd);
      enhancePath = v;
    } else if (a == "--record") {
      if (!value()) return Usage("--record needs a FILE", cmd);
      recordPath = v;
    } else if (a == "--replay") {
      if (!value()) return Usage("--replay needs a FILE", cmd);
      replayPath = v;
    } else if (a == "--dialog") {
      dialog = true;
    } else if (a == "--silent") {
      silent = true;
    } else if (a == "--drop-alpha") {
      dropAlpha = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a, cmd);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return Usage("save needs MODULE and IN", cmd);
  if (output.empty()) return Usage("save needs -o FILE", cmd);
  if (rateOptions > 1) return Usage("choose one of --quality, --ratio, --size and --lossless", cmd);
  if (dialog && silent) return Usage("--dialog and --silent exclude each other", cmd);
  if (silent && replayPath.empty()) return Usage("--silent goes with --replay", cmd);
  if (!replayPath.empty() && (rateOptions || settings.key || settings.freeQuality || settings.striped))
    return Usage("--replay takes the options from the action file", cmd);
  if (settings.key && !KeyLengthOk(*settings.key)) return Usage(KeyLengthRule(), cmd);
  if (settings.freeQuality && !settings.key) return Usage("--free-quality goes with --key", cmd);

  std::string error;
  if (int rc = CheckOutputs({{"-o", output}, {"--record", recordPath}, {"--ui-log", UiLogPath()}},
                            {positional[1], enhancePath, replayPath}))
    return rc;
  if (host::BatchCheckingOnly()) return 0;
  host::Module module;
  if (int rc = LoadFormatModule(positional[0], module)) return rc;
  host::Image image;
  if (host::ReadImageFile(positional[1], image, error) != 0) return Fail(error);
  if (host::TakeAlphaForSave(image, dropAlpha, positional[1], error) != 0) return Fail(error);
  if (!enhancePath.empty())
    if (int rc = AttachEnhance(image, enhancePath)) return rc;

  host::FormatOptions options;
  if (!replayPath.empty()) {
    host::ActionFile action;
    if (host::LoadActionFile(replayPath, action, error) != 0) return Fail(error);
    if (int rc = CheckReplay(replayPath, action, module)) return rc;
    options.replay = action.descriptor;
  } else {
    host::Descriptor descriptor;
    if (host::DescriptorFromSettings(module, settings, descriptor, error) != 0) return Fail(error);
    options.replay = descriptor;
  }
  // Options given as flags are played silently: values the module refuses end
  // with its message instead of a dialog nobody may be there to answer.
  const bool fromFlags = replayPath.empty();
  options.playInfo = dialog                 ? plugInDialogDisplay
                     : silent || fromFlags ? plugInDialogSilent
                                           : plugInDialogDontDisplay;
  host::FormatRun run;
  if (host::SaveWithFormat(module, image, output, options, error, &run) != 0) {
    // The module has shown its own message; one more line in our terms
    // (101: the SXF module's report of script parameters it refuses).
    if (run.result == 101)
      return Fail("cannot save " + output + ": the module refused the options" +
                  (fromFlags ? std::string(" given") : " in " + replayPath));
    if (run.result > 0 && run.result != 200)
      return Fail("cannot save " + output + ": the module failed (see its message above)");
    return Fail(error);
  }
  if (!recordPath.empty()) {
    host::ActionFile action;
    action.moduleName = module.pipl.name;
    if (run.recorded) action.descriptor = *run.recorded;
    if (host::SaveActionFile(recordPath, action, error) != 0) return Fail(error);
  }
  return 0;
}

// --lenient applies to every command (action files to replay), so it is taken out before dispatch.
void TakeLenient(std::vector<std::string>& args) {
  const auto at = std::remove(args.begin(), args.end(), std::string("--lenient"));
  if (at != args.end()) host::SetLenientActions(true);
  args.erase(at, args.end());
}

// --max-pixels applies to every command, so it is taken out before dispatch.
int TakeMaxPixels(std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--max-pixels") continue;
    long long n = 0;
    if (i + 1 >= args.size() || !ParseInt64(args[i + 1], 1, 4294836225LL, n))
      return Usage("--max-pixels takes a number of pixels from 1 to 4294836225", "");
    host::SetMaxImagePixels(uint64_t(n));
    args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
    --i;
  }
  return 0;
}

// One file of a batch: the ordinary command on one input and output.
int RunOneFile(const std::string& command, const std::vector<std::string>& args) {
  if (command == "filter") return CommandFilter(args);
  if (command == "open") return CommandOpen(args);
  return CommandSave(args);
}

int Dispatch(std::vector<std::string> args) {
  if (args.empty()) {
    std::fputs(kMainHelp, stderr);
    return 2;
  }
  const std::string command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help") return std::fputs(kMainHelp, stdout), 0;
  if (command == "info") return CommandInfo(rest);
  if (command == "about") return CommandAbout(rest);
  if (!WantsHelp(rest) && host::IsBatchCommand(command, rest))
    return host::RunBatchCommand(command, rest, RunOneFile);
  if (command == "filter") return CommandFilter(rest);
  if (command == "open") return CommandOpen(rest);
  if (command == "save") return CommandSave(rest);
  return Usage("unknown command '" + command + "'", "");
}

}  // namespace

int main(int argc, char** argv) {
  host::InstallTempCleanup();
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (int rc = TakeMaxPixels(args)) return rc;
    TakeLenient(args);
    return Dispatch(std::move(args));
  } catch (const std::bad_alloc&) {
    std::fputs("plughost: not enough memory\n", stderr);
    return 1;
  } catch (const std::exception& e) {
    return Fail(std::string("internal error: ") + e.what());
  } catch (...) {
    return Fail("internal error");
  }
}
