// tintbay-action: writes a plughost action file that carries the filter's
// scripting record, so that a replay corrects an image with no window. The
// record is the one the filter itself writes after a run: defaults, with the
// chosen start, KeenColor masks, strength, level and custom settings.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter/plugin/script_params.h"
#include "filter/settings/settings.h"
#include "host/host.h"

namespace {

// Stored as the action file's module name by main.
constexpr const char* kModuleName = "Kromiva Tintbay Pro 5.0...";

// Printed to standard output by --help. The ranges it names must match the limits ParseArguments
// passes to ParseInt and ParseReal.
const char* const kHelp =
    "usage: tintbay-action --start-with keencolor|previous|custom|reset [options] -o ACTION.json\n"
    "\n"
    "Writes a plughost action file that makes the Tintbay filter correct an image\n"
    "without opening its dialog:\n"
    "  plughost filter build/plugins/tintbay.so IN -o OUT --replay ACTION.json\n"
    "\n"
    "  --start-with WHAT    keencolor: automatic correction of the image\n"
    "                       previous:  the parameters of the previous run (reset ones here)\n"
    "                       custom:    the custom settings file given with --custom\n"
    "                       reset:     neutral parameters\n"
    "  --custom FILE        custom settings file (a saved set; its name is kept as well)\n"
    "  --keencolor-set N    tools KeenColor adjusts, bit mask 0..65087 (default 65087)\n"
    "  --memory-set N       tools adjusted toward memory colours, bit mask 0..65056 (default 65056)\n"
    "  --strength X         preferred saturation 0..1 (default 0.8)\n"
    "  --level N            level 0..7 (default 7)\n"
    "  -o FILE              the action file to write\n"
    "  --help               this text\n"
    "\n"
    "Stored parameters (previous, custom) carry the RGB working space they were made\n"
    "in: the default reference space here and in custom settings files saved by this\n"
    "project. When the host describes another monitor space the filter asks before\n"
    "using them, and an unattended run cancels. Replay such actions with plughost's\n"
    "--monitor none so that both sides use the default reference space.\n";

// The parsed command line. Each *Set flag records that its option was given, so BuildPrefs
// overrides only those fields and keeps the defaults for the rest.
struct Options {
  // Stays -1 until --start-with is parsed; after that it is 0 keencolor, 1 previous, 2 reset or 3
  // custom.
  int startWith = -1;
  std::string customFile;
  std::string output;
  bool keenSet = false, memorySet = false, strengthSet = false, levelSet = false;
  long keenColorSet = 0, memoryColourSet = 0, level = 0;
  double strength = 0;
};

// Prints the message after the tool's name on standard error and returns code. Argument errors use
// the default 2; BuildPrefs and main pass 1 for failures during the run.
int Fail(const std::string& message, int code = 2) {
  std::fprintf(stderr, "tintbay-action: %s\n", message.c_str());
  return code;
}

// Accepts only a base-10 whole number that fills the whole text and lies in [low, high]; *out is
// left alone on failure. With 0..7, "7" passes, while "8", "7x" and "" are refused.
bool ParseInt(const char* text, long low, long high, long* out) {
  if (!text || !*text) return false;
  // strtol reports overflow only through errno, so a stale nonzero errno would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != 0 || v < low || v > high) return false;
  *out = v;
  return true;
}

// Same rules as ParseInt for a real number. NaN compares false against both bounds, so the
// isfinite test is what refuses "nan".
bool ParseReal(const char* text, double low, double high, double* out) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (errno != 0 || *end != 0 || !std::isfinite(v) || v < low || v > high) return false;
  *out = v;
  return true;
}

// The codes do not follow the help's order: reset is 2 and custom is 3.
int StartWithFromName(const std::string& name) {
  if (name == "keencolor") return 0;
  if (name == "previous") return 1;
  if (name == "reset") return 2;
  if (name == "custom") return 3;
  return -1;
}

// 0 to go on, 1 after --help, otherwise the exit code of a refused line.
int ParseArguments(int argc, char** argv, Options* o) {
  // Every option takes exactly one value; a repeated option keeps its last value.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 1;
    }
    // Null when the option is the last argument.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    // Unknown options are refused before the value check, so a stray "--bogus" at the end is
    // reported as unknown.
    if (a != "--start-with" && a != "--custom" && a != "--keencolor-set" && a != "--memory-set" &&
        a != "--strength" && a != "--level" && a != "-o")
      return Fail("unknown option " + a + " (see --help)");
    if (!v) return Fail(a + " needs a value");
    ++i;
    if (a == "--start-with") {
      o->startWith = StartWithFromName(v);
      if (o->startWith < 0) return Fail("--start-with takes keencolor, previous, custom or reset");
    } else if (a == "--custom") {
      o->customFile = v;
    } else if (a == "--keencolor-set") {
      if (!ParseInt(v, 0, 65087, &o->keenColorSet)) return Fail("--keencolor-set takes a whole number 0..65087");
      o->keenSet = true;
    } else if (a == "--memory-set") {
      if (!ParseInt(v, 0, 65056, &o->memoryColourSet)) return Fail("--memory-set takes a whole number 0..65056");
      o->memorySet = true;
    } else if (a == "--strength") {
      if (!ParseReal(v, 0.0, 1.0, &o->strength)) return Fail("--strength takes a number 0..1");
      o->strengthSet = true;
    } else if (a == "--level") {
      if (!ParseInt(v, 0, 7, &o->level)) return Fail("--level takes a whole number 0..7");
      o->levelSet = true;
    } else {
      o->output = v;
    }
  }
  // The required options are checked after the loop, so their order on the command line does not
  // matter.
  if (o->startWith < 0) return Fail("--start-with is required (see --help)");
  if (o->output.empty()) return Fail("-o ACTION.json is required");
  // A custom file is required only for start 3; given with another start it is still loaded by
  // BuildPrefs.
  if (o->startWith == 3 && o->customFile.empty()) return Fail("--start-with custom needs --custom FILE");
  return 0;
}

// The file name without its folder, as the filter shows it.
std::string BaseName(const std::string& path) {
  // Cuts after the last '/', '\' or ':'. "sets/warm.cfg" gives "warm.cfg", a name with no
  // separator comes back whole, and a trailing separator gives "".
  const size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Fills prefs from PrefsSetDefaults plus the given options. Returns 0, or 1 after printing why a
// custom file was refused.
int BuildPrefs(const Options& o, PrefsRecord* prefs) {
  PrefsSetDefaults(prefs);
  prefs->startWith = o.startWith;
  // The parsed ranges fit in int32_t.
  if (o.keenSet) prefs->keenColorSet = int32_t(o.keenColorSet);
  if (o.memorySet) prefs->memoryColourSet = int32_t(o.memoryColourSet);
  if (o.strengthSet) prefs->preferredSaturation = float(o.strength);
  if (o.levelSet) prefs->gridLevel = int32_t(o.level);
  // Tests the file name, not startWith, so any start given --custom carries the loaded custom
  // parameters and name.
  if (!o.customFile.empty()) {
    char detail[256];
    const int status = CustomSettingsLoad(&prefs->customPars, o.customFile.c_str(), detail, sizeof detail);
    if (status != 0) {
      // kErrOpen gets its own wording; every other nonzero status counts as an unusable file.
      std::string why = status == kErrOpen ? "cannot be opened" : "is not a usable custom settings file";
      if (*detail) why += ": " + std::string(detail);
      return Fail(o.customFile + " " + why + " (status " + std::to_string(status) + ")", 1);
    }
    const std::string name = BaseName(o.customFile);
    // snprintf truncates the base name to customName's size and keeps it terminated.
    std::snprintf(prefs->customName, sizeof prefs->customName, "%s", name.c_str());
  }
  return 0;
}

}  // namespace

// Exits 0 on success or --help, 2 for command-line errors and 1 when the custom file, the record
// or the action file fails.
int main(int argc, char** argv) {
  Options options;
  const int parsed = ParseArguments(argc, argv, &options);
  if (parsed == 1) return 0;
  if (parsed != 0) return parsed;

  auto prefs = std::make_unique<PrefsRecord>();
  if (const int status = BuildPrefs(options, prefs.get())) return status;
  std::vector<uint32_t> words;
  // The prefs become record words, and the words are encoded as text bytes.
  if (ScriptRecordFromPrefs(*prefs, words) != 0) return Fail("the scripting record could not be built", 1);
  const std::vector<uint8_t> text = ScriptEncodeText(words);

  host::ActionFile action;
  action.moduleName = kModuleName;
  host::DescriptorItem item;
  // The encoded record is the action's only descriptor item, stored as text under this key.
  item.key = PI_FOURCC('D', 't', ' ', ' ');
  item.type = typeText;
  item.bytes.assign(text.begin(), text.end());
  action.descriptor.push_back(item);
  std::string error;
  // SaveActionFile fills error on failure, and that text is printed.
  if (host::SaveActionFile(options.output, action, error) != 0) return Fail(error, 1);
  return 0;
}
