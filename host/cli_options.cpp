// The table of plughost's options and the parsing and help built on it.
#include "host/cli_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "format/plugin/sorrpsf.h"

namespace plughost {
namespace {

// A row with a real range puts its bounds here instead, for example 1 and 1000 for --ratio, and
// TakeValue parses its value as a whole number within them.
constexpr long long kText = 1, kNoRange = 0;  // min > max: the value is any text
// A row belongs to every command whose bit its mask holds, so these masks let one row serve
// several commands.
constexpr unsigned kFormat = kOpen | kSave;
constexpr unsigned kRuns = kFilter | kOpen | kSave;

// This ties the "1 to 33 characters" in the save --key help to the constant, so changing the
// constant stops the build until the help is updated.
static_assert(kSorrpsfMaxKeyText == 33, "the save help names the longest key");

// Rows in the order the help lists them; a command lists only its own.
const Option kOptions[] = {
    {"-o", "--output", "FILE", kFilter, BatchUse::kOneRun, "needs a FILE", kText, kNoRange,
     "the result image (required)"},
    {"-o", "--output", "FILE", kOpen, BatchUse::kOneRun, "needs a FILE", kText, kNoRange,
     "the image file to write (required)"},
    {"-o", "--output", "FILE", kSave, BatchUse::kOneRun, "needs a FILE", kText, kNoRange,
     "the file to write (required; removed again on failure)"},
    {nullptr, "--quality", "P", kSave, BatchUse::kShared, "takes a whole number from 0 to 100", 0, 100,
     "quality in percent (0..100)"},
    {nullptr, "--ratio", "N", kSave, BatchUse::kShared, "takes a whole number from 1 to 1000", 1, 1000,
     "compression ratio 1:N (1..1000)"},
    {nullptr, "--size", "KB", kSave, BatchUse::kShared, "takes a number of kilobytes from 0 to 2097151", 0,
     INT32_MAX / 1024, "largest file size in kilobytes"},
    {nullptr, "--lossless", nullptr, kSave, BatchUse::kShared, nullptr, kText, kNoRange, "lossless coding"},
    {nullptr, "--striped", nullptr, kSave, BatchUse::kShared, nullptr, kText, kNoRange,
     "striped (baseline) coding instead of embedded"},
    {nullptr, "--colour-transform", "a|b|auto", kSave, BatchUse::kShared, "takes a, b or auto", kText, kNoRange,
     "colour transform of 8-bit RGB: a (default) or b; auto codes a sample\nwith both (and two raw-plane "
     "counts) and keeps the smallest\n(lossless coding; otherwise a)"},
    {nullptr, "--key", "TEXT", kOpen, BatchUse::kShared, "needs a TEXT", kText, kNoRange,
     "key for a protected file, typed into the module's key prompt\n(held in memory only; not with "
     "--ui-script)"},
    {nullptr, "--key", "TEXT", kSave, BatchUse::kShared, "needs a TEXT", kText, kNoRange,
     "protect with a key (1 to 33 characters) ..."},
    {nullptr, "--free-quality", "P", kSave, BatchUse::kShared, "takes a whole number from 0 to 100", 0, 100,
     "... above this quality in percent (0..100)"},
    {nullptr, "--enhance", "MASK", kSave, BatchUse::kShared, "needs a MASK image", kText, kNoRange,
     "grey image attached as an extra channel named \"Enhance\""},
    {nullptr, "--select", "T,L,B,R", kFilter, BatchUse::kShared, "needs T,L,B,R", kText, kNoRange,
     "filter only this rectangle: top, left, bottom, right in pixels\n"
     "(bottom and right exclusive); default the whole image"},
    {nullptr, "--max-space", "BYTES", kFilter, BatchUse::kShared,
     "needs a number of bytes from 1 to 2147483647", 1, INT32_MAX,
     "memory offered to the filter (default 536870912)"},
    {nullptr, "--monitor", "srgb|none", kFilter, BatchUse::kShared, "takes srgb or none", kText, kNoRange,
     "monitor description given to the filter (default srgb)"},
    {nullptr, "--title", "TEXT", kFilter, BatchUse::kOneRun, "needs TEXT", kText, kNoRange,
     "document title the filter sees (default: IN's file name)"},
    {nullptr, "--extra-names", "A,B", kFilter, BatchUse::kShared, "needs names", kText, kNoRange,
     "names of the extra channels after the colour channels"},
    {nullptr, "--record", "FILE", kFilter, BatchUse::kOneRun, "needs a FILE", kText, kNoRange,
     "save the scripting descriptor the filter leaves at finish\nas an action file (JSON)"},
    {nullptr, "--record", "FILE", kSave, BatchUse::kOneRun, "needs a FILE", kText, kNoRange,
     "save the module's scripting descriptor as an action file"},
    {nullptr, "--replay", "FILE", kFilter, BatchUse::kShared, "needs a FILE", kText, kNoRange,
     "hand an action file's descriptor back to the filter, asking it\nnot to show its dialog"},
    {nullptr, "--replay", "FILE", kSave, BatchUse::kShared, "needs a FILE", kText, kNoRange,
     "use an action file's descriptor instead of the options"},
    {nullptr, "--dialog", nullptr, kFilter, BatchUse::kOneRun, nullptr, kText, kNoRange,
     "with --replay: ask the filter to show its dialog"},
    {nullptr, "--dialog", nullptr, kSave, BatchUse::kOneRun, nullptr, kText, kNoRange,
     "show the module's options dialog (prefilled)"},
    {nullptr, "--silent", nullptr, kFilter, BatchUse::kShared, nullptr, kText, kNoRange,
     "with --replay: ask for a silent run (no dialog, no messages)"},
    {nullptr, "--silent", nullptr, kSave, BatchUse::kShared, nullptr, kText, kNoRange,
     "with --replay: silent play (no dialog)"},
    {nullptr, "--ui-script", "FILE", kFilter, BatchUse::kShared, "needs a FILE", kText, kNoRange,
     "automation script for the module's dialogs (sets VALLO_AUTOMATION);\n"
     "its \"colorPicks\": [[r, g, b], ...] answer the host's colour picker,\nwhich is refused otherwise"},
    {nullptr, "--ui-script", "FILE", kAbout | kFormat, BatchUse::kShared, "needs a FILE", kText, kNoRange,
     "automation script for the module's dialogs (sets VALLO_AUTOMATION)"},
    {nullptr, "--ui-log", "FILE", kAbout | kRuns, BatchUse::kOneRun, "needs a FILE", kText, kNoRange,
     "log of automated events (sets VALLO_AUTOMATION_LOG)"},
    {nullptr, "--screenshot", "DIR", kAbout | kRuns, BatchUse::kOneRun, "needs a DIR", kText, kNoRange,
     "save every dialog as DIR/dialog_<id>.png"},
    {nullptr, "--jpeg-quality", "N", kFilter | kOpen, BatchUse::kShared, "takes 1..100", 1, 100,
     "quality of a JPEG result, 1..100 (default 92)"},
    {nullptr, "--compression", "C", kFilter, BatchUse::kShared, "needs none, lzw, deflate or zstd", kText,
     kNoRange,
     "compression of a TIFF result: none, lzw, deflate or zstd\n(default: the TIFF input's own, else "
     "deflate)"},
    {nullptr, "--compression", "C", kOpen, BatchUse::kShared, "needs none, lzw, deflate or zstd", kText,
     kNoRange, "compression of a TIFF result: none, lzw, deflate (default) or zstd"},
    {nullptr, "--png-level", "N", kFilter | kOpen, BatchUse::kShared, "takes 0..9", 0, 9,
     "zlib level of a PNG result, 0 (fastest) .. 9 (smallest)"},
    {nullptr, "--no-progress", nullptr, kFilter, BatchUse::kShared, nullptr, kText, kNoRange,
     "no progress bar (it is drawn only when standard error is a terminal)"},
    {nullptr, "--lenient", nullptr, kFilter | kSave, BatchUse::kShared, nullptr, kText, kNoRange,
     "replay an action file that is newer than this plughost, or holds no\nsetting the module knows, with a warning instead of refusing it"},
    {nullptr, "--drop-alpha", nullptr, kSave, BatchUse::kShared, nullptr, kText, kNoRange,
     "save the colour channels of an image with alpha alone\n(SXF cannot hold alpha; without this such an image is refused)"},
    {"-O", "--output-dir", "DIR", kRuns, BatchUse::kBatchOnly, "needs a folder", kText, kNoRange,
     "write each result to DIR/<name>.<ext> instead of -o (the folder must exist)"},
    {"-j", "--jobs", "N", kRuns, BatchUse::kBatchOnly, "takes a number of workers from 1 to 256", 1, 256,
     "worker processes, 1..256 (default: the number of processors)"},
    {nullptr, "--as", "png|tif|jpg", kFilter | kOpen, BatchUse::kBatchOnly, "takes png, tif or jpg", kText,
     kNoRange, "kind of every result (default: the input's extension)"},
    // Taken out before the command is known (see the main help).
    {nullptr, "--max-pixels", "N", kEveryCommand, BatchUse::kShared,
     "takes a number of pixels from 1 to 4294836225", 1, 4294836225LL, nullptr},
    {"-t", "--threads", "N", kEveryCommand, BatchUse::kShared, "takes a number of threads from 1 to 64", 1, 64,
     nullptr},
    {nullptr, "--lang", "zh|en|de", kEveryCommand, BatchUse::kShared, "takes zh, en or de", kText, kNoRange,
     nullptr},
};

}  // namespace

// Parses in base 10, and the whole text must be used. "" fails at once, "12x" fails on the
// trailing character, a value too large for long long sets errno, and "300" against a maximum of
// 256 fails the range test. out is only written on success.
bool ParseWhole(const std::string& text, long long min, long long max, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || !end || *end != 0 || v < min || v > max) return false;
  out = v;
  return true;
}

// The span covers every row, including rows with no help text and batch-only rows.
std::span<const Option> Options() { return kOptions; }

// Returns the first row whose command mask matches and whose long or short name equals the typed
// word exactly. Some names, such as -o and --record, have one row per command, and the mask picks
// the right one.
const Option* FindOption(unsigned command, const std::string& typed) {
  for (const Option& o : kOptions)
    if ((o.commands & command) != 0 && (typed == o.name || (o.shortName && typed == o.shortName))) return &o;
  return nullptr;
}

// For example, "--ratio takes a whole number from 1 to 1000". A row without a rule reads "takes no
// value".
std::string RuleMessage(const Option& option, const std::string& typed) {
  return typed + " " + (option.rule ? option.rule : "takes no value");
}

// On success i moves past the value, so ParseArgs does not read the value again. The next word is
// taken whatever it is, even one starting with '-'. A ranged row also needs the value to pass
// ParseWhole.
int TakeValue(const Option& option, const std::vector<std::string>& args, size_t& i, std::string& value,
              std::string& message) {
  const std::string& typed = args[i];
  long long n = 0;
  if (i + 1 >= args.size() ||
      (option.min <= option.max && !ParseWhole(args[i + 1], option.min, option.max, n))) {
    message = RuleMessage(option, typed);
    return -1;
  }
  value = args[++i];
  return 0;
}

std::string ParsedArgs::text(const std::string& name, const std::string& fallback) const {
  const auto at = values.find(name);
  return at == values.end() ? fallback : at->second;
}

// No check is made here: a row with a range was checked against it when parsed, and an absent
// option returns the fallback.
long long ParsedArgs::number(const std::string& name, long long fallback) const {
  // Values were checked against their range when parsed.
  const auto at = values.find(name);
  return at == values.end() ? fallback : std::strtoll(at->second.c_str(), nullptr, 10);
}

// Walks the arguments once. Values are stored under the long name, so -o and --output fill the
// same entry, and a repeated option keeps its last value. A flag is stored as "" so that its key
// is present. A word starting with '-' that is not among this command's rows, a lone "-" included,
// is unknown; an empty word counts as positional.
int ParseArgs(unsigned command, const std::vector<std::string>& args, ParsedArgs& parsed,
              std::string& message) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const Option* option = FindOption(command, a);
    // Batch-only options, -O among them, are refused by this one-run parser with a message
    // pointing to -O.
    if (option && option->batch == BatchUse::kBatchOnly) {
      message = a + " is for batches, with -O OUTDIR";
      return -1;
    } else if (option && option->argument) {
      std::string value;
      if (TakeValue(*option, args, i, value, message) != 0) return -1;
      parsed.values[option->name] = value;
    } else if (option) {
      parsed.values[option->name] = "";
    } else if (!a.empty() && a[0] == '-') {
      message = "unknown option " + a;
      return -1;
    } else {
      parsed.positional.push_back(a);
    }
  }
  return 0;
}

// Rows without help (--max-pixels, -t, --lang) are never listed. batchOnly chooses between the
// batch-only rows and all the others.
std::string OptionsHelp(unsigned command, int column, bool batchOnly) {
  std::string out;
  for (const Option& o : kOptions) {
    if ((o.commands & command) == 0 || !o.help || (o.batch == BatchUse::kBatchOnly) != batchOnly) continue;
    std::string label = "  ";
    if (o.shortName) label += std::string(o.shortName) + ", ";
    label += o.name;
    if (o.argument) label += std::string(" ") + o.argument;
    // The label is padded to column, or by two spaces if it would come within two of it. With
    // column 24, "  -o, --output FILE" (19 characters) gets 5 spaces; with column 25, "
    // --colour-transform a|b|auto" (29 characters) gets 2.
    label.append(label.size() + 2 <= size_t(column) ? size_t(column) - label.size() : 2, ' ');
    out += label;
    // Each line break in the help text is followed by column spaces, so continuation lines line up
    // under the first line.
    for (const char* c = o.help; *c; ++c) {
      out += *c;
      if (*c == '\n') out.append(size_t(column), ' ');
    }
    out += '\n';
  }
  return out;
}

}  // namespace plughost
