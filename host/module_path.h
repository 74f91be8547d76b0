// Finding a module by name ("tintbay") instead of by path: the folders an
// installed or built copy keeps its modules in, searched in a fixed order.
#pragma once

#include <string>
#include <vector>

namespace host {

// Environment variable with extra module folders, separated by ':'.
constexpr const char* kModulePathVariable = "VALLO_PLUGIN_PATH";

// The folders searched, in order: those of VALLO_PLUGIN_PATH, the folder of
// the running program, its build-tree neighbour (../plugins), its installed
// neighbour (../lib/vallo/plugins), any folders the program adds, and the
// folder chosen when the project was configured.
std::vector<std::string> ModuleSearchPath();
// Adds a folder relative to the running program ("../../vallo/plugins"),
// searched before the configured folder. For programs installed elsewhere
// than bin/ (the GIMP plug-in).
void AddProgramRelativeModuleFolder(const std::string& relative);

// (Also declared in host/host.h.) `nameOrPath` as given when it names a file (contains '/' or exists);
// otherwise the first "<folder>/<name>.so" (or "<folder>/<name>" when the
// name already ends in .so) found on the search path; otherwise unchanged,
// so that loading it reports the missing file in the usual words.
std::string ResolveModulePath(const std::string& nameOrPath);

}  // namespace host
