// The host services common to filter and format modules: handle, buffer,
// resource and property procedures and the basic suite. Descriptor
// procedures are in descriptors.cpp. Each callback finds the context of the
// running call through HostContext::Current() and refuses anything it did
// not hand out itself.
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/host_context.h"

namespace host {
namespace {

// The context serving the running call on this thread. Scope sets and restores it, and every proc
// below reads it through Current(), so a callback made while no Scope is active finds null and
// either does nothing or fails.
thread_local HostContext* gCurrent = nullptr;

// Cap on a handle's size in bytes (1 GiB). It is checked both when a handle is made and when one
// is resized, so no int32_t size a module passes can ask for more.
constexpr int32_t kMaxHandleSize = 1 << 30;

// ---- handle procs ----------------------------------------------------------

Handle NewHandleProc(int32_t size) {
  HostContext* c = HostContext::Current();
  // Without a current context there is nowhere to record the handle, so null comes back. Otherwise
  // newHandle makes the size check and returns null for a negative or oversized request.
  return c ? c->newHandle(size) : nullptr;
}

void DisposeHandleProc(Handle h) {
  // dispose ignores anything the context did not hand out, so disposing twice, or disposing a
  // foreign pointer, has no effect.
  if (HostContext* c = HostContext::Current()) c->dispose(h);
}

int32_t GetHandleSizeProc(Handle h) {
  HostContext* c = HostContext::Current();
  HandleRecord* r = c ? c->find(h) : nullptr;
  // A null or unknown handle reports size 0 and is never dereferenced.
  return r ? int32_t(r->bytes.size()) : 0;
}

OSErr SetHandleSizeProc(Handle h, int32_t size) {
  HostContext* c = HostContext::Current();
  HandleRecord* r = c ? c->find(h) : nullptr;
  if (!r) return nilHandleErr;
  // Negative sizes and sizes above the cap are both reported as memFullErr, not paramErr.
  if (size < 0 || size > kMaxHandleSize) return memFullErr;
  // A locked handle must not move: its address is in the module's hands.
  if (r->lockCount > 0 && size_t(size) > r->bytes.capacity()) return memFullErr;
  // Shrinking, or growing within capacity, keeps the bytes at the same address, so a locked handle
  // may still change size that way. Added bytes are zero.
  try {
    r->bytes.resize(size_t(size), 0);
  } catch (const std::bad_alloc&) {
    // A failed resize leaves the handle at its old size and contents, since vector::resize has no
    // effect when it throws for a byte vector.
    return memFullErr;
  }
  return noErr;
}

// The Boolean is ignored. Locks nest: each lock needs its own unlock before the handle may again
// grow past its capacity.
Ptr LockHandleProc(Handle h, Boolean) {
  HostContext* c = HostContext::Current();
  HandleRecord* r = c ? c->find(h) : nullptr;
  if (!r) return nullptr;
  ++r->lockCount;
  if (r->bytes.capacity() == 0) r->bytes.reserve(1);  // a valid address even for size 0
  return reinterpret_cast<Ptr>(r->bytes.data());
}

void UnlockHandleProc(Handle h) {
  HostContext* c = HostContext::Current();
  HandleRecord* r = c ? c->find(h) : nullptr;
  // Extra unlocks are ignored, so the count never goes below zero.
  if (r && r->lockCount > 0) --r->lockCount;
}

// Does nothing; there is nothing here to release.
void RecoverSpaceProc(int32_t) {}

// ---- buffer procs ----------------------------------------------------------

OSErr AllocateBufferProc(int32_t size, BufferID* id) {
  HostContext* c = HostContext::Current();
  if (!id) return paramErr;
  *id = nullptr;
  // *id was cleared above, so every failure from here on leaves the module holding a null ID.
  if (!c || size < 0) return paramErr;
  // The budget check uses the requested size, in int64_t, so the sum cannot overflow. Example:
  // with the default 512 MiB budget and 511.5 MiB already taken, a 1 MiB request fails with
  // memFullErr.
  if (c->bufferBytes + size > c->bufferBudget) return memFullErr;
  auto* record = new (std::nothrow) BufferRecord;
  if (!record) return memFullErr;
  try {
    // A zero-size request still gets one byte, so LockBufferProc returns a non-null address.
    record->bytes.resize(size_t(size) ? size_t(size) : 1);
  } catch (...) {
    delete record;
    return memFullErr;
  }
  // The tally adds the size actually stored (1 for a zero request), which is what freeBuffer later
  // subtracts.
  c->bufferBytes += int64_t(record->bytes.size());
  *id = c->addBuffer(record);
  return noErr;
}

Ptr LockBufferProc(BufferID id, Boolean) {
  HostContext* c = HostContext::Current();
  BufferRecord* r = c ? c->find(id) : nullptr;
  if (!r) return nullptr;
  // lockCount is only counted; the address returned does not depend on it.
  ++r->lockCount;
  return reinterpret_cast<Ptr>(r->bytes.data());
}

void UnlockBufferProc(BufferID id) {
  HostContext* c = HostContext::Current();
  BufferRecord* r = c ? c->find(id) : nullptr;
  if (r && r->lockCount > 0) --r->lockCount;
}

void FreeBufferProc(BufferID id) {
  // freeBuffer ignores IDs the context did not hand out, and returns the bytes of known ones to
  // the budget.
  if (HostContext* c = HostContext::Current()) c->freeBuffer(id);
}

int32_t BufferSpaceProc() {
  HostContext* c = HostContext::Current();
  if (!c) return 0;
  int64_t left = c->bufferBudget - c->bufferBytes;
  // The int64_t remainder is clamped to 0..INT32_MAX because the proc returns int32_t. With the
  // default budget and nothing allocated, 536870912 is returned.
  return int32_t(left < 0 ? 0 : left > INT32_MAX ? INT32_MAX : left);
}

// Reports the requested size as available without reserving anything.
int32_t ReserveBufferProc(int32_t size) { return size; }

// ---- resource procs ----------------------------------------------------------

int16_t CountResourcesProc(ResType type) {
  HostContext* c = HostContext::Current();
  int16_t n = 0;
  // Counts, in list order, the entries whose type matches.
  if (c)
    for (const auto& r : c->resources) n = int16_t(n + (r.first == type));
  return n;
}

Handle GetResourceProc(ResType type, int16_t index) {
  HostContext* c = HostContext::Current();
  if (!c) return nullptr;
  int16_t n = 0;
  // Walks the list in insertion order, counting only entries of this type. Index 0, or one past
  // the count, matches nothing and gives null. The stored handle itself is returned, not a copy.
  for (const auto& r : c->resources)
    if (r.first == type && ++n == index) return r.second;  // index is 1-based
  return nullptr;
}

void DeleteResourceProc(ResType type, int16_t index) {
  HostContext* c = HostContext::Current();
  if (!c) return;
  int16_t n = 0;
  for (auto it = c->resources.begin(); it != c->resources.end(); ++it) {
    // The handle is disposed before the entry is erased, and the loop returns at once because
    // erase invalidates the iterator.
    if (it->first == type && ++n == index) {
      c->dispose(it->second);
      c->resources.erase(it);
      return;
    }
  }
}

OSErr AddResourceProc(ResType type, Handle data) {
  HostContext* c = HostContext::Current();
  HandleRecord* r = c ? c->find(data) : nullptr;
  if (!r) return nilHandleErr;
  // The resource keeps its own copy, so the module still owns `data` and may dispose it
  // afterwards. DeleteResourceProc or the destructor frees the copy.
  Handle copy = c->newHandle(int32_t(r->bytes.size()));
  if (!copy) return memFullErr;
  // find cannot fail here: copy came from newHandle just above and was checked for null.
  c->find(copy)->bytes = r->bytes;
  c->resources.emplace_back(type, copy);
  return noErr;
}

// ---- property procs ------------------------------------------------------------

OSErr GetPropertyProc(OSType signature, OSType key, int32_t index, intptr_t* simple, Handle* complex) {
  HostContext* c = HostContext::Current();
  if (!c) return errPlugInHostInsufficient;
  // Only keys under kPhotoshopSignature are answered; any other signature reads as an undefined
  // property.
  if (signature != kPhotoshopSignature) return errPlugInPropertyUndefined;
  const DocumentInfo& d = c->document;
  // Text answers come back as a new handle that the module owns. It holds the string's bytes and
  // no terminating zero.
  auto text = [&](const std::string& s) -> OSErr {
    if (!complex) return paramErr;
    *complex = c->handleFromBytes(s);
    return *complex ? noErr : memFullErr;
  };
  auto number = [&](intptr_t v) -> OSErr {
    if (!simple) return paramErr;
    *simple = v;
    return noErr;
  };
  switch (key) {
    case propTitle: return text(d.title);
    case propNumberOfChannels: return number(intptr_t(d.channelNames.size()));
    case propChannelName:
      // The index is 0-based here, unlike resource indexes. For an RGB document with one extra
      // channel, 0 to 3 are valid and 4 is undefined.
      if (index < 0 || size_t(index) >= d.channelNames.size()) return errPlugInPropertyUndefined;
      return text(d.channelNames[size_t(index)]);
    case propImageMode: return number(d.imageMode);
    case propDocumentWidth: return number(d.width);
    case propDocumentHeight: return number(d.height);
    // No paths are answered; the count is always 0.
    case propNumberOfPaths: return number(0);
    case propBigNudgeH:
    // Both nudges answer 655360, which is 10 shifted into the upper 16 bits.
    case propBigNudgeV: return number(intptr_t(10) << 16);
    case propInterpolationMethod: return number(2);  // bicubic
    case propWatchSuspension: return number(0);
    case propCopyright: return number(0);
    default: return errPlugInPropertyUndefined;
  }
}

OSErr SetPropertyProc(OSType signature, OSType key, int32_t index, intptr_t simple, Handle complex) {
  HostContext* c = HostContext::Current();
  if (!c) return errPlugInHostInsufficient;
  if (signature != kPhotoshopSignature) return errPlugInPropertyUndefined;
  DocumentInfo& d = c->document;
  // The lookup runs before the switch. A null or unknown complex handle just gives a null r, and
  // only the text keys check it.
  HandleRecord* r = c->find(complex);
  switch (key) {
    case propTitle:
      if (!r) return nilHandleErr;
      // The title takes the handle's full contents byte for byte, so a terminating zero the module
      // includes becomes part of the string.
      d.title.assign(r->bytes.begin(), r->bytes.end());
      return noErr;
    case propChannelName:
      if (!r) return nilHandleErr;
      if (index < 0 || size_t(index) >= d.channelNames.size()) return errPlugInPropertyUndefined;
      d.channelNames[size_t(index)].assign(r->bytes.begin(), r->bytes.end());
      return noErr;
    case propWatchSuspension:
    case propCopyright:
      (void)simple;
      // Accepted and not stored; GetPropertyProc keeps answering 0 for both keys.
      return noErr;
    default: return errPlugInPropertyUndefined;
  }
}

// ---- basic suite ------------------------------------------------------------------

// Kept for the context that serves the call: a notice belongs to that run.
void NoticeProc(int32_t code, const char* detail) {
  HostContext* c = HostContext::Current();
  if (!c) return;
  try {
    // A null detail is stored as an empty string.
    c->notices.push_back({code, detail ? detail : ""});
  } catch (...) {
    // Nothing may cross back into the module; a notice lost to memory is no failure.
  }
}

// One shared table serves every context, because NoticeProc finds its context through Current() at
// call time.
const ValloNoticeSuite kNoticeSuite{NoticeProc};

SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
  if (!suite) return kSPSuiteNotFoundError;
  *suite = nullptr;
  // Only the notice suite at exactly this version is offered. Any other name, a null name, or
  // another version leaves *suite null and reports not found.
  if (name && std::strcmp(name, kValloNoticeSuite) == 0 && version == kValloNoticeSuiteVersion) {
    *suite = &kNoticeSuite;
    return kSPNoError;
  }
  return kSPSuiteNotFoundError;
}
// Nothing to release: the only suite handed out is a static table.
SPErr ReleaseSuite(const char*, int32_t) { return kSPNoError; }
// A null on either side compares unequal, even when both are null.
Boolean IsEqual(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
SPErr AllocateBlock(size_t size, void** block) {
  if (!block) return -1;
  *block = std::malloc(size ? size : 1);
  return *block ? kSPNoError : -1;
}
SPErr FreeBlock(void* block) {
  std::free(block);
  return kSPNoError;
}
SPErr ReallocateBlock(void* block, size_t size, void** out) {
  if (!out) return -1;
  // On failure realloc leaves the old block allocated and *out untouched.
  void* p = std::realloc(block, size ? size : 1);
  if (!p) return -1;
  *out = p;
  return kSPNoError;
}
// Succeeds without doing anything.
SPErr Undefined() { return kSPNoError; }

}  // namespace

void InstallDescriptorProcsFor(HostContext& c);  // descriptors.cpp

// The tables hold only free functions, and the context they act on is chosen at call time by
// Current(). So the tables of one context act on whichever context's Scope is active.
HostContext::HostContext() {
  handleProcs = {kCurrentHandleProcsVersion, kCurrentHandleProcsCount, NewHandleProc, DisposeHandleProc,
                 GetHandleSizeProc, SetHandleSizeProc, LockHandleProc, UnlockHandleProc,
                 RecoverSpaceProc, DisposeHandleProc};
  bufferProcs = {kCurrentBufferProcsVersion, kCurrentBufferProcsCount, AllocateBufferProc, LockBufferProc,
                 UnlockBufferProc, FreeBufferProc, BufferSpaceProc, ReserveBufferProc};
  resourceProcs = {kCurrentResourceProcsVersion, kCurrentResourceProcsCount, CountResourcesProc,
                   GetResourceProc, DeleteResourceProc, AddResourceProc};
  propertyProcs = {kCurrentPropertyProcsVersion, kCurrentPropertyProcsCount, GetPropertyProc, SetPropertyProc};
  basicSuite = {AcquireSuite, ReleaseSuite, IsEqual, AllocateBlock, FreeBlock, ReallocateBlock, Undefined};
  InstallDescriptorProcsFor(*this);
}

HostContext::~HostContext() {
  // Current() is cleared only when this context is current on the destroying thread, so later
  // procs on that thread find null instead of a freed context.
  if (gCurrent == this) gCurrent = nullptr;
  // Everything the module never disposed or freed is deleted here, including the handle copies
  // still listed in resources.
  for (HandleRecord* r : handles_) delete r;
  for (BufferRecord* r : buffers_) delete r;
  for (DescriptorReader* r : readers_) delete r;
  for (DescriptorWriter* w : writers_) delete w;
}

HostContext* HostContext::Current() { return gCurrent; }

// The previous context is saved and restored in the destructor, so scopes nest. A call made inside
// another call's scope returns to the outer context when it ends.
HostContext::Scope::Scope(HostContext* context) : previous_(gCurrent) { gCurrent = context; }
HostContext::Scope::~Scope() { gCurrent = previous_; }

Handle HostContext::newHandle(int32_t size) {
  // Same cap as SetHandleSizeProc. Size 0 gives an empty handle with no storage.
  if (size < 0 || size > kMaxHandleSize) return nullptr;
  auto* record = new (std::nothrow) HandleRecord;
  if (!record) return nullptr;
  try {
    record->bytes.assign(size_t(size), 0);
    // insert sits inside the try because the set may throw bad_alloc. The record is then deleted,
    // so nothing leaks and no half-made handle is returned.
    handles_.insert(record);
  } catch (...) {
    delete record;
    return nullptr;
  }
  // The handle is the record's own address; find checks it against handles_ before use.
  return reinterpret_cast<Handle>(record);
}

HandleRecord* HostContext::find(Handle h) const {
  auto* r = reinterpret_cast<HandleRecord*>(h);
  // Membership is checked first, so a stale or foreign pointer comes back null without being
  // dereferenced.
  return r && handles_.count(r) ? r : nullptr;
}

void HostContext::dispose(Handle h) {
  auto* r = reinterpret_cast<HandleRecord*>(h);
  // erase succeeds only for a known record, so the delete happens exactly once per handle.
  if (r && handles_.erase(r)) delete r;
}

Handle HostContext::handleFromBytes(const std::string& bytes) {
  // Checked before narrowing to int32_t, so an overlong string cannot wrap into a small or
  // negative size.
  if (bytes.size() > size_t(kMaxHandleSize)) return nullptr;
  Handle h = newHandle(int32_t(bytes.size()));
  // An empty handle has no storage to copy into (data() may be null).
  if (h && !bytes.empty()) std::memcpy(find(h)->bytes.data(), bytes.data(), bytes.size());
  return h;
}

BufferID HostContext::addBuffer(BufferRecord* record) {
  buffers_.insert(record);
  return reinterpret_cast<BufferID>(record);
}

BufferRecord* HostContext::find(BufferID id) const {
  auto* r = reinterpret_cast<BufferRecord*>(id);
  return r && buffers_.count(r) ? r : nullptr;
}

void HostContext::freeBuffer(BufferID id) {
  auto* r = reinterpret_cast<BufferRecord*>(id);
  if (r && buffers_.erase(r)) {
    bufferBytes -= int64_t(r->bytes.size());
    // The clamp keeps the tally from going negative, so BufferSpaceProc never reports more room
    // than the budget.
    if (bufferBytes < 0) bufferBytes = 0;
    delete r;
  }
}

DescriptorReader* HostContext::find(PIReadDescriptor r) const {
  auto* p = reinterpret_cast<DescriptorReader*>(r);
  // Readers and writers follow the same rule as handles: only addresses the context recorded are
  // found.
  return p && readers_.count(p) ? p : nullptr;
}

DescriptorWriter* HostContext::find(PIWriteDescriptor w) const {
  auto* p = reinterpret_cast<DescriptorWriter*>(w);
  return p && writers_.count(p) ? p : nullptr;
}

PIReadDescriptor HostContext::addReader(DescriptorReader* reader) {
  readers_.insert(reader);
  return reinterpret_cast<PIReadDescriptor>(reader);
}

PIWriteDescriptor HostContext::addWriter(DescriptorWriter* writer) {
  writers_.insert(writer);
  return reinterpret_cast<PIWriteDescriptor>(writer);
}

void HostContext::dropReader(PIReadDescriptor r) {
  auto* p = reinterpret_cast<DescriptorReader*>(r);
  // As with handles, only a recorded reader is deleted, and only once.
  if (p && readers_.erase(p)) delete p;
}

void HostContext::dropWriter(PIWriteDescriptor w) {
  auto* p = reinterpret_cast<DescriptorWriter*>(w);
  if (p && writers_.erase(p)) delete p;
}

}  // namespace host
