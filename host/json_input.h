// JSON from outside the program (action files, automation scripts): read
// with a size cap from regular files only, and refused before parsing when
// nested deeper than any file we write, so nothing later walks, copies or
// re-dumps an unbounded tree. The parser is told never to throw.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace host {

constexpr size_t kMaxJsonFileBytes = size_t(4) << 20;
constexpr int kMaxJsonDepth = 64;

// 0, or -1 with `error` ("F: ..."). `what` names the kind of file in messages.
int ReadJsonFile(const std::string& path, const char* what, nlohmann::json& out, std::string& error);
// Depth-checked parse of text already in memory; -1 with `error` when it is
// not JSON or nested too deeply.
int ParseJsonText(const std::string& text, nlohmann::json& out, std::string& error);

// Checks every member of an automation script this program or a module
// reads has the type its reader expects. 0, or -1 with `error` naming it.
int CheckAutomationScript(const nlohmann::json& script, std::string& error);

}  // namespace host
