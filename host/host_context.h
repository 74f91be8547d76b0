// Private to the host library: the services every kind of module gets
// (handles, buffers, document resources, properties, descriptors, the basic
// suite, platform data), owned by one HostContext per invocation.
//
// The interface's callbacks carry no context pointer, so the context that is
// serving the current entry-point call is reachable through Current(); it is
// set by a Scope around each call. Every handle, buffer, reader and writer a
// module receives is an address the context remembers; anything else passed
// back is refused, never dereferenced.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/host.h"

namespace host {

struct HandleRecord {
  std::vector<uint8_t> bytes;
  int lockCount = 0;
};

struct BufferRecord {
  std::vector<uint8_t> bytes;
  int lockCount = 0;
};

struct DescriptorReader {
  Descriptor items;
  size_t next = 0;      // next item getKey will return
  long current = -1;    // item the getters read
  std::vector<DescriptorKeyID> wanted;
  std::unordered_set<DescriptorKeyID> seen;
};

struct DescriptorWriter {
  Descriptor items;
};

// What the property procs answer about the document.
struct DocumentInfo {
  std::string title;
  std::vector<std::string> channelNames;  // colour channels, then extra channels
  int imageMode = plugInModeRGBColor;
  int width = 0, height = 0;
};

class HostContext {
 public:
  HostContext();
  ~HostContext();
  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;

  static HostContext* Current();
  class Scope {
   public:
    explicit Scope(HostContext* context);
    ~Scope();

   private:
    HostContext* previous_;
  };

  // Handles.
  Handle newHandle(int32_t size);
  HandleRecord* find(Handle h) const;
  void dispose(Handle h);
  int liveHandles() const { return int(handles_.size()); }
  Handle handleFromBytes(const std::string& bytes);

  // Buffers.
  BufferRecord* find(BufferID id) const;
  int64_t bufferBudget = int64_t(512) * 1024 * 1024;  // bytes buffers may take together
  int64_t bufferBytes = 0;

  // Descriptors.
  DescriptorReader* find(PIReadDescriptor r) const;
  DescriptorWriter* find(PIWriteDescriptor w) const;
  PIReadDescriptor addReader(DescriptorReader* reader);
  PIWriteDescriptor addWriter(DescriptorWriter* writer);
  void dropReader(PIReadDescriptor r);
  void dropWriter(PIWriteDescriptor w);

  // Document resources kept for ResourceProcs.
  std::vector<std::pair<ResType, Handle>> resources;

  DocumentInfo document;

  // What the module said through the notice suite during this context's calls.
  std::vector<ModuleNotice> notices;

  // Tables handed to modules (addresses stay fixed for the context's life).
  HandleProcs handleProcs{};
  BufferProcs bufferProcs{};
  ResourceProcs resourceProcs{};
  PropertyProcs propertyProcs{};
  ReadDescriptorProcs readDescriptorProcs{};
  WriteDescriptorProcs writeDescriptorProcs{};
  PIDescriptorParameters descriptorParameters{};
  SPBasicSuite basicSuite{};
  PlatformData platformData{};

 private:
  friend struct BufferAccess;
  std::unordered_set<HandleRecord*> handles_;
  std::unordered_set<BufferRecord*> buffers_;
  std::unordered_set<DescriptorReader*> readers_;
  std::unordered_set<DescriptorWriter*> writers_;

 public:
  BufferID addBuffer(BufferRecord* record);
  void freeBuffer(BufferID id);
};

// Descriptor <-> the JSON kept in descriptor handles and action files.
std::string DescriptorToJsonText(const Descriptor& descriptor);
int DescriptorFromJsonText(const std::string& text, Descriptor& out, std::string& error);
// A descriptor handle's contents, parsed. 0 or -1.
int DescriptorFromHandle(const HandleRecord* record, Descriptor& out, std::string& error);

}  // namespace host
