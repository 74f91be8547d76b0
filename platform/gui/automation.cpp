// The automation script: which dialogs are driven and how, answers for
// file choosers, keys held, and where screenshots go. The Qt driver walks
// the steps; this part only keeps the script and what was used of it.
//
// Script members this layer reads (the "keys" and "messageBoxes" members
// belong to the system layer):
//   "dialogs":   {"<dialog id>": [step, ...]}  steps for every opening, or
//                {"<dialog id>": [[step, ...], [step, ...]]} one list per
//                opening (the last list serves any further openings)
//   "choosers":  ["/path/file.txt", null, ...]  answers in order, null cancels
//   "screenshotDir": "folder"  every driven dialog saved as dialog_<id>.png
#include "platform/gui/automation.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/gui/gui.h"
#include "platform/sys/automation_limits.h"

namespace gui_auto {
namespace {

using nlohmann::json;

// The state of the process's one automation script (it comes from the
// environment or a test and drives every dialog of every run in order).
struct State {
  bool loaded = false;
  bool fromTest = false;  // set by GuiAutomationSetScript, not from the environment
  std::string text;
  json script;
  std::map<int, int> openings;
  size_t chooserIndex = 0;
  unsigned held = 0;
  std::string screenshotDir;
  bool screenshotDirSet = false;
};

State& S() {
  static State state;
  return state;
}

// What makes the script longer than a script may be, or "".
std::string Excess(const json& script) {
  if (!script.contains("dialogs") || !script["dialogs"].is_object()) return "";
  size_t steps = 0;
  auto count = [&steps](const json& step) -> std::string {
    ++steps;
    if (step.is_object() && step.contains("path") && step["path"].is_array() &&
        step["path"].size() > kSysAutomationMaxDragPoints)
      return "has a drag path of more than " + std::to_string(kSysAutomationMaxDragPoints) + " points";
    return "";
  };
  for (const json& list : script["dialogs"]) {
    if (!list.is_array()) continue;
    for (const json& entry : list) {
      if (entry.is_array()) {
        for (const json& step : entry)
          if (std::string why = count(step); !why.empty()) return why;
      } else if (std::string why = count(entry); !why.empty()) {
        return why;
      }
    }
  }
  if (steps > kSysAutomationMaxSteps)
    return "has more than " + std::to_string(kSysAutomationMaxSteps) + " steps";
  return "";
}

void Load(const std::string& text) {
  State& s = S();
  s.loaded = true;
  s.text = text;
  s.script = json();
  s.openings.clear();
  s.chooserIndex = 0;
  s.held = 0;
  if (text.empty()) return;
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    Log("automation: the script is not a JSON object; ignored");
    return;
  }
  const std::string excess = Excess(j);
  if (!excess.empty()) {
    const std::string line = "automation: the script " + excess + "; ignored";
    Log(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    return;
  }
  s.script = std::move(j);
}

}  // namespace

const json& Script() {
  // The environment's script is looked at again each time, so a host (or a
  // test) that points $VALLO_AUTOMATION elsewhere is followed; the same text
  // keeps what was used of it.
  State& s = S();
  if (!s.fromTest) {
    std::string text = SysAutomationScript();
    if (!s.loaded || text != s.text) Load(text);
  }
  return s.script;
}

json NextDialogSteps(int id) {
  const json& script = Script();
  int n = S().openings[id]++;
  if (!script.is_object() || !script.contains("dialogs") || !script["dialogs"].is_object()) return json::array();
  const json& dialogs = script["dialogs"];
  auto it = dialogs.find(std::to_string(id));
  if (it == dialogs.end() || !it->is_array() || it->empty()) return json::array();
  if ((*it)[0].is_array()) {
    size_t k = std::min<size_t>(size_t(n), it->size() - 1);
    return (*it)[k].is_array() ? (*it)[k] : json::array();
  }
  return *it;
}

bool NextChooserAnswer(std::string* path, bool* cancel) {
  const json& script = Script();
  if (!script.is_object() || !script.contains("choosers") || !script["choosers"].is_array()) return false;
  const json& answers = script["choosers"];
  if (S().chooserIndex >= answers.size()) return false;
  const json& a = answers[S().chooserIndex++];
  *cancel = !a.is_string();
  if (a.is_string()) *path = a.get<std::string>();
  return true;
}

unsigned HeldKeys() { return S().held; }
void SetHeldKeys(unsigned keys) { S().held = keys; }

unsigned KeyBitsFromNames(const json& names) {
  unsigned bits = 0;
  auto one = [&](const json& n) {
    if (!n.is_string()) return;
    std::string s = n.get<std::string>();
    if (s == "escape") bits |= 1;
    if (s == "control" || s == "ctrl") bits |= GuiModControl << 1;
    if (s == "alt") bits |= GuiModAlt << 1;
    if (s == "shift") bits |= GuiModShift << 1;
  };
  if (names.is_array()) {
    for (const json& n : names) one(n);
  } else {
    one(names);
  }
  return bits;
}

std::string ScreenshotDir() {
  State& s = S();
  if (s.screenshotDirSet) return s.screenshotDir;
  const json& script = Script();
  if (script.is_object() && script.contains("screenshotDir") && script["screenshotDir"].is_string())
    return script["screenshotDir"].get<std::string>();
  const char* env = std::getenv("VALLO_SCREENSHOT_DIR");
  return env ? env : "";
}

void Log(const std::string& line) { SysAutomationLog(line.c_str()); }

}  // namespace gui_auto

int GuiAutomationSetScript(const char* text) {
  gui_auto::Load(text ? text : "");
  // An empty text hands the script back to the environment.
  gui_auto::S().fromTest = text && *text;
  return gui_auto::Script().is_null() && text && *text ? kErrFormat : 0;
}

bool GuiAutomationActive() {
  const nlohmann::json& s = gui_auto::Script();
  return s.is_object() && !s.empty();
}

void GuiAutomationSetScreenshotDir(const char* dir) {
  gui_auto::S().screenshotDir = dir ? dir : "";
  gui_auto::S().screenshotDirSet = true;
}

int GuiAutomationKeyState(SysKey key) {
  unsigned held = gui_auto::HeldKeys();
  if (held == 0) return kSysKeyUnknown;
  unsigned bit = key == SysKeyEscape    ? 1u
                 : key == SysKeyControl ? GuiModControl << 1
                 : key == SysKeyAlt     ? GuiModAlt << 1
                                        : GuiModShift << 1;
  return (held & bit) ? 1 : kSysKeyUnknown;
}
