// Private: the parsed automation script and what has been consumed of it,
// shared between the neutral part of the layer and the Qt driver.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace gui_auto {

// Ensures the script is loaded (from SysAutomationScript() unless a test set
// one); returns it (null json when there is none).
const nlohmann::json& Script();
// The steps for the next opening of dialog `id` (an empty array when the
// script says nothing about it); counts the opening.
nlohmann::json NextDialogSteps(int id);
// The next answer for a file chooser: true with `path` set, or true with
// `cancel` set for a null answer; false when the script has none left.
bool NextChooserAnswer(std::string* path, bool* cancel);
// Keys held by "hold" steps: bit 0 escape, then GuiMod* shifted left by one.
unsigned HeldKeys();
void SetHeldKeys(unsigned keys);
unsigned KeyBitsFromNames(const nlohmann::json& names);
std::string ScreenshotDir();
void Log(const std::string& line);

}  // namespace gui_auto
