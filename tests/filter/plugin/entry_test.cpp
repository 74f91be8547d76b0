// The filter entry point through the real module: selectors, result codes,
// the host-kept blocks and the diagnostics switch.
#include <new>
#include <stdexcept>

#include "tests/filter/plugin/mini_host.h"

namespace {

using minihost::Host;
using minihost::Module;
using minihost::Scratch;

// First 32-bit word of both blocks the module leaves with the host; the tests read it to tell a
// block the module made from a foreign one.
constexpr uint32_t kMagic = 0x4C557031;

// One host record goes through parameters, prepare, start, continue and finish in run order, and
// later calls reuse the blocks the first call made.
TEST(TintbayEntry, RunsTheSelectorsOfAHostRunWithTheirResults) {
  Scratch scratch;
  Module module(scratch.dir);
  ASSERT_TRUE(module.ok());
  Host host;
  EXPECT_EQ(module.Call(filterSelectorParameters, &host.record, &host.data), noErr);
  ASSERT_NE(host.record.parameters, nullptr);
  ASSERT_NE(host.data, 0);
  EXPECT_EQ(*host.Block<uint32_t>(host.record.parameters), kMagic);
  // host.data holds the data block's handle as an integer, so it is cast back to a Handle before
  // the block is read.
  EXPECT_EQ(*host.Block<uint32_t>(reinterpret_cast<Handle>(host.data)), kMagic);
  EXPECT_EQ(module.Call(filterSelectorPrepare, &host.record, &host.data), noErr);
  // This host serves no image: the start refuses it.
  EXPECT_EQ(module.Call(filterSelectorStart, &host.record, &host.data), errPlugInHostInsufficient);
  // The three rectangles get non-zero values so that continue visibly clears them; one field of
  // each is enough to see the reset.
  host.record.inRect = Rect{1, 2, 3, 4};
  host.record.outRect = Rect{1, 2, 3, 4};
  host.record.maskRect = Rect{1, 2, 3, 4};
  EXPECT_EQ(module.Call(filterSelectorContinue, &host.record, &host.data), noErr);
  EXPECT_EQ(host.record.inRect.bottom, 0);
  EXPECT_EQ(host.record.outRect.right, 0);
  EXPECT_EQ(host.record.maskRect.top, 0);
  EXPECT_EQ(module.Call(filterSelectorFinish, &host.record, &host.data), noErr);
  // Every lock was matched by an unlock.
  for (auto& [h, block] : minihost::Handles()) EXPECT_EQ(block->locks, 0);
}

// A host short of a callback hears which host version offers it: string
// 16992 with the version in place of its "^1".
TEST(TintbayEntry, AHostWithoutTheCallbacksIsToldWhichVersionItNeeds) {
  Scratch scratch;
  Module module(scratch.dir);
  // strips says whether the host gets an advanceState callback; version is the host version the
  // refusal must name for that host.
  const struct {
    bool strips;
    const char* version;
  } cases[] = {{false, "3.0"}, {true, "2.5.2"}};
  for (const auto& c : cases) {
    Host host;
    // With advanceState supplied the host still lacks a callback, and the message then names 2.5.2
    // instead of 3.0.
    if (c.strips) host.record.advanceState = [] { return OSErr(noErr); };
    ASSERT_EQ(module.Call(filterSelectorParameters, &host.record, &host.data), noErr);
    ASSERT_EQ(module.Call(filterSelectorPrepare, &host.record, &host.data), noErr);
    EXPECT_EQ(module.Call(filterSelectorStart, &host.record, &host.data), errPlugInHostInsufficient);
    const std::string box = std::string("message box [] 此主机程序不提供所需的回调功能。需要 Photoshop ") + c.version +
                            " 或更高版本兼容的主机程序。";
    EXPECT_NE(scratch.AutomationLog().find(box), std::string::npos) << scratch.AutomationLog();
  }
}

TEST(TintbayEntry, ForeignOrMissingBlocksAreCreatedAfresh) {
  Scratch scratch;
  Module module(scratch.dir);
  Host host;
  ASSERT_EQ(module.Call(filterSelectorParameters, &host.record, &host.data), noErr);

  // A parameters block with the wrong magic: prepare starts over with new handles.
  Handle old = host.record.parameters;
  *host.Block<uint32_t>(old) = 0x12345678;
  // Prepare answers noErr for the foreign block: it replaces the handle, so the new one differs
  // from old and starts with kMagic.
  EXPECT_EQ(module.Call(filterSelectorPrepare, &host.record, &host.data), noErr);
  EXPECT_NE(host.record.parameters, old);
  EXPECT_EQ(*host.Block<uint32_t>(host.record.parameters), kMagic);

  // Missing handles before start are created too.
  Host fresh;
  // No parameters call comes first here, so both the parameters handle and the data block come
  // from prepare alone.
  EXPECT_EQ(module.Call(filterSelectorPrepare, &fresh.record, &fresh.data), noErr);
  EXPECT_NE(fresh.record.parameters, nullptr);
  EXPECT_NE(fresh.data, 0);
}

TEST(TintbayEntry, MissingHostServicesGiveTheirCodes) {
  Scratch scratch;
  Module module(scratch.dir);
  Host host;
  host.record.handleProcs = nullptr;
  EXPECT_EQ(module.Call(filterSelectorParameters, &host.record, &host.data), errPlugInHostInsufficient);
  // Finish gives errPlugInHostInsufficient although this host has no blocks either, so the missing
  // handle service is checked before the blocks are.
  EXPECT_EQ(module.Call(filterSelectorFinish, &host.record, &host.data), errPlugInHostInsufficient);
  Host noHandles;
  // Finish needs the blocks of the run; without them the parameters are bad.
  EXPECT_EQ(module.Call(filterSelectorFinish, &noHandles.record, &noHandles.data), filterBadParameters);
}

TEST(TintbayEntry, UnknownSelectorStillOpensClosesAndReports) {
  Scratch scratch;
  // Control and shift held together when the module first runs turn diagnostics on, which is what
  // fills the debug log below.
  scratch.HoldKeys("[\"control\", \"shift\"]");
  Module module(scratch.dir);
  Host host;
  // Selector 42 matches no known selector; it still returns noErr, logs the open, close and memory
  // summary lines, and creates no parameters block.
  EXPECT_EQ(module.Call(42, &host.record, &host.data), noErr);
  const std::string log = scratch.DebugLog();
  EXPECT_NE(log.find("Ui_State_Open : Diagnostics enabled"), std::string::npos) << log;
  EXPECT_NE(log.find("Ui_State_Close"), std::string::npos);
  EXPECT_NE(log.find("ul_maxTotal = "), std::string::npos);
  EXPECT_EQ(host.record.parameters, nullptr);
}

TEST(TintbayEntry, DiagnosticsAreDecidedAtTheFirstCallOnly) {
  {
    Scratch scratch;
    scratch.HoldKeys("[\"control\", \"shift\"]");
    Module module(scratch.dir);
    Host host;
    module.Call(filterSelectorAbout, &host.about, &host.data);
    scratch.HoldKeys("[]");
    module.Call(filterSelectorParameters, &host.record, &host.data);
    const std::string log = scratch.DebugLog();
    // rfind from position 0 can only match at the start, so this checks that the log begins with
    // the separator line.
    EXPECT_EQ(log.rfind("-------------------------------\n", 0), 0u) << log;
    EXPECT_NE(log.find("PluginMain: resSource = "), std::string::npos);
    EXPECT_NE(log.find("DoAbout..."), std::string::npos);
    // Still on after the keys were let go.
    EXPECT_NE(log.find("...DoParameters"), std::string::npos);
    EXPECT_NE(scratch.AutomationLog().find("Tintbay Diagnostics enabled"), std::string::npos);
  }
  // Each first key set lacks control, shift or both; holding both at the second call must not turn
  // diagnostics on, so the log stays empty.
  for (const char* firstKeys : {"[]", "[\"shift\"]", "[\"control\"]"}) {
    Scratch scratch;
    scratch.HoldKeys(firstKeys);
    Module module(scratch.dir);
    Host host;
    module.Call(filterSelectorParameters, &host.record, &host.data);
    scratch.HoldKeys("[\"control\", \"shift\"]");  // too late
    module.Call(filterSelectorPrepare, &host.record, &host.data);
    EXPECT_EQ(scratch.DebugLog(), "") << firstKeys;
  }
}

TEST(TintbayEntry, PrepareMeasuresThePreviewAreaOfTheEditingDialog) {
  Scratch scratch;
  scratch.HoldKeys("[\"control\", \"shift\"]");
  Module module(scratch.dir);
  Host host;
  // Rect is top, left, bottom, right: a filter area of 2000 rows by 3000 columns.
  host.record.filterRect = Rect{0, 0, 2000, 3000};
  ASSERT_EQ(module.Call(filterSelectorParameters, &host.record, &host.data), noErr);
  ASSERT_EQ(module.Call(filterSelectorPrepare, &host.record, &host.data), noErr);
  const std::string log = scratch.DebugLog();
  EXPECT_NE(log.find("... GetMinMaxPrevInitProc"), std::string::npos) << log;
  EXPECT_EQ(log.find("GetMinMaxPrev failed"), std::string::npos);
  EXPECT_NE(log.find("Tell Photoshop: maxSpace = "), std::string::npos);
  EXPECT_GT(host.record.bufferSpace, 0);
  // Bytes 4 and 5 of the data block hold rowSkip as a 16-bit value; prepare must have set it above
  // one row.
  EXPECT_GT(*reinterpret_cast<int16_t*>(host.Block<char>(reinterpret_cast<Handle>(host.data)) + 4), 1);  // rowSkip
}

TEST(TintbayEntry, AboutNeedsNoHandles) {
  Scratch scratch;
  Module module(scratch.dir);
  Host host;
  EXPECT_EQ(module.Call(filterSelectorAbout, &host.about, &host.data), noErr);
  // data stays 0, so About allocates no data block; it runs on host.about rather than host.record.
  EXPECT_EQ(host.data, 0);
  EXPECT_NE(scratch.AutomationLog().find("dialog 6002"), std::string::npos) << scratch.AutomationLog();
}

}  // namespace

// A host written in C++ may throw from its callbacks, as its allocator does
// when memory runs out: the module turns that into a result code and still
// unlocks every handle it locked.
TEST(TintbayEntry, ExceptionsFromTheHostBecomeResultsWithEveryHandleUnlocked) {
  // Static because lockProc takes a plain function pointer, so the lambda below cannot capture and
  // reaches its state only through these.
  static int locksBeforeThrow = 0;
  static int kind = 0;
  const struct {
    int kind;
    int16_t result;
  } cases[] = {{0, memFullErr}, {1, filterBadParameters}};
  for (const auto& c : cases) {
    // With 0 the first lock throws; with 1 one handle is already locked when the throw comes, so
    // unwinding must unlock it.
    for (int locks : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", locks before the throw " << locks);
      Scratch scratch;
      Module module(scratch.dir);
      Host host;
      ASSERT_EQ(module.Call(filterSelectorParameters, &host.record, &host.data), noErr);
      kind = c.kind;
      locksBeforeThrow = locks;
      host.procs.lockProc = [](Handle h, Boolean moveHigh) -> Ptr {
        // Post-decrement: starting at 1, the first call sees 1 and locks normally, the second sees
        // 0 and throws.
        if (locksBeforeThrow-- == 0) {
          if (kind == 0) throw std::bad_alloc();
          throw std::runtime_error("host failure");
        }
        return minihost::LockH(h, moveHigh);
      };
      EXPECT_EQ(module.Call(filterSelectorPrepare, &host.record, &host.data), c.result);
      for (auto& [h, block] : minihost::Handles()) EXPECT_EQ(block->locks, 0);
      // The module is still usable afterwards.
      host.procs.lockProc = minihost::LockH;
      EXPECT_EQ(module.Call(filterSelectorPrepare, &host.record, &host.data), noErr);
    }
  }
}
