// Message boxes: shown by the GUI provider when there is one, otherwise
// written to standard error and the automation log and answered from the
// automation script.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/sys/sys.h"

namespace {
// Process-wide, as the automation script is: the provider is installed once,
// and the script's answers are consumed in order across every run.
SysMessageBoxProvider gBoxProvider = nullptr;
size_t gAnswered = 0;  // script answers consumed so far

int ScriptedAnswer(unsigned style) {
  const int unattended = (style & 0x0F) == SysMbOkCancel ? SysIdCancel : SysIdOk;
  const std::string text = SysAutomationScript();
  if (text.empty()) return unattended;
  const auto script = nlohmann::json::parse(text, nullptr, false);
  if (!script.is_object()) return unattended;
  const auto answers = script.find("messageBoxes");
  if (answers == script.end() || !answers->is_array() || gAnswered >= answers->size()) return unattended;
  const auto& a = (*answers)[gAnswered++];
  if (a.is_number_integer()) return a.get<int>();
  if (a == "cancel") return SysIdCancel;
  return SysIdOk;
}
}  // namespace

void SysSetMessageBoxProvider(SysMessageBoxProvider provider) { gBoxProvider = provider; }

int SysMessageBox(void* owner, const char* text, const char* caption, unsigned style) {
  if (!text) text = "";
  if (!caption) caption = "";
  if (gBoxProvider) {
    const int shown = gBoxProvider(owner, text, caption, style);
    if (shown > 0) return shown;
  }
  std::fprintf(stderr, "[%s] %s\n", caption, text);
  std::string line = std::string("message box [") + caption + "] " + text;
  SysAutomationLog(line.c_str());
  return ScriptedAnswer(style);
}
