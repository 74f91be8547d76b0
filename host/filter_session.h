// Private to the host library: the state of one filter invocation behind
// host::FilterSession, shared by the files that serve its callbacks
// (filter_host.cpp: records and advanceState; filter_services.cpp: abort,
// progress, displayPixels and colour services).
#pragma once

#include <atomic>
#include <vector>

#include "host/host_context.h"

namespace host {

// The buffer last handed to the module as outData, remembered as it was
// delivered so that what the module wrote can be taken back even if it has
// changed the request fields since.
struct DeliveredOutput {
  bool valid = false;
  Rect rect{};
  int loPlane = 0, hiPlane = -1;
  int32_t rowBytes = 0;
};

class FilterSessionImpl {
 public:
  FilterSessionImpl(Module& module, const Image& image, const FilterOptions& options);

  static FilterSessionImpl* Current();

  int check(std::string& message) const;
  int16_t call(int16_t selector);
  int16_t serveContinue();
  int16_t run(FilterRun& out);
  Image currentImage() const;

  // Serving the callbacks.
  OSErr advanceState();
  void commitOutput();
  OSErr deliver();
  bool abortRequested();
  void progress(int32_t done, int32_t total);
  OSErr colorServices(ColorServicesInfo* info);
  OSErr displayPixels(const PSPixelMap* source, const VRect* srcRect, int32_t dstRow, int32_t dstCol,
                      void* platformContext);

  Module& module;
  FilterOptions options;
  Image source;
  HostContext context;
  FilterRecord record{};
  intptr_t data = 0;
  FilterRun stats;
  Str255 errorText{};
  PlugInMonitor monitor{};

  int planes = 0;           // colour + extra channels
  int bytesPerSample = 1;
  // The document in interface form (host range, CMYK inverted), and as it
  // was before the run, so untouched samples can be returned bit-exact.
  std::vector<uint16_t> doc, docOriginal;
  std::vector<uint8_t> inBuffer, outBuffer;
  DeliveredOutput delivered;
  int abortChecks = 0;
  size_t nextPick = 0;
  bool progressShown = false;

 private:
  uint16_t toInterface(uint16_t v, int channel) const;
  uint16_t fromInterface(uint16_t v, int channel) const;
  uint16_t paddingValue(int16_t padding) const;
  OSErr fill(const std::vector<uint16_t>& from, std::vector<uint8_t>& buffer, const Rect& rect, int lo, int hi,
             Fixed rate, int16_t padding, void*& dataOut, int32_t& rowBytesOut);
};

// Sets the session the C callbacks serve for the lifetime of the scope.
class FilterSessionScope {
 public:
  explicit FilterSessionScope(FilterSessionImpl* session);
  ~FilterSessionScope();

 private:
  FilterSessionImpl* previous_;
  HostContext::Scope context_;
};

// Ctrl-C handling for command-line runs (the flag abortProc reports).
void InstallInterruptHandler();
void RemoveInterruptHandler();
bool InterruptRequested();

// Terminal progress bar on standard error.
void DrawProgressBar(int32_t done, int32_t total);
void ClearProgressBar();

// Callback entry points installed in the filter record.
Boolean SessionAbortProc();
void SessionProgressProc(int32_t done, int32_t total);
OSErr SessionAdvanceStateProc();
OSErr SessionDisplayPixelsProc(const PSPixelMap* source, const VRect* srcRect, int32_t dstRow,
                               int32_t dstCol, void* platformContext);
OSErr SessionColorServicesProc(ColorServicesInfo* info);

}  // namespace host
