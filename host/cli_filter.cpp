// plughost filter: runs a filter module over an image file the way a host
// editor does, checked first and then run (see cli_commands.h).
#include <cstdio>
#include <string>

#include "host/cli_commands.h"
#include "host/image_stream.h"

namespace plughost {
namespace {

// The trailing space lets Usage join the command name to its help hint, and every Usage call in
// this file passes this same constant.
const char* const kCmd = "filter ";

}  // namespace

// The text is built on each call because the option lines come from OptionsHelp: the first call
// lists the one-run options and the second, with batchOnly true, lists only the batch-only rows
// such as -O and -j, both aligned at column 24.
std::string FilterHelp() {
  return std::string(
             "Usage: plughost filter MODULE IN -o OUT [options]\n"
             "\n"
             "Runs a filter module over the image IN the way a host editor does (parameters,\n"
             "prepare, start, continue while data is requested, finish) and writes OUT, whose\n"
             "kind follows its extension. OUT is written only when the filter succeeds, and never\n"
             "partially. 16-bit images reach the filter in the range 0..32768.\n"
             "\n"
             "Options:\n") +
         OptionsHelp(kFilter, 24) +
         "\n"
         "Ctrl-C asks the filter to stop (the input is left as it was); a second Ctrl-C ends\n"
         "the program.\n"
         "\n"
         "Batch: plughost filter MODULE IN... -O OUTDIR --replay ACTION [options]\n" +
         OptionsHelp(kFilter, 24, true) +
         "Every file is an independent run; one that fails is reported on one line with its name\n"
         "and skipped. Exit status 0 only when every file succeeded. -o, --record, --ui-log,\n"
         "--screenshot, --title and --dialog name one run and are refused with -O. Ctrl-C stops\n"
         "every worker; no partial file is left. open and save take -O, -j (and open --as) too.\n";
}

namespace {

// Each of the four parts must be a whole number from 0 to 32767, so it fits the int16_t it is
// narrowed to. For example, "10,20,110,220" gives top 10, left 20, bottom 110 and right 220. If
// there are not exactly four parts, or any part is bad, the run ends with a usage message and the
// selection is left as it was.
int ParseSelection(const std::string& text, host::FilterOptions& options) {
  const std::vector<std::string> parts = SplitCommas(text);
  if (parts.size() != 4) return Usage("--select needs four numbers T,L,B,R", kCmd);
  int16_t n[4];
  for (int k = 0; k < 4; ++k) {
    const std::string& p = parts[size_t(k)];
    long long v = 0;
    if (!ParseWhole(p, 0, 32767, v)) return Usage("--select: bad number '" + p + "'", kCmd);
    n[k] = int16_t(v);
  }
  options.selection = Rect{n[0], n[1], n[2], n[3]};
  return 0;
}

}  // namespace

// Fills the job and checks it without loading the module or reading the image, so RunFilter can
// rely on it. The result is 0, or 2 through Usage for a bad command line, or 1 through Fail when
// an output target cannot be used.
int CheckFilter(const Args& args, FilterJob& job) {
  ParsedArgs parsed;
  std::string message;
  if (ParseArgs(kFilter, args, parsed, message) != 0) return Usage(message, kCmd);
  host::FilterOptions& options = job.options;
  options.catchInterrupt = true;
  if (parsed.has("--select"))
    if (int rc = ParseSelection(parsed.text("--select"), options)) return rc;
  // The fallback is the current options.maxSpace, so an absent --max-space keeps the FilterOptions
  // default. A given value was already limited to 1..INT32_MAX by the option table, so the cast
  // cannot wrap.
  options.maxSpace = int32_t(parsed.number("--max-space", options.maxSpace));
  if (parsed.has("--monitor")) {
    const std::string monitor = parsed.text("--monitor");
    // The option table only requires some text here, so the two allowed words are checked at this
    // point.
    if (monitor != "srgb" && monitor != "none") return Usage("--monitor takes srgb or none", kCmd);
    options.monitorSrgb = monitor == "srgb";
  }
  if (parsed.has("--extra-names")) job.extraNames = SplitCommas(parsed.text("--extra-names"));
  // An absent text option reads as an empty string, so the checks below test emptiness rather than
  // presence.
  job.output = parsed.text("--output");
  job.recordPath = parsed.text("--record");
  job.replayPath = parsed.text("--replay");
  job.dialog = parsed.has("--dialog");
  job.silent = parsed.has("--silent");
  job.lenient = parsed.has("--lenient");
  options.progressBar = !parsed.has("--no-progress");
  if (int rc = CheckAutomation(parsed, job.automation)) return rc;

  // Exactly two positionals are accepted; a second input file is refused here, since several
  // inputs belong to batch mode.
  if (parsed.positional.size() != 2) return Usage("filter needs MODULE and IN", kCmd);
  job.module = parsed.positional[0];
  job.input = parsed.positional[1];
  // The default title is the input's base name, so this has to come after the positionals are
  // read.
  options.title = parsed.text("--title", BaseName(job.input));
  if (job.output.empty()) return Usage("filter needs -o OUT", kCmd);
  // RunFilter uses --dialog and --silent only to choose how a replayed descriptor is played, so
  // without --replay they would do nothing.
  if ((job.dialog || job.silent) && job.replayPath.empty())
    return Usage("--dialog and --silent go with --replay", kCmd);
  if (job.dialog && job.silent) return Usage("--dialog and --silent exclude each other", kCmd);

  std::string error;
  // The range 1..100 was already enforced when the option was parsed; 92 is the default the help
  // names.
  job.writeOptions.jpegQuality = int(parsed.number("--jpeg-quality", 92));
  // The input is passed so that a TIFF result can default to the TIFF input's own compression, as
  // the --compression help says.
  if (host::ChooseWriteOptions(job.output, job.input, parsed.text("--compression"),
                               int(parsed.number("--png-level", -1)), job.writeOptions, error) != 0)
    return Usage(error, kCmd);
  // A target that cannot be written stops the run here, before any module is loaded.
  if (host::CheckImageTarget(job.output, nullptr, error) != 0) return Fail(error);
  // Outputs are checked against both inputs, the image and the action file; an empty --record or
  // log path is skipped.
  return CheckOutputs(
      {{"-o", job.output}, {"--record", job.recordPath}, {"--ui-log", AutomationLogPath(job.automation)}},
      {job.input, job.replayPath});
}

// Runs a job that CheckFilter accepted. ApplyAutomation goes first so the environment is set
// before the module is loaded.
int RunFilter(FilterJob& job) {
  ApplyAutomation(job.automation);
  host::FilterOptions& options = job.options;
  std::string error;
  host::Module module;
  if (int rc = LoadOrFail(job.module, module)) return rc;
  // The module loads, but a module of another kind is refused, and its kind is shown in the
  // message.
  if (!module.pipl.isFilter())
    return Fail(job.module + " is not a filter module (kind " + host::FourCCText(module.pipl.kind) + ")");
  // The input is read as the filter asks for it and the result written as
  // it comes back, so neither is ever held whole.
  host::FileImageSource source;
  if (source.open(job.input, error) != 0) return Fail(error);
  host::ImageGeometry geometry = source.geometry();
  // --extra-names must name every extra channel of the input. For example, two names for an image
  // with three extra channels end the run.
  if (!job.extraNames.empty()) {
    if (job.extraNames.size() != geometry.extraNames.size())
      return Fail("--extra-names gives " + std::to_string(job.extraNames.size()) + " names but " + job.input +
                  " has " + std::to_string(geometry.extraNames.size()) + " extra channels");
    source.setExtraNames(job.extraNames);
    // The geometry is read again because setExtraNames changes it, and the sink below is opened
    // with it.
    geometry = source.geometry();
  }
  if (!job.replayPath.empty()) {
    host::ActionFile action;
    if (host::LoadActionFile(job.replayPath, action, error) != 0) return Fail(error);
    if (int rc = CheckReplay(job.replayPath, action, module, job.lenient)) return rc;
    // An action file with an empty descriptor still sets the play mode but leaves options.replay
    // unset.
    if (!action.descriptor.empty()) options.replay = action.descriptor;
    // Only reached with --replay: --dialog asks for the dialog, --silent asks for silent play, and
    // otherwise the filter is asked not to show its dialog.
    options.playInfo = job.dialog   ? plugInDialogDisplay
                       : job.silent ? plugInDialogSilent
                                    : plugInDialogDontDisplay;
  }
  // The filter keeps depth, mode and channels, so the result's kind is
  // known now; the sink checks it before anything is written.
  host::FileImageSink sink;
  // The sink is opened before the run so that a result kind it refuses ends the run before the
  // filter starts.
  if (sink.open(job.output, geometry, job.writeOptions, source, error) != 0) return Fail(error);

  host::FilterRun run;
  int16_t result = host::RunFilterThrough(module, source, sink, options, run);
  // A message from the host side takes precedence over the filter's own result code.
  if (!run.message.empty()) return Fail(run.message);
  // An errReportString result with an empty string falls through to the general failure line
  // below.
  if (result == errReportString && !run.errorString.empty())
    return Fail("the filter reported: " + run.errorString);
  if (result == userCanceledErr) {
    // An OK action that writes a profile or a ColorCircuit file leaves the
    // image as it was and answers the host as a cancel; the run still did its work.
    const std::vector<std::string> written = WrittenFiles(run.notices);
    // A cancel that produced no files is a failure, and the output is not written.
    if (written.empty()) return Fail("the filter was cancelled (userCanceledErr, -128); nothing written");
    for (const std::string& path : written)
      std::printf("plughost: the filter wrote %s; the image is unchanged and %s was not written\n", path.c_str(),
                  job.output.c_str());
    return 0;
  }
  // Any other result other than noErr ends the run; the sink was told nothing is written.
  if (result != noErr) return Fail("the filter failed: " + host::ResultText(result) + "; nothing written");
  // The action file is written only after a successful run. recordInfo is always kept, but the
  // descriptor only when the filter left one.
  if (!job.recordPath.empty()) {
    host::ActionFile action;
    action.moduleName = module.pipl.name;
    action.recordInfo = run.recordInfo;
    if (run.recorded) action.descriptor = *run.recorded;
    if (host::SaveActionFile(job.recordPath, action, error) != 0) return Fail(error);
  }
  // Warnings come last, once the image and any action file have been written.
  WarnOfNotices(run.notices, job.input, job.replayPath);
  return 0;
}

}  // namespace plughost
