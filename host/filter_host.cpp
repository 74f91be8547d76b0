// The filter host: builds the filter record for one image, runs the
// selectors in the order a host editor does, and serves advanceState:
// taking back what the module wrote into the previous output buffer
// (inside the filter rectangle only) and delivering the requested input
// and output rectangles with sampling (inputRate, box average) and padding.
//
// The document is held in interface form for the run (16-bit samples in the
// host range 0..32768, CMYK inverted); at the end only samples the module
// changed are converted back, so everything it left alone stays bit-exact.
// The result is adopted only when every selector succeeded.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/filter_session.h"

namespace host {
namespace {

constexpr size_t kMaxBufferBytes = size_t(1) << 30;

Fixed ToFixed(double v) { return Fixed(std::lround(v * 65536.0)); }

int InterfaceMode(const Image& image) {
  const bool deep = image.depth == 16;
  switch (image.mode) {
    case ColorMode::Gray: return deep ? plugInModeGray16 : plugInModeGrayScale;
    case ColorMode::RGB: return deep ? plugInModeRGB48 : plugInModeRGBColor;
    case ColorMode::CMYK: return deep ? plugInModeCMYK64 : plugInModeCMYKColor;
    case ColorMode::Lab: return deep ? plugInModeLab48 : plugInModeLabColor;
  }
  return plugInModeRGBColor;
}

std::vector<std::string> ColourChannelNames(ColorMode mode) {
  switch (mode) {
    case ColorMode::Gray: return {"Gray"};
    case ColorMode::RGB: return {"Red", "Green", "Blue"};
    case ColorMode::CMYK: return {"Cyan", "Magenta", "Yellow", "Black"};
    case ColorMode::Lab: return {"Lightness", "a", "b"};
  }
  return {};
}

bool RectEmpty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void ProcessEventNoop(void*) {}

}  // namespace

FilterSessionImpl::FilterSessionImpl(Module& m, const Image& image, const FilterOptions& o)
    : module(m), options(o), source(image) {
  planes = source.channels();
  bytesPerSample = source.depth == 16 ? 2 : 1;
  doc.resize(source.samples.size());
  for (size_t i = 0; i < doc.size(); ++i) doc[i] = toInterface(source.samples[i], int(i % size_t(planes)));
  docOriginal = doc;

  DocumentInfo& d = context.document;
  d.title = options.title;
  d.channelNames = ColourChannelNames(source.mode);
  for (const auto& name : source.extraNames) d.channelNames.push_back(name);
  d.imageMode = InterfaceMode(source);
  d.width = source.width;
  d.height = source.height;
  context.bufferBudget = options.maxSpace > 0 ? options.maxSpace : 0;

  if (options.monitorSrgb) {
    monitor = {ToFixed(2.2),   ToFixed(0.64), ToFixed(0.33),   ToFixed(0.30),   ToFixed(0.60),
               ToFixed(0.15),  ToFixed(0.06), ToFixed(0.3127), ToFixed(0.3290), 0};
  }
  if (options.replay) {
    context.descriptorParameters.descriptor = context.handleFromBytes(DescriptorToJsonText(*options.replay));
    context.descriptorParameters.playInfo = options.playInfo;
  } else {
    context.descriptorParameters.playInfo = plugInDialogDisplay;
  }

  const int colour = ColorChannels(source.mode);
  const int extra = planes - colour;
  const bool selected = options.selection.has_value();
  FilterRecord& r = record;
  r.abortProc = SessionAbortProc;
  r.progressProc = SessionProgressProc;
  r.imageSize = {int16_t(std::min(source.height, 32767)), int16_t(std::min(source.width, 32767))};
  r.planes = int16_t(planes);
  r.filterRect = selected ? *options.selection : Rect{0, 0, r.imageSize.v, r.imageSize.h};
  r.background = {65535, 65535, 65535};
  r.foreground = {0, 0, 0};
  r.maxSpace = options.maxSpace;
  r.inLoPlane = r.outLoPlane = 0;
  r.inHiPlane = r.outHiPlane = int16_t(planes - 1);
  r.autoMask = 1;
  const bool lab = source.mode == ColorMode::Lab;
  const bool cmyk = source.mode == ColorMode::CMYK;
  for (int c = 0; c < 4; ++c) {
    r.backColor[c] = uint8_t(lab && c > 0 ? 128 : 255);
    r.foreColor[c] = uint8_t(lab && c > 0 ? 128 : 0);
  }
  if (cmyk) std::memset(r.foreColor, 0, sizeof r.foreColor);  // full ink, inverted
  r.hostSig = PI_FOURCC('V', 'L', 'H', 'O');
  r.imageMode = int16_t(InterfaceMode(source));
  r.imageHRes = r.imageVRes = ToFixed(source.resolution > 0 ? source.resolution : 72.0);
  r.wholeSize = r.imageSize;
  r.monitor = monitor;
  r.platformData = &context.platformData;
  r.bufferProcs = &context.bufferProcs;
  r.resourceProcs = &context.resourceProcs;
  r.processEvent = ProcessEventNoop;
  r.displayPixels = options.offerDisplayPixels ? SessionDisplayPixelsProc : nullptr;
  r.handleProcs = &context.handleProcs;
  r.filterCase = int16_t(extra > 0 ? (selected ? filterCaseEditableTransparencyWithSelection
                                               : filterCaseEditableTransparencyNoSelection)
                                   : (selected ? filterCaseFlatImageWithSelection : filterCaseFlatImageNoSelection));
  r.dummyPlaneValue = -1;
  r.advanceState = options.offerAdvanceState ? SessionAdvanceStateProc : nullptr;
  r.getPropertyObsolete = options.offerPropertyProcs ? context.propertyProcs.getPropertyProc : nullptr;
  r.supportsPadding = 1;
  r.inputPadding = r.outputPadding = r.maskPadding = plugInWantsEdgeReplication;
  r.samplingSupport = options.samplingSupport;
  r.inputRate = r.maskRate = PI_FIXED_ONE;
  r.colorServices = options.offerColorServices ? SessionColorServicesProc : nullptr;
  r.inLayerPlanes = r.outLayerPlanes = r.absLayerPlanes = int16_t(colour);
  r.inTransparencyMask = r.outTransparencyMask = r.absTransparencyMask = int16_t(extra > 0 ? 1 : 0);
  r.inNonLayerPlanes = r.outNonLayerPlanes = r.absNonLayerPlanes = int16_t(extra > 1 ? extra - 1 : 0);
  r.inColumnBytes = r.outColumnBytes = planes * bytesPerSample;
  r.inPlaneBytes = r.outPlaneBytes = bytesPerSample;
  r.propertyProcs = options.offerPropertyProcs ? &context.propertyProcs : nullptr;
  r.inTileHeight = r.inTileWidth = r.outTileHeight = r.outTileWidth = r.absTileHeight = r.absTileWidth =
      r.maskTileHeight = r.maskTileWidth = 256;
  r.descriptorParameters = options.offerDescriptors ? &context.descriptorParameters : nullptr;
  r.errorString = &errorText;
  r.sSPBasic = &context.basicSuite;
  r.depth = source.depth;
}

uint16_t FilterSessionImpl::toInterface(uint16_t v, int channel) const {
  const bool ink = source.mode == ColorMode::CMYK && channel < 4;
  if (source.depth != 16) return ink ? uint16_t(255 - std::min<uint16_t>(v, 255)) : v;
  uint16_t h = FullToHost16(v);
  return ink ? uint16_t(PI_HOST16_MAX - h) : h;
}

uint16_t FilterSessionImpl::fromInterface(uint16_t v, int channel) const {
  const bool ink = source.mode == ColorMode::CMYK && channel < 4;
  if (source.depth != 16) return ink ? uint16_t(255 - std::min<uint16_t>(v, 255)) : v;
  uint16_t h = std::min<uint16_t>(v, PI_HOST16_MAX);
  return HostToFull16(ink ? uint16_t(PI_HOST16_MAX - h) : h);
}

uint16_t FilterSessionImpl::paddingValue(int16_t padding) const {
  if (padding < 0 || padding > 255) return 0;
  return source.depth == 16 ? uint16_t((padding * 32768 + 127) / 255) : uint16_t(padding);
}

OSErr FilterSessionImpl::fill(const std::vector<uint16_t>& from, std::vector<uint8_t>& buffer, const Rect& rect,
                              int lo, int hi, Fixed rate, int16_t padding, void*& dataOut, int32_t& rowBytesOut) {
  dataOut = nullptr;
  rowBytesOut = 0;
  if (RectEmpty(rect) || hi < lo) return noErr;
  if (lo < 0 || hi >= planes) return filterBadParameters;
  if (rate <= 0 || rate < PI_FIXED_ONE) return filterBadParameters;
  if (rate != PI_FIXED_ONE && record.samplingSupport == hostDoesNotSupportSampling) return filterBadParameters;
  if (rate != PI_FIXED_ONE && record.samplingSupport == hostSupportsIntegralSampling && (rate & 0xFFFF))
    return filterBadParameters;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const int count = hi - lo + 1;
  const size_t rowBytes = size_t(width) * count * bytesPerSample;
  if (rowBytes * height > kMaxBufferBytes) return memFullErr;
  try {
    buffer.assign(rowBytes * height, 0);
  } catch (...) {
    return memFullErr;
  }
  const int W = source.width, H = source.height;
  const bool sampled = rate != PI_FIXED_ONE;
  auto span = [&](int v, int64_t& a, int64_t& b) {
    if (!sampled) {
      a = v;
      b = int64_t(v) + 1;
      return;
    }
    a = FloorDiv(int64_t(v) * rate, 65536);
    b = FloorDiv((int64_t(v) + 1) * rate, 65536);
    if (b <= a) b = a + 1;
  };
  const uint16_t pad = paddingValue(padding);
  for (int y = 0; y < height; ++y) {
    int64_t y0, y1;
    span(rect.top + y, y0, y1);
    const int64_t cy0 = std::max<int64_t>(y0, 0), cy1 = std::min<int64_t>(y1, H);
    uint8_t* row = buffer.data() + size_t(y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      int64_t x0, x1;
      span(rect.left + x, x0, x1);
      const int64_t cx0 = std::max<int64_t>(x0, 0), cx1 = std::min<int64_t>(x1, W);
      const bool inside = cy0 < cy1 && cx0 < cx1;
      const bool whole = inside && cy0 == y0 && cy1 == y1 && cx0 == x0 && cx1 == x1;
      if (!whole && padding == plugInWantsErrorOnBoundsException) return filterBadParameters;
      for (int p = lo; p <= hi; ++p) {
        uint32_t value;
        if (inside) {
          if (!sampled) {
            value = from[source.index(int(cx0), int(cy0), p)];
          } else {
            uint64_t sum = 0, n = uint64_t(cy1 - cy0) * uint64_t(cx1 - cx0);
            for (int64_t sy = cy0; sy < cy1; ++sy)
              for (int64_t sx = cx0; sx < cx1; ++sx) sum += from[source.index(int(sx), int(sy), p)];
            value = uint32_t((sum + n / 2) / n);
          }
        } else if (padding == plugInWantsEdgeReplication) {
          int64_t sy = std::clamp<int64_t>(y0, 0, H - 1), sx = std::clamp<int64_t>(x0, 0, W - 1);
          value = from[source.index(int(sx), int(sy), p)];
        } else {
          value = pad;
        }
        size_t at = (size_t(x) * count + size_t(p - lo)) * bytesPerSample;
        if (bytesPerSample == 2) {
          uint16_t v16 = uint16_t(value);
          std::memcpy(row + at, &v16, 2);
        } else {
          row[at] = uint8_t(value);
        }
      }
    }
  }
  dataOut = buffer.data();
  rowBytesOut = int32_t(rowBytes);
  return noErr;
}

void FilterSessionImpl::commitOutput() {
  if (!delivered.valid || outBuffer.empty()) return;
  delivered.valid = false;
  const Rect& r = delivered.rect;
  const Rect& f = record.filterRect;
  const int top = std::max<int>({r.top, f.top, 0}), bottom = std::min<int>({r.bottom, f.bottom, source.height});
  const int left = std::max<int>({r.left, f.left, 0}), right = std::min<int>({r.right, f.right, source.width});
  const int count = delivered.hiPlane - delivered.loPlane + 1;
  for (int y = top; y < bottom; ++y) {
    const uint8_t* row = outBuffer.data() + size_t(y - r.top) * size_t(delivered.rowBytes);
    for (int x = left; x < right; ++x) {
      for (int p = delivered.loPlane; p <= delivered.hiPlane; ++p) {
        size_t at = (size_t(x - r.left) * count + size_t(p - delivered.loPlane)) * bytesPerSample;
        uint16_t v;
        if (bytesPerSample == 2) {
          std::memcpy(&v, row + at, 2);
          v = std::min<uint16_t>(v, PI_HOST16_MAX);
        } else {
          v = row[at];
        }
        doc[source.index(x, y, p)] = v;
      }
    }
  }
}

OSErr FilterSessionImpl::deliver() {
  FilterRecord& r = record;
  delivered.valid = false;
  // Input always shows the image as it was before the run, whatever the
  // module has written since (previews drawn into outData, rows already
  // done); output starts from the current state so earlier strips persist.
  OSErr err = fill(docOriginal, inBuffer, r.inRect, r.inLoPlane, r.inHiPlane, r.inputRate, r.inputPadding,
                   r.inData, r.inRowBytes);
  if (err == noErr)
    err = fill(doc, outBuffer, r.outRect, r.outLoPlane, r.outHiPlane, PI_FIXED_ONE, r.outputPadding, r.outData,
               r.outRowBytes);
  if (err != noErr) {
    r.inData = r.outData = nullptr;
    r.inRowBytes = r.outRowBytes = 0;
    return err;
  }
  if (r.outData) delivered = {true, r.outRect, r.outLoPlane, r.outHiPlane, r.outRowBytes};
  // Selections here are rectangles: no mask data.
  r.maskData = nullptr;
  r.maskRowBytes = 0;
  r.inColumnBytes = std::max(1, r.inHiPlane - r.inLoPlane + 1) * bytesPerSample;
  r.outColumnBytes = std::max(1, r.outHiPlane - r.outLoPlane + 1) * bytesPerSample;
  r.inPlaneBytes = r.outPlaneBytes = bytesPerSample;
  return noErr;
}

OSErr FilterSessionImpl::advanceState() {
  ++stats.advanceStateCalls;
  commitOutput();
  return deliver();
}

int FilterSessionImpl::check(std::string& message) const {
  const PiplInfo& p = module.pipl;
  if (!module.entry) {
    message = "the module is not loaded";
    return -1;
  }
  if (!p.isFilter()) {
    message = module.path + " is not a filter module (kind " + FourCCText(p.kind) + ")";
    return -1;
  }
  if (source.width <= 0 || source.height <= 0 ||
      source.samples.size() != size_t(source.width) * source.height * size_t(source.channels()) ||
      (source.depth != 8 && source.depth != 16)) {
    message = "the image is empty or inconsistent";
    return -1;
  }
  if (source.width > 32767 || source.height > 32767) {
    message = "the image is too large for a plug-in (at most 32767 pixels per side)";
    return -1;
  }
  if (options.selection) {
    const Rect& s = *options.selection;
    if (RectEmpty(s) || s.top < 0 || s.left < 0 || s.bottom > source.height || s.right > source.width) {
      message = "the selection " + std::to_string(s.top) + "," + std::to_string(s.left) + "," +
                std::to_string(s.bottom) + "," + std::to_string(s.right) + " is empty or outside the " +
                std::to_string(source.width) + " x " + std::to_string(source.height) + " image";
      return -1;
    }
  }
  if (options.honourPipl) {
    std::vector<int> modes = p.supportedModes();
    int mode = InterfaceMode(source);
    if (!modes.empty() && std::find(modes.begin(), modes.end(), mode) == modes.end()) {
      std::string list;
      for (int m : modes) list += std::string(list.empty() ? "" : ", ") + ImageModeName(m);
      message = "the filter does not take " + std::string(ImageModeName(mode)) + " images (it takes " + list + ")";
      return -2;
    }
    size_t c = size_t(record.filterCase);
    if (c >= 1 && c <= p.filterCases.size() && p.filterCases[c - 1].inputHandling == 0) {
      message = "the filter cannot run on this kind of image (filter case " + std::to_string(c) + ")";
      return -1;
    }
  }
  return 0;
}

int16_t FilterSessionImpl::call(int16_t selector) {
  if (!module.entry) return errPlugInHostInsufficient;
  FilterSessionScope scope(this);
  int16_t result = noErr;
  if (selector == filterSelectorAbout) {
    AboutRecord about{};
    about.platformData = &context.platformData;
    about.sSPBasic = &context.basicSuite;
    module.entry(selector, &about, &data, &result);
  } else {
    if (selector == filterSelectorPrepare) {
      record.maxSpace = options.maxSpace;
      record.bufferSpace = 0;
    }
    module.entry(selector, &record, &data, &result);
  }
  stats.calls.push_back({selector, result});
  return result;
}

int16_t FilterSessionImpl::serveContinue() {
  for (;;) {
    commitOutput();
    if (RectEmpty(record.inRect) && RectEmpty(record.outRect) && RectEmpty(record.maskRect)) return noErr;
    if (abortRequested()) return userCanceledErr;
    OSErr err = deliver();
    if (err != noErr) return err;
    int16_t result = call(filterSelectorContinue);
    if (result != noErr) return result;
  }
}

int16_t FilterSessionImpl::run(FilterRun& out) {
  stats = FilterRun{};
  std::string message;
  int refused = check(message);
  if (refused != 0) {
    stats.message = message;
    stats.result = refused == -2 ? int16_t(filterBadMode) : int16_t(filterBadParameters);
    stats.image = source;
    out = stats;
    return stats.result;
  }
  if (options.catchInterrupt) InstallInterruptHandler();
  int16_t result = noErr;
  if (options.callParameters) result = call(filterSelectorParameters);
  if (result == noErr) result = call(filterSelectorPrepare);
  if (result == noErr) {
    result = call(filterSelectorStart);
    const bool startOk = result == noErr;
    if (startOk) result = serveContinue();
    // After a successful start the module always gets its finish call, to clean up and record.
    if (startOk) {
      int16_t finish = call(filterSelectorFinish);
      if (result == noErr) result = finish;
    }
  }
  if (progressShown) ClearProgressBar();
  if (options.catchInterrupt) RemoveInterruptHandler();

  stats.result = result;
  stats.changed = result == noErr;
  stats.image = stats.changed ? currentImage() : source;
  if (HandleRecord* h = context.find(context.descriptorParameters.descriptor)) {
    Descriptor d;
    std::string why;
    if (DescriptorFromHandle(h, d, why) == 0) stats.recorded = std::move(d);
  }
  stats.recordInfo = context.descriptorParameters.recordInfo;
  if (errorText[0]) stats.errorString.assign(reinterpret_cast<const char*>(errorText + 1), errorText[0]);
  out = stats;
  return result;
}

Image FilterSessionImpl::currentImage() const {
  Image image = source;
  for (size_t i = 0; i < doc.size(); ++i)
    if (doc[i] != docOriginal[i]) image.samples[i] = fromInterface(doc[i], int(i % size_t(planes)));
  const int colour = ColorChannels(source.mode);
  for (size_t e = 0; e < image.extraNames.size(); ++e)
    if (colour + e < context.document.channelNames.size()) image.extraNames[e] = context.document.channelNames[colour + e];
  return image;
}

// ---- public wrappers ------------------------------------------------------------

FilterSession::FilterSession(Module& module, const Image& image, const FilterOptions& options)
    : impl_(std::make_unique<FilterSessionImpl>(module, image, options)) {}
FilterSession::~FilterSession() = default;
int FilterSession::check(std::string& message) const { return impl_->check(message) == 0 ? 0 : -1; }
int16_t FilterSession::run(FilterRun& out) { return impl_->run(out); }
int16_t FilterSession::call(int16_t selector) { return impl_->call(selector); }
int16_t FilterSession::serveContinue() { return impl_->serveContinue(); }
int16_t FilterSession::advanceState() {
  FilterSessionScope scope(impl_.get());
  return impl_->advanceState();
}
FilterRecord& FilterSession::record() { return impl_->record; }
intptr_t& FilterSession::dataWord() { return impl_->data; }
std::vector<uint8_t> FilterSession::handleBytes(Handle h) const {
  HandleRecord* r = impl_->context.find(h);
  return r ? r->bytes : std::vector<uint8_t>{};
}
bool FilterSession::setHandleBytes(Handle h, const std::vector<uint8_t>& bytes) {
  HandleRecord* r = impl_->context.find(h);
  if (!r || r->lockCount > 0) return false;
  r->bytes = bytes;
  return true;
}
int FilterSession::liveHandles() const { return impl_->context.liveHandles(); }
Image FilterSession::currentImage() const { return impl_->currentImage(); }
const FilterRun& FilterSession::stats() const { return impl_->stats; }

int16_t RunFilter(Module& module, const Image& image, const FilterOptions& options, FilterRun& run) {
  FilterSession session(module, image, options);
  return session.run(run);
}

int16_t RunAbout(Module& module) {
  if (!module.entry) return errPlugInHostInsufficient;
  HostContext context;
  HostContext::Scope scope(&context);
  AboutRecord about{};
  about.platformData = &context.platformData;
  about.sSPBasic = &context.basicSuite;
  intptr_t data = 0;
  int16_t result = noErr;
  module.entry(filterSelectorAbout, &about, &data, &result);
  return result;
}

}  // namespace host
