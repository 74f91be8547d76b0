// A minimal host for driving the filter entry point in tests: malloc-backed
// handles with lock counts, a filter record, and a scratch environment
// (preference folder, automation script and log) per test.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/pluginapi/pluginapi.h"

namespace minihost {

struct HandleBlock {
  std::string bytes;
  int locks = 0;
};

inline std::map<Handle, HandleBlock*>& Handles() {
  static std::map<Handle, HandleBlock*> handles;
  return handles;
}

inline Handle NewH(int32_t size) {
  auto* b = new HandleBlock;
  b->bytes.assign(size_t(size), '\xAB');  // not zero: the module must set every field
  auto h = reinterpret_cast<Handle>(b);
  Handles()[h] = b;
  return h;
}
inline void DisposeH(Handle h) {
  delete Handles()[h];
  Handles().erase(h);
}
inline int32_t SizeH(Handle h) { return int32_t(Handles()[h]->bytes.size()); }
inline OSErr SetSizeH(Handle h, int32_t n) {
  Handles()[h]->bytes.resize(size_t(n));
  return 0;
}
inline Ptr LockH(Handle h, Boolean) {
  auto it = Handles().find(h);
  if (it == Handles().end()) return nullptr;
  ++it->second->locks;
  return it->second->bytes.data();
}
inline void UnlockH(Handle h) { --Handles()[h]->locks; }

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh copy of the module under a new name loads as a new instance, so
// its first-call state starts over.
class Module {
 public:
  explicit Module(const std::string& dir) {
    static int serial = 0;
    path_ = dir + "/tintbay_copy" + std::to_string(serial++) + ".so";
    std::filesystem::copy_file(VALLO_BUILD_DIR "/plugins/tintbay.so", path_,
                               std::filesystem::copy_options::overwrite_existing);
    lib_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib_) entry_ = reinterpret_cast<PIEntryProc>(dlsym(lib_, "PluginMain"));
  }
  ~Module() {
    if (lib_) dlclose(lib_);
    std::filesystem::remove(path_);
  }
  bool ok() const { return entry_ != nullptr; }
  int16_t Call(int16_t selector, void* record, intptr_t* data) {
    int16_t result = 12345;
    entry_(selector, record, data, &result);
    return result;
  }

 private:
  std::string path_;
  void* lib_ = nullptr;
  PIEntryProc entry_ = nullptr;
};

// Per-test folders and environment: $XDG_CONFIG_HOME, the automation script
// and its log.
class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/vallo_test_XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("VALLO_AUTOMATION_LOG", (dir + "/automation.log").c_str(), 1);
    unsetenv("VALLO_AUTOMATION");
  }
  ~Scratch() {
    unsetenv("VALLO_AUTOMATION");
    unsetenv("VALLO_AUTOMATION_LOG");
    std::filesystem::remove_all(dir);
  }
  void HoldKeys(const char* keysJson) {
    std::ofstream(dir + "/script.json") << "{\"keys\": " << keysJson << "}";
    setenv("VALLO_AUTOMATION", (dir + "/script.json").c_str(), 1);
  }
  std::string DebugLog() const { return ReadAll(dir + "/config/Vallohue/ValloDebug.txt"); }
  std::string AutomationLog() const { return ReadAll(dir + "/automation.log"); }
  std::string dir;
};

struct Host {
  HandleProcs procs{1, 8, NewH, DisposeH, SizeH, SetSizeH, LockH, UnlockH, nullptr, nullptr};
  FilterRecord record{};
  AboutRecord about{};
  intptr_t data = 0;
  Host() {
    record.handleProcs = &procs;
    record.imageMode = plugInModeRGBColor;
    record.depth = 8;
    record.planes = 3;
    record.maxSpace = 100'000'000;
    record.filterRect = Rect{0, 0, 64, 64};
  }
  ~Host() {
    for (auto& [h, b] : Handles()) delete b;
    Handles().clear();
  }
  template <typename T>
  T* Block(Handle h) {
    return reinterpret_cast<T*>(Handles()[h]->bytes.data());
  }
};

}  // namespace minihost
