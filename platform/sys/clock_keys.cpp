// Millisecond clock and key state. Without a GUI provider (or when it cannot
// tell) the automation script's "keys" list says which keys are held, so
// unattended runs and tests can hold Control and Shift.
#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/sys/sys.h"

namespace {
// Process-wide: the windowing layer installs it once for the one keyboard.
SysKeyStateProvider gKeyProvider = nullptr;

const char* KeyName(SysKey key) {
  switch (key) {
    case SysKeyEscape: return "escape";
    case SysKeyControl: return "control";
    case SysKeyAlt: return "alt";
    case SysKeyShift: return "shift";
  }
  return "";
}
}  // namespace

uint32_t SysTickCount() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SysSetKeyStateProvider(SysKeyStateProvider provider) { gKeyProvider = provider; }

bool SysKeyDown(SysKey key) {
  if (gKeyProvider) {
    const int state = gKeyProvider(key);
    if (state >= 0) return state != 0;
  }
  const std::string text = SysAutomationScript();
  if (text.empty()) return false;
  const auto script = nlohmann::json::parse(text, nullptr, false);
  if (!script.is_object()) return false;
  const auto keys = script.find("keys");
  if (keys == script.end() || !keys->is_array()) return false;
  for (const auto& k : *keys)
    if (k.is_string() && k.get<std::string>() == KeyName(key)) return true;
  return false;
}
