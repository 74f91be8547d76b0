// Module loading: a real module loads and can be called; anything that is
// not a module (missing, text, folder, a library without resources, a module
// without its entry point) is refused with one clear line.
#include <fstream>

#include "tests/host/test_support.h"

namespace {

class ModuleLoading : public hosttest::ScratchDir {};

TEST_F(ModuleLoading, BadModulePathsAreRefusedClearly) {
  std::ofstream(path("notes.so")) << "this is a text file\n";
  struct Case {
    std::string path;
    const char* expected;
  } cases[] = {
      {path("missing.so"), "No such file"},
      {path("notes.so"), "is not a loadable module"},
      {dir.string(), "not a regular file"},
      {HOST_TEST_PLAIN, "no resource table"},
      {HOST_TEST_NOENTRY, "does not export its entry point TestFilterMain"},
  };
  for (const Case& c : cases) {
    host::Module module;
    std::string error;
    EXPECT_EQ(host::LoadModule(c.path, {}, module, error), -1) << c.path;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    EXPECT_EQ(module.entry, nullptr);
    EXPECT_EQ(module.library, nullptr);
  }
}

TEST_F(ModuleLoading, AboutAndFreshCopies) {
  host::Module module;
  std::string error;
  ASSERT_EQ(host::LoadModule(HOST_TEST_FILTER, {}, module, error), 0) << error;
  EXPECT_EQ(host::RunAbout(module), noErr) << "the about record carries platform data and the basic suite";

  host::LoadOptions fresh;
  fresh.freshCopy = true;
  host::Module copy;
  ASSERT_EQ(host::LoadModule(HOST_TEST_FILTER, fresh, copy, error), 0) << error;
  EXPECT_NE(copy.library, module.library) << "a private copy is a separate load";
  const std::string copyPath = copy.copyPath;
  EXPECT_TRUE(std::filesystem::exists(copyPath));
  copy.unload();
  EXPECT_FALSE(std::filesystem::exists(copyPath)) << "the private copy is removed on unload";
}

}  // namespace
