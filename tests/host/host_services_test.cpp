// The services behind the record: handles and buffers keep to their budget
// and refuse what the host never handed out; the property procs answer
// from the document; the monitor and memory options reach the record.
#include "host/host_context.h"
#include "tests/host/test_support.h"

namespace {

TEST(HostServices, HandlesAndBuffers) {
  host::HostContext context;
  // The Scope is made before any proc is used and stays alive for the whole test, and every proc
  // is taken from this same context.
  host::HostContext::Scope scope(&context);
  HandleProcs& h = context.handleProcs;
  Handle a = h.newProc(16);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(h.getSizeProc(a), 16);
  // A negative size is refused with a null handle rather than an allocation.
  EXPECT_EQ(h.newProc(-1), nullptr);
  Ptr p = h.lockProc(a, 1);
  ASSERT_NE(p, nullptr);
  // While locked with lockProc(a, 1) the handle may not grow to 1 MiB; once unlocked, the same
  // resize succeeds.
  EXPECT_NE(h.setSizeProc(a, 1 << 20), noErr) << "a locked handle must not move";
  h.unlockProc(a);
  EXPECT_EQ(h.setSizeProc(a, 1 << 20), noErr);
  int local = 0;
  // A stack address poses as a handle the context never handed out: locking it gives null and
  // disposing it leaves it alone.
  Handle foreign = reinterpret_cast<Handle>(&local);
  EXPECT_EQ(h.lockProc(foreign, 0), nullptr);
  h.disposeProc(foreign);  // ignored, not a crash
  h.disposeProc(a);
  h.disposeProc(a);  // twice: ignored
  // With a disposed once and the second dispose ignored, no handle is left live.
  EXPECT_EQ(context.liveHandles(), 0);

  // With a budget of 1000, allocating 600 leaves 400, so a second 600 fails with memFullErr and
  // leaves its ID null; freeing the first gives all 1000 back.
  context.bufferBudget = 1000;
  BufferProcs& b = context.bufferProcs;
  BufferID first = nullptr, second = nullptr;
  EXPECT_EQ(b.allocateProc(600, &first), noErr);
  EXPECT_EQ(b.spaceProc(), 400);
  EXPECT_EQ(b.allocateProc(600, &second), memFullErr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(b.lockProc(first, 0), nullptr);
  b.freeProc(first);
  EXPECT_EQ(b.spaceProc(), 1000);
  EXPECT_EQ(b.lockProc(first, 0), nullptr) << "freed buffers are gone";
}

TEST(HostServices, PropertiesAnswerFromTheDocument) {
  host::HostContext context;
  host::HostContext::Scope scope(&context);
  context.document.title = "Straße 街道";
  context.document.channelNames = {"Red", "Green", "Blue", "Enhance"};
  GetPropertyProc get = context.propertyProcs.getPropertyProc;
  Handle title = nullptr;
  ASSERT_EQ(get(kPhotoshopSignature, propTitle, 0, nullptr, &title), noErr);
  const host::HandleRecord* r = context.find(title);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->bytes.begin(), r->bytes.end()), "Straße 街道");
  intptr_t count = 0;
  // Counts come back through the intptr_t out-parameter with the handle pointer null, while text
  // such as the title comes back as a handle instead.
  ASSERT_EQ(get(kPhotoshopSignature, propNumberOfChannels, 0, &count, nullptr), noErr);
  EXPECT_EQ(count, 4);
  Handle name = nullptr;
  // Channel names are indexed from 0, so index 3 of the four is Enhance and index 4 is past the
  // end.
  ASSERT_EQ(get(kPhotoshopSignature, propChannelName, 3, nullptr, &name), noErr);
  r = context.find(name);
  EXPECT_EQ(std::string(r->bytes.begin(), r->bytes.end()), "Enhance");
  EXPECT_EQ(get(kPhotoshopSignature, propChannelName, 4, nullptr, &name), errPlugInPropertyUndefined);
  EXPECT_EQ(get(kPhotoshopSignature, PI_FOURCC('z', 'z', 'z', 'z'), 0, &count, nullptr), errPlugInPropertyUndefined);
  // The name handle still holds Enhance, and setting the title from it writes that text into the
  // document.
  ASSERT_EQ(context.propertyProcs.setPropertyProc(kPhotoshopSignature, propTitle, 0, 0, name), noErr);
  EXPECT_EQ(context.document.title, "Enhance");
}

TEST(HostServices, MonitorAndMemoryOptionsReachTheRecord) {
  host::Module module;
  std::string error;
  ASSERT_EQ(host::LoadModule(HOST_TEST_FILTER, {}, module, error), 0) << error;
  const host::Image image = hosttest::Photo("coffee.png");
  host::FilterOptions options;
  options.maxSpace = 12345678;
  host::FilterSession srgb(module, image, options);
  // 144179 is 2.2 × 65536 rounded down, and 20493 is 0.3127 × 65536.
  EXPECT_EQ(srgb.record().monitor.gamma, 144179);  // 2.2 in 16.16
  EXPECT_EQ(srgb.record().monitor.whiteX, 20493);  // 0.3127
  EXPECT_EQ(srgb.call(filterSelectorParameters), noErr);
  EXPECT_EQ(srgb.call(filterSelectorPrepare), noErr);
  // maxSpace is checked only after Parameters and Prepare have run, so the option must still be in
  // the record then.
  EXPECT_EQ(srgb.record().maxSpace, 12345678);
  options.monitorSrgb = false;
  // A second session over the same module and image, with monitorSrgb off, leaves the monitor
  // zeroed while the image is still described as RGB, 8 bits, 3 planes.
  host::FilterSession none(module, image, options);
  EXPECT_EQ(none.record().monitor.gamma, 0) << "no monitor description";
  EXPECT_EQ(none.record().imageMode, plugInModeRGBColor);
  EXPECT_EQ(none.record().depth, 8);
  EXPECT_EQ(none.record().planes, 3);
}

}  // namespace
