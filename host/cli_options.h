// plughost's options in one table: each row is an option's name, the value
// it takes, its help line, the commands that take it and what a batch does
// with it. Parsing, every command's --help and the batch's checks all read
// this table, so an option is added in one place. An option whose help or
// value differs between commands has one row per meaning.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

namespace plughost {

// Commands as bits, so that a row names all the commands that take it.
enum Command : unsigned {
  kInfo = 1u << 0,
  kAbout = 1u << 1,
  kFilter = 1u << 2,
  kOpen = 1u << 3,
  kSave = 1u << 4,
  kEveryCommand = kInfo | kAbout | kFilter | kOpen | kSave,
};

// What the batch form (-O OUTDIR) does with an option.
enum class BatchUse {
  kShared,     // handed to every file's run
  kOneRun,     // names one file or one session: refused with -O
  kBatchOnly,  // the batch's own (-O, -j, --as); a single run does not take it
};

struct Option {
  const char* shortName;  // "-o", or nullptr
  const char* name;       // "--output": the name the parsed value is kept under
  const char* argument;   // "FILE" as the help shows it; nullptr for a switch
  unsigned commands;      // Command bits
  BatchUse batch;
  // Said after the name as typed when the value is missing or refused:
  // "needs a FILE", "takes 0..9".
  const char* rule;
  // Whole-number values: the accepted range. min > max: any text.
  long long min, max;
  // Help text; '\n' starts a continuation line under the text column.
  // nullptr: not listed in the command's help (the main help tells of it).
  const char* help;
};

std::span<const Option> Options();

// The row of `typed` ("-o" or "--output") for `command`, or nullptr.
const Option* FindOption(unsigned command, const std::string& typed);

// A decimal whole number from min to max, and nothing else.
bool ParseWhole(const std::string& text, long long min, long long max, long long& out);

// "<typed> <rule>", the usage message of a missing or refused value.
std::string RuleMessage(const Option& option, const std::string& typed);

// Takes the value after args[i] for `option` (advancing i) and checks a
// whole number against the row's range. 0, or -1 with the usage message.
int TakeValue(const Option& option, const std::vector<std::string>& args, size_t& i, std::string& value,
              std::string& message);

// A command line taken apart: values and switches under the option's long
// name (the last one given counts), everything else in order.
struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;

  bool has(const std::string& name) const { return values.count(name) != 0; }
  std::string text(const std::string& name, const std::string& fallback = "") const;
  long long number(const std::string& name, long long fallback) const;
};

// Parses a single run's arguments: options of `command` (batch-only ones
// are refused), and words that do not start with '-'. 0, or -1 with the
// usage message.
int ParseArgs(unsigned command, const std::vector<std::string>& args, ParsedArgs& parsed,
              std::string& message);

// The help lines of `command`'s options, the text starting at `column`;
// `batchOnly` picks the batch's own options instead of the others.
std::string OptionsHelp(unsigned command, int column, bool batchOnly = false);

}  // namespace plughost
