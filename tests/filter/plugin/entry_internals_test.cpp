// Entry-point rules that need the module's insides: the memory report of a
// block still held when a call returns, and the status-to-result rule.
#include "filter/base/guarded_alloc.h"
#include "filter/plugin/module_state.h"
#include "tests/filter/plugin/mini_host.h"

extern "C" void PluginMain(int16_t selector, void* record, intptr_t* data, int16_t* result);

namespace {

TEST(TintbayMemoryReport, HeldBlocksAndOverBudgetPeaksAreLoggedWithoutDiagnostics) {
  minihost::Scratch scratch;
  minihost::Host host;
  GuardedResetCounters();
  void* leaked = GuardedAlloc(1000);
  host.record.bufferSpace = 500;
  int16_t result = 1;
  PluginMain(filterSelectorContinue, &host.record, &host.data, &result);
  EXPECT_EQ(result, noErr);
  const std::string log = scratch.DebugLog();
  // The peak includes the call's own UI state on top of the held block.
  EXPECT_EQ(log.rfind("Over max: ul_maxTotal = ", 0), 0u) << log;
  EXPECT_NE(log.find(", bufferSpace = 500\n"), std::string::npos);
  EXPECT_NE(log.find("ul_nMallocs = 1\n"), std::string::npos);
  EXPECT_EQ(log.find("\nul_maxTotal = "), std::string::npos);  // that one is diagnostics only
  GuardedFree(leaked);

  // Nothing held, no budget exceeded: nothing written.
  minihost::Scratch quiet;
  GuardedResetCounters();
  host.record.bufferSpace = 0;
  PluginMain(filterSelectorContinue, &host.record, &host.data, &result);
  EXPECT_EQ(quiet.DebugLog(), "");
}

TEST(TintbayBlocks, ValidityRulesRejectOutOfRangeSettings) {
  ParametersBlock block{};
  block.magic = kParamsMagic;
  PrefsSetDefaults(&block.prefs);
  EXPECT_TRUE(ParametersBlockValid(block));
  struct Case {
    const char* name;
    void (*spoil)(ParametersBlock&);
  };
  const Case cases[] = {
      {"magic", [](ParametersBlock& b) { b.magic = 0; }},
      {"liveSliders", [](ParametersBlock& b) { b.prefs.liveSliders = 2; }},
      {"keenColorMode", [](ParametersBlock& b) { b.prefs.keenColorMode = 255; }},
      {"largeWindow", [](ParametersBlock& b) { b.prefs.largeWindow = 7; }},
      {"showSampleArea", [](ParametersBlock& b) { b.prefs.showSampleArea = 2; }},
      {"memory colour 5", [](ParametersBlock& b) { b.prefs.memoryColours[5].enabled = 2; }},
      {"readoutMode", [](ParametersBlock& b) { b.prefs.readoutMode = 3; }},
      {"gridLevel high", [](ParametersBlock& b) { b.prefs.gridLevel = 8; }},
      {"gridLevel low", [](ParametersBlock& b) { b.prefs.gridLevel = -1; }},
  };
  for (const auto& c : cases) {
    ParametersBlock spoiled = block;
    c.spoil(spoiled);
    EXPECT_FALSE(ParametersBlockValid(spoiled)) << c.name;
  }
}

}  // namespace
