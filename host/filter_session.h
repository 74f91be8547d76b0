// Private to the host library: the state of one filter invocation behind
// host::FilterSession, shared by the files that serve its callbacks
// (filter_host.cpp: records and advanceState; filter_services.cpp: abort,
// progress, displayPixels and colour services).
#pragma once

#include <atomic>
#include <map>
#include <vector>

#include "host/host_context.h"
#include "host/image_stream.h"
#include "host/page_buffer.h"

namespace host {

// The buffer last handed to the module as outData, remembered as it was
// delivered so that what the module wrote can be taken back even if it has
// changed the request fields since.
struct DeliveredOutput {
  bool valid = false;
  Rect rect{};
  int loPlane = 0, hiPlane = -1;
  int32_t rowBytes = 0;
  // outData pointed straight into the document: nothing to take back.
  bool inPlace = false;
};

class FilterSessionImpl {
 public:
  FilterSessionImpl(Module& module, Image image, const FilterOptions& options);
  // Streaming: rows of the image as it was come from `stream` when the
  // module asks for them, and finished rows of the filter rectangle go to
  // `sink` in order as soon as the module has moved below them, so only a
  // strip or two of the document is held at any time.
  FilterSessionImpl(Module& module, ImageSource& stream, ImageSink& sink, const FilterOptions& options);

  static FilterSessionImpl* Current();

  int check(std::string& message) const;
  int16_t call(int16_t selector);
  int16_t serveContinue();
  // handOverImage: the session is not used again, so its copy of the image
  // becomes the result instead of being copied.
  int16_t run(FilterRun& out, bool handOverImage = false);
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
  // The document in interface form and layout (bytesPerSample per sample,
  // host range, CMYK inverted, planes interleaved): `doc` as the module
  // changes it, which output strips inside the filter rectangle point
  // straight into. Input strips show the image as it was before the run,
  // converted row by row from `source` as they are asked for, so no second
  // copy of the document is held. Comparing with the image before the run
  // returns untouched samples bit-exact.
  PageBuffer<uint8_t> doc;
  size_t docRowBytes = 0;
  std::vector<uint8_t> inBuffer, outBuffer, rowScratch;
  DeliveredOutput delivered;

  // Streaming state (stream and sink set). `window` holds the rows of the
  // filter rectangle the module has written and that are not yet written
  // out, in interface form; rows above `flushed` have gone to the sink and
  // cannot be asked for again.
  ImageSource* stream = nullptr;
  ImageSink* sink = nullptr;
  std::map<int, std::vector<uint8_t>> window;
  std::vector<std::vector<uint8_t>> spareRows;
  int flushed = 0;
  // The output rectangle last delivered, whether the module changed it, and
  // the bottom of the strips asked for one after another from the top.
  Rect lastOut{};
  bool lastOutChanged = false;
  int covered = 0;
  // Rows of the image as it was, kept as read from `stream` (direct-mapped
  // by row number): a streamed run needs each row up to four times (its
  // input strip, its output strip, the window row the module writes, the
  // row written out), and reading and widening it each time cost more than
  // the filter itself.
  struct OriginalRow {
    int y = -1;
    std::vector<uint16_t> samples;
    // The same row in interface form, made when first asked for.
    std::vector<uint8_t> converted;
    bool hasConverted = false;
  };
  std::vector<OriginalRow> originalRows;
  std::vector<uint16_t> sinkStrip;
  int sinkStripTop = 0, sinkStripRows = 0;
  int abortChecks = 0;
  size_t nextPick = 0;
  bool progressShown = false;

 private:
  enum class Layer { Original, Current };
  void init();
  bool streaming() const { return stream != nullptr; }
  // Samples of row y as it was before the run (full width), or null when
  // the source failed (its text is then in stats.message).
  const uint16_t* originalSamplesRow(int y);
  // Streaming only: the kept row y of the image as it was, or null (as above).
  OriginalRow* keptRow(int y);
  // The same in interface form, full width: converted once however often asked for.
  const uint8_t* originalInterfaceRow(int y);
  // Row y in interface form as the module sees it now, or null (a streamed
  // row that was already written out, or a source failure).
  const uint8_t* currentRow(int y);
  // The window row for y, made from the image as it was when first written.
  uint8_t* windowRow(int y);
  OSErr flushTo(int row);
  OSErr writeSinkStrip();
  OSErr finishStream();
  void toInterfaceRow(const uint16_t* samples, uint8_t* out, size_t pixels) const;
  void fromInterfaceRow(const uint8_t* now, const uint8_t* before, uint16_t* samples, size_t pixels) const;
  void takeResult(Image& image) const;
  uint16_t paddingValue(int16_t padding) const;
  bool insideFilterRect(const Rect& rect) const;
  OSErr fill(Layer from, std::vector<uint8_t>& buffer, const Rect& rect, int lo, int hi, Fixed rate,
             int16_t padding, void*& dataOut, int32_t& rowBytesOut);
  OSErr fillGeneral(Layer from, uint8_t* out, size_t rowBytes, const Rect& rect, int lo,
                    int hi, Fixed rate, int16_t padding);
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
