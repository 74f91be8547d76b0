/*
 * Loads JSON from files and text under a size cap and a nesting-depth limit, and checks the shape
 * of an automation script. ReadJsonFile opens a regular file, reads at most the cap and hands the
 * text to ParseJsonText, which checks the depth before parsing. CheckAutomationScript then walks a
 * parsed script's members, checking each dialog step through StepProblem and counting steps and
 * drag points against the automation limits. Every function returns 0, or -1 with a one-line
 * `error`.
 */
#include "host/json_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sys/json_nesting.h"
#include "platform/sys/automation_limits.h"
#include "platform/sys/regular_file.h"

namespace host {

using nlohmann::json;

int ParseJsonText(const std::string& text, json& out, std::string& error) {
  // Depth is checked on the raw text, so too deeply nested input never reaches the parser.
  if (!JsonNestingWithin(text, kMaxJsonDepth)) {
    error = "nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
    return -1;
  }
  // With exceptions off, bad input comes back as a discarded value rather than a throw.
  out = json::parse(text, nullptr, false);
  if (out.is_discarded()) {
    error = "not valid JSON";
    return -1;
  }
  return 0;
}

int ReadJsonFile(const std::string& path, const char* what, json& out, std::string& error) {
  int kind = kSysFileRegular;
  std::string refusal;
  const int fd = SysOpenRegularFile(path.c_str(), false, &kind, &refusal);
  if (fd < 0) {
    // A missing file and one that exists but cannot be read get different wording.
    error = (kind == kSysFileMissing ? "cannot open " : "cannot read ") + refusal;
    return -1;
  }
  struct stat st {};
  std::string text;
  bool ok = ::fstat(fd, &st) == 0;
  // A file already over the cap by its stat size is refused unread; `error` stays empty so the
  // too-large message below applies.
  if (ok && size_t(st.st_size) > kMaxJsonFileBytes) {
    ok = false;
  } else if (ok) {
    // The size is read again, bounded: the file may grow meanwhile.
    char buffer[65536];
    // Reading stops as soon as the text passes the cap; interrupted reads are retried.
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      text.append(buffer, size_t(n));
      if (text.size() > kMaxJsonFileBytes) {
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  if (!ok) {
    // An empty error means the size was the problem, since read failures set their own text; the
    // cap is shown in whole MiB.
    if (error.empty())
      error = path + " is too large for " + what + " (at most " + std::to_string(kMaxJsonFileBytes >> 20) + " MiB)";
    return -1;
  }
  std::string why;
  if (ParseJsonText(text, out, why) != 0) {
    error = path + " is not " + what + ": " + why;
    return -1;
  }
  return 0;
}

namespace {

// A point is [x, y] with numbers of any kind.
bool IsPoint(const json& p) { return p.is_array() && p.size() == 2 && p[0].is_number() && p[1].is_number(); }

// A single name or a list of names; an empty list passes.
bool IsKeyNames(const json& v) {
  if (v.is_string()) return true;
  if (!v.is_array()) return false;
  for (const json& n : v)
    if (!n.is_string()) return false;
  return true;
}

// "" when the step is well typed, else what is wrong with it.
std::string StepProblem(const json& step) {
  // Members with other names are not checked and pass.
  if (!step.is_object()) return "a step is not an object";
  for (auto it = step.begin(); it != step.end(); ++it) {
    const std::string& k = it.key();
    const json& v = it.value();
    bool ok = true;
    if (k == "set" || k == "click" || k == "mouse" || k == "drag" || k == "check" || k == "popup" ||
        k == "wait" || k == "end")
      ok = v.is_number_integer();
    else if (k == "text" || k == "key" || k == "screenshot")
      ok = v.is_string();
    else if (k == "at")
      ok = IsPoint(v);
    else if (k == "path") {
      // Every element must be a point; an empty path passes.
      ok = v.is_array();
      for (const json& p : v) ok = ok && IsPoint(p);
    } else if (k == "hold" || k == "release" || k == "modifiers")
      ok = IsKeyNames(v);
    if (!ok) return "step member \"" + k + "\" has the wrong type";
  }
  return "";
}

}  // namespace

// Unknown top-level members are allowed; only the named ones are type-checked.
int CheckAutomationScript(const json& script, std::string& error) {
  if (!script.is_object()) {
    error = "the script is not a JSON object";
    return -1;
  }
  // Sets the message for a member of the wrong type and yields -1 for the caller to return.
  auto wrong = [&](const std::string& member, const char* expected) {
    error = "\"" + member + "\" must be " + expected;
    return -1;
  };
  for (auto it = script.begin(); it != script.end(); ++it) {
    const std::string& k = it.key();
    const json& v = it.value();
    if (k == "keys") {
      if (!IsKeyNames(v)) return wrong(k, "a key name or a list of key names");
    } else if (k == "screenshotDir") {
      if (!v.is_string()) return wrong(k, "a folder name");
    } else if (k == "messageBoxes") {
      if (!v.is_array()) return wrong(k, "a list of answers");
      for (const json& a : v)
        if (!a.is_string() && !a.is_number_integer()) return wrong(k, "a list of \"ok\", \"cancel\" or button numbers");
    } else if (k == "choosers") {
      if (!v.is_array()) return wrong(k, "a list of file names");
      for (const json& a : v)
        if (!a.is_string() && !a.is_null()) return wrong(k, "a list of file names or null");
    } else if (k == "colorPicks") {
      if (!v.is_array()) return wrong(k, "a list of [r, g, b]");
      for (const json& p : v)
        if (!p.is_array() || p.size() != 3 || !p[0].is_number_integer() || !p[1].is_number_integer() ||
            !p[2].is_number_integer())
          return wrong(k, "a list of [r, g, b] with whole numbers");
    } else if (k == "dialogs") {
      if (!v.is_object()) return wrong(k, "an object of dialog ids");
      size_t steps = 0;
      for (auto d = v.begin(); d != v.end(); ++d) {
        const std::string where = "dialog " + d.key() + ": ";
        if (!d->is_array()) return wrong("dialogs\": \"" + d.key(), "a list of steps");
        // The first entry decides the form: all lists of steps, one list per opening, or all
        // single steps; an empty dialog passes.
        const bool perOpening = !d->empty() && (*d)[0].is_array();
        for (const json& entry : *d) {
          if (perOpening != entry.is_array()) {
            error = where + "mixes steps and lists of steps";
            return -1;
          }
          // A single step is wrapped in a one-element array, so both forms share one loop.
          for (const json& step : perOpening ? entry : json::array({entry})) {
            std::string problem = StepProblem(step);
            // Checked only once the step's types are right, so the size counts points.
            if (problem.empty() && step.contains("path") && step["path"].size() > kSysAutomationMaxDragPoints)
              problem = "a drag path has " + std::to_string(step["path"].size()) + " points, more than the " +
                        std::to_string(kSysAutomationMaxDragPoints) + " a script may give";
            // Steps are counted over all dialogs together, only for steps without another problem.
            if (problem.empty() && ++steps > kSysAutomationMaxSteps)
              problem = "the script has more than the " + std::to_string(kSysAutomationMaxSteps) + " steps it may give";
            if (!problem.empty()) {
              error = where + problem;
              return -1;
            }
          }
        }
      }
    }
  }
  return 0;
}

}  // namespace host
