// plughost open and save: a file read or written through a file-format
// module, checked first and then run (see cli_commands.h).
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "format/plugin/sorrpsf.h"
#include "host/cli_commands.h"

namespace plughost {

// The batch lines are written out by hand here rather than taken from OptionsHelp with batchOnly
// set.
std::string OpenHelp() {
  return std::string(
             "Usage: plughost open MODULE FILE -o OUT [options]\n"
             "\n"
             "Opens FILE through a file-format module (read prepare, start, continue per band,\n"
             "finish) and writes the image to OUT (PNG or TIFF by extension). Nothing is written\n"
             "when the module fails; its message is shown on standard error. A file cut short\n"
             "that the module still decodes in part is written with a warning line naming it.\n") +
         OptionsHelp(kOpen, 22) +
         "  plughost open MODULE FILE... -O OUTDIR [-j N] [--as png|tif|jpg] opens many files\n"
         "  (results DIR/<name>.tif unless --as; see plughost --help).\n";
}

// The closing paragraphs describe the 0..32768 sample range and what the key does and does not
// protect, for users of save.
std::string SaveHelp() {
  return std::string(
             "Usage: plughost save MODULE IN -o FILE [options]\n"
             "\n"
             "Saves the image IN through a file-format module (options, estimate, write). The\n"
             "options below become the module's scripting descriptor (keys from its terminology),\n"
             "so the module checks them itself; without a rate option the quality is 75.\n") +
         OptionsHelp(kSave, 25) +
         "  plughost save MODULE IN... -O OUTDIR [-j N] saves many images, each to\n"
         "  OUTDIR/<name> with the module's extension (see plughost --help).\n"
         "\n"
         "16-bit images cross the plug-in interface in the range 0..32768, so a 16-bit image\n"
         "saved --lossless and opened again differs by 1 in about half of its samples.\n"
         "The key is an access control of the SXF format, not encryption: the image data is\n"
         "not enciphered, and keys made only of non-ASCII characters are equivalent to any\n"
         "other such key of the same length.\n";
}

namespace {

// Open and save both go through this check, so a module of another kind is refused, with its kind
// shown, before any image or file is read.
int LoadFormatModule(const std::string& path, host::Module& module) {
  if (int rc = LoadOrFail(path, module)) return rc;
  if (!module.pipl.isFormat())
    return Fail(path + " is not a file-format module (kind " + host::FourCCText(module.pipl.kind) + ")");
  return 0;
}

// The module takes keys of 1 to kSorrpsfMaxKeyText bytes in every path:
// options dialog, key prompt and scripting, so the rule counts bytes too.
bool KeyLengthOk(const std::string& key) { return !key.empty() && key.size() <= size_t(kSorrpsfMaxKeyText); }
// The limit counts bytes, not letters. For example, a key of 17 letters that take 2 bytes each is
// 34 bytes, which is over kSorrpsfMaxKeyText (33), so it is refused.
std::string KeyLengthRule() {
  return "--key takes 1 to " + std::to_string(kSorrpsfMaxKeyText) +
         " bytes of text (a letter outside ASCII takes 2 to 4 of them)";
}

// The key prompt of a protected file answered through an automation script
// that lives only in memory: an anonymous file the module reads through
// /proc/self/fd, so the key never reaches a disk.
int UseKeyScript(const std::string& key) {
  std::string escaped;
  for (char c : key) {
    char code[8];
    if (c == '"' || c == '\\') escaped += '\\';
    // The uint8_t cast keeps bytes of 0x80 and above, which are negative as char, from being taken
    // as control bytes.
    if (uint8_t(c) < 0x20) {
      std::snprintf(code, sizeof code, "\\u%04x", unsigned(uint8_t(c)));
      escaped += code;
    } else {
      escaped += c;
    }
  }
  // The script answers a single dialog, the key prompt: it sets the prompt's edit control to the
  // escaped key and then clicks. It replaces any VALLO_AUTOMATION that ApplyAutomation set, but
  // CheckOpen refuses --key together with --ui-script, so no user script is lost.
  const std::string text = "{\"dialogs\": {\"" + std::to_string(kSorrpsfKeyPromptDialog) +
                           "\": [{\"set\": " + std::to_string(kSorrpsfKeyPromptEdit) + ", \"text\": \"" +
                           escaped + "\"}, {\"click\": 1}]}}\n";
  // MFD_CLOEXEC keeps the descriptor out of programs this process executes. The /proc/self/fd path
  // is only meaningful inside this process.
  const int fd = ::memfd_create("plughost-key", MFD_CLOEXEC);
  if (fd < 0) return Fail(std::string("cannot pass the key to the module: ") + std::strerror(errno));
  // A short write counts as a failure, and the descriptor is closed so that no half-written script
  // stays open.
  if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
    ::close(fd);
    return Fail(std::string("cannot pass the key to the module: ") + std::strerror(errno));
  }
  // Left open for the life of the program: the module reads it when it prompts.
  ::setenv("VALLO_AUTOMATION", ("/proc/self/fd/" + std::to_string(fd)).c_str(), 1);
  return 0;
}

// Adds a grey mask as an extra channel named "Enhance".
int AttachEnhance(host::Image& image, const std::string& maskPath) {
  // The mask is read whole, and only after the read is it checked for grey mode and the image's
  // exact size; its depth may differ from the image's.
  host::Image mask;
  std::string error;
  if (host::ReadImageFile(maskPath, mask, error) != 0) return Fail(error);
  if (mask.mode != host::ColorMode::Gray || mask.width != image.width || mask.height != image.height)
    return Fail("--enhance needs a grey image of " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " pixels");
  // Pushing the name before allocate sizes out for one more channel. The layouts then differ, so
  // each sample is copied through index() rather than in one block.
  host::Image out = image;
  out.extraNames.push_back("Enhance");
  out.allocate();
  // ch counts the image's own channels, so the mask goes into channel ch, the first one after
  // them.
  const int ch = image.channels();
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < ch; ++c) out.samples[out.index(x, y, c)] = image.samples[image.index(x, y, c)];
      uint32_t v = mask.samples[mask.index(x, y, 0)];
      // The mask is scaled to the image's depth. Going from 8 to 16 bits, 255 becomes 255·257 =
      // 65535. Going from 16 to 8 bits, the value is rounded to nearest: 32768 gives (8355840 +
      // 32767) / 65535 = 128.
      if (mask.depth != image.depth) v = image.depth == 16 ? v * 257u : (v * 255u + 32767u) / 65535u;
      out.samples[out.index(x, y, ch)] = uint16_t(v);
    }
  image = std::move(out);
  return 0;
}

// An absent option gives nullopt, so CheckSave can count the rate options that were given, and an
// unset setting stays distinct from 0. The fallback 0 is never returned, because it is only read
// when the option is present.
std::optional<int> Number(const ParsedArgs& parsed, const char* name) {
  if (!parsed.has(name)) return std::nullopt;
  return int(parsed.number(name, 0));
}

}  // namespace

// Same return rule as CheckFilter: 0, or 2 for a bad command line, or 1 when an output cannot be
// used. The automation options are checked before the positionals.
int CheckOpen(const Args& args, OpenJob& job) {
  const char* cmd = "open ";
  ParsedArgs parsed;
  std::string message;
  if (ParseArgs(kOpen, args, parsed, message) != 0) return Usage(message, cmd);
  if (int rc = CheckAutomation(parsed, job.automation)) return rc;
  if (parsed.positional.size() != 2) return Usage("open needs MODULE and FILE", cmd);
  job.module = parsed.positional[0];
  job.input = parsed.positional[1];
  job.output = parsed.text("--output");
  if (job.output.empty()) return Usage("open needs -o OUT", cmd);
  // job.key is set only when --key is given, so an empty --key still fails the length check below.
  if (parsed.has("--key")) job.key = parsed.text("--key");
  if (job.key && !KeyLengthOk(*job.key)) return Usage(KeyLengthRule(), cmd);
  // The key and a user script would both go through VALLO_AUTOMATION, so the message tells the
  // user to answer the key prompt in their own script instead.
  if (job.key && !job.automation.script.empty())
    return Usage("--key and --ui-script exclude each other (answer the key prompt, dialog " +
                     std::to_string(kSorrpsfKeyPromptDialog) + ", in the script)",
                 cmd);
  std::string error;
  job.writeOptions.jpegQuality = int(parsed.number("--jpeg-quality", 92));
  // The file opened is the module's kind, never a TIFF to take a compression from.
  if (host::ChooseWriteOptions(job.output, "", parsed.text("--compression"),
                               int(parsed.number("--png-level", -1)), job.writeOptions, error) != 0)
    return Usage(error, cmd);
  if (host::CheckImageTarget(job.output, nullptr, error) != 0) return Fail(error);
  // The key is not a path, so only the input file is checked against the outputs.
  return CheckOutputs({{"-o", job.output}, {"--ui-log", AutomationLogPath(job.automation)}}, {job.input});
}

// UseKeyScript runs after ApplyAutomation, so its VALLO_AUTOMATION is the one the module sees when
// it prompts.
int RunOpen(OpenJob& job) {
  ApplyAutomation(job.automation);
  if (job.key)
    if (int rc = UseKeyScript(*job.key)) return rc;
  host::Module module;
  if (int rc = LoadFormatModule(job.module, module)) return rc;
  host::Image image;
  host::FormatRun run;
  host::FormatOptions options;
  options.target = job.output;
  std::string error;
  // A positive result that is neither cancel code means the module has already shown its own
  // message, so one line naming the file is added. A cancel, or a failure on the host side,
  // reports error as it is.
  if (host::OpenWithFormat(module, job.input, options, image, error, &run) != 0) {
    // A positive result other than a cancel: the module has shown its own
    // message; one more line says which file it was about.
    if (run.result > 0 && run.result != kSorrpsfCancelled && run.result != userCanceledErr)
      return Fail("cannot open " + job.input + ": the module refused it (see its message above)");
    return Fail(error);
  }
  // OUT is written only after the module has decoded the file, so a failed open writes no OUT.
  if (host::WriteImageFile(job.output, image, job.writeOptions, error) != 0) return Fail(error);
  // Warnings come after OUT is written; the help says a file that was cut short and decoded in
  // part gets a warning line naming it.
  WarnOfNotices(run.notices, job.input, "");
  return 0;
}

// Reads every setting before the positionals and then checks how the options combine; nothing is
// loaded or read.
int CheckSave(const Args& args, SaveJob& job) {
  const char* cmd = "save ";
  ParsedArgs parsed;
  std::string message;
  if (ParseArgs(kSave, args, parsed, message) != 0) return Usage(message, cmd);
  if (int rc = CheckAutomation(parsed, job.automation)) return rc;
  host::SaveSettings& settings = job.settings;
  settings.quality = Number(parsed, "--quality");
  settings.ratio = Number(parsed, "--ratio");
  settings.sizeKb = Number(parsed, "--size");
  settings.freeQuality = Number(parsed, "--free-quality");
  settings.lossless = parsed.has("--lossless");
  settings.striped = parsed.has("--striped");
  if (parsed.has("--key")) settings.key = parsed.text("--key");
  if (parsed.has("--colour-transform")) settings.colourTransform = parsed.text("--colour-transform");
  job.output = parsed.text("--output");
  job.recordPath = parsed.text("--record");
  job.replayPath = parsed.text("--replay");
  job.enhancePath = parsed.text("--enhance");
  job.dialog = parsed.has("--dialog");
  job.silent = parsed.has("--silent");
  job.lenient = parsed.has("--lenient");
  job.dropAlpha = parsed.has("--drop-alpha");
  // Counts the rate options that were given. For example, --quality 80 --lossless gives 2 and is
  // refused below.
  const int rateOptions = int(settings.quality.has_value()) + int(settings.ratio.has_value()) +
                          int(settings.sizeKb.has_value()) + int(settings.lossless);

  if (parsed.positional.size() != 2) return Usage("save needs MODULE and IN", cmd);
  job.module = parsed.positional[0];
  job.input = parsed.positional[1];
  if (job.output.empty()) return Usage("save needs -o FILE", cmd);
  if (rateOptions > 1) return Usage("choose one of --quality, --ratio, --size and --lossless", cmd);
  if (job.dialog && job.silent) return Usage("--dialog and --silent exclude each other", cmd);
  // Unlike filter, save accepts --dialog without --replay: it shows the options dialog, which the
  // help says is prefilled.
  if (job.silent && job.replayPath.empty()) return Usage("--silent goes with --replay", cmd);
  // With --replay, every option that sets part of the descriptor is refused. --enhance,
  // --drop-alpha and --dialog may still be given.
  if (!job.replayPath.empty() &&
      (rateOptions || settings.key || settings.freeQuality || settings.striped || settings.colourTransform))
    return Usage("--replay takes the options from the action file", cmd);
  if (settings.colourTransform && *settings.colourTransform != "a" && *settings.colourTransform != "b" &&
      *settings.colourTransform != "auto")
    return Usage("--colour-transform takes a, b or auto", cmd);
  if (settings.key && !KeyLengthOk(*settings.key)) return Usage(KeyLengthRule(), cmd);
  // --free-quality only goes with a key, per its help line, so it is refused without --key.
  if (settings.freeQuality && !settings.key) return Usage("--free-quality goes with --key", cmd);
  // The mask image counts as an input, so no output may take its place.
  return CheckOutputs(
      {{"-o", job.output}, {"--record", job.recordPath}, {"--ui-log", AutomationLogPath(job.automation)}},
      {job.input, job.enhancePath, job.replayPath});
}

// The image is read and prepared (alpha, then the Enhance channel) before the descriptor is built,
// and the module runs only once both are ready.
int RunSave(SaveJob& job) {
  ApplyAutomation(job.automation);
  std::string error;
  host::Module module;
  if (int rc = LoadFormatModule(job.module, module)) return rc;
  host::Image image;
  if (host::ReadImageFile(job.input, image, error) != 0) return Fail(error);
  if (host::TakeAlphaForSave(image, job.dropAlpha, job.input, error) != 0) return Fail(error);
  if (!job.enhancePath.empty())
    if (int rc = AttachEnhance(image, job.enhancePath)) return rc;

  host::FormatOptions options;
  // The descriptor comes either from the action file as it stands, or from the settings, built by
  // DescriptorFromSettings with the module in hand.
  if (!job.replayPath.empty()) {
    host::ActionFile action;
    if (host::LoadActionFile(job.replayPath, action, error) != 0) return Fail(error);
    if (int rc = CheckReplay(job.replayPath, action, module, job.lenient)) return rc;
    options.replay = action.descriptor;
  } else {
    host::Descriptor descriptor;
    if (host::DescriptorFromSettings(module, job.settings, descriptor, error) != 0) return Fail(error);
    options.replay = descriptor;
  }
  // Options given as flags are played silently: values the module refuses end
  // with its message instead of a dialog nobody may be there to answer.
  const bool fromFlags = job.replayPath.empty();
  // --dialog shows the dialog. --silent, or options given as flags, play silently. A replay with
  // neither flag asks the module not to show its dialog.
  options.playInfo = job.dialog                ? plugInDialogDisplay
                     : job.silent || fromFlags ? plugInDialogSilent
                                               : plugInDialogDontDisplay;
  host::FormatRun run;
  // kSorrpsfRefusedScriptParams gets a message naming where the options came from, the flags or
  // the action file. Other positive results that are not cancels point to the module's own
  // message, and anything else reports error.
  if (host::SaveWithFormat(module, image, job.output, options, error, &run) != 0) {
    // The module has shown its own message; one more line in our terms.
    if (run.result == kSorrpsfRefusedScriptParams)
      return Fail("cannot save " + job.output + ": the module refused the options" +
                  (fromFlags ? std::string(" given") : " in " + job.replayPath));
    if (run.result > 0 && run.result != kSorrpsfCancelled)
      return Fail("cannot save " + job.output + ": the module failed (see its message above)");
    return Fail(error);
  }
  // The action file is written only after a successful save, and it holds the module name and any
  // recorded descriptor but no recordInfo.
  if (!job.recordPath.empty()) {
    host::ActionFile action;
    action.moduleName = module.pipl.name;
    if (run.recorded) action.descriptor = *run.recorded;
    if (host::SaveActionFile(job.recordPath, action, error) != 0) return Fail(error);
  }
  return 0;
}

}  // namespace plughost
