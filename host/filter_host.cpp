// The filter host: builds the filter record for one image, runs the
// selectors in the order a host editor does, and serves advanceState:
// taking back what the module wrote into the previous output buffer
// (inside the filter rectangle only) and delivering the requested input
// and output rectangles with sampling (inputRate, box average) and padding.
//
// The document is held in interface form and layout for the run (16-bit
// samples in the host range 0..32768, CMYK inverted). Input strips are rows
// of the image as it was before the run, converted as they are delivered
// (no second copy of the document is kept); output strips of every plane inside
// the filter rectangle are the working copy itself, so a pass over the whole
// image moves each row once in and not at all out. At the end only samples
// the module changed are converted back, so everything it left alone stays
// bit-exact. The result is adopted only when every selector succeeded.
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

bool RectEmpty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void ProcessEventNoop(void*) {}

}  // namespace

FilterSessionImpl::FilterSessionImpl(Module& m, Image image, const FilterOptions& o)
    : module(m), options(o), source(std::move(image)) {
  init();
  if (source.samples.size() == size_t(source.width) * source.height * size_t(planes)) {
    doc.resize(docRowBytes * size_t(source.height));
    for (int y = 0; y < source.height; ++y)
      toInterfaceRow(&source.samples[source.index(0, y, 0)], doc.data() + size_t(y) * docRowBytes,
                     size_t(source.width));
  }
}

FilterSessionImpl::FilterSessionImpl(Module& m, ImageSource& in, ImageSink& out, const FilterOptions& o)
    : module(m), options(o), stream(&in), sink(&out) {
  // The geometry alone: the samples stay with the source.
  const ImageGeometry g = in.geometry();
  source.width = g.width;
  source.height = g.height;
  source.depth = g.depth;
  source.mode = g.mode;
  source.extraNames = g.extraNames;
  source.resolution = g.resolution;
  init();
}

void FilterSessionImpl::init() {
  planes = source.channels();
  bytesPerSample = source.depth == 16 ? 2 : 1;
  docRowBytes = size_t(std::max(source.width, 0)) * size_t(planes) * size_t(bytesPerSample);

  DocumentInfo& d = context.document;
  d.title = options.title;
  d.channelNames = ColorChannelNames(source.mode);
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
  flushed = covered = std::max<int>(r.filterRect.top, 0);
}

namespace {
uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
}  // namespace

// Whole rows at a time, in two simple loops (range, then ink inversion), so
// the compiler can vectorise the common case of no ink channels.
void FilterSessionImpl::toInterfaceRow(const uint16_t* samples, uint8_t* out, size_t pixels) const {
  const size_t n = pixels * size_t(planes);
  const int inkPlanes = source.mode == ColorMode::CMYK ? 4 : 0;
  if (bytesPerSample == 1) {
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(std::min<uint16_t>(samples[i], 255));
    for (size_t i = 0; i < pixels && inkPlanes; ++i)
      for (int c = 0; c < inkPlanes; ++c) out[i * planes + c] = uint8_t(255 - out[i * planes + c]);
    return;
  }
  for (size_t i = 0; i < n; ++i) Store16(out + 2 * i, FullToHost16(samples[i]));
  for (size_t i = 0; i < pixels && inkPlanes; ++i)
    for (int c = 0; c < inkPlanes; ++c) {
      uint8_t* at = out + 2 * (i * planes + c);
      Store16(at, uint16_t(PI_HOST16_MAX - Load16(at)));
    }
}

// Takes one row of the module's work into `samples`, which hold that row of
// the image as it was before the run. Only samples whose interface value
// changed are converted back: the 16-bit conversion is not one-to-one, so an
// untouched sample must keep its exact original value. The 8-bit one is, so
// those rows are converted whole.
void FilterSessionImpl::fromInterfaceRow(const uint8_t* now, const uint8_t* before, uint16_t* samples,
                                         size_t pixels) const {
  const size_t n = pixels * size_t(planes);
  const int inkPlanes = source.mode == ColorMode::CMYK ? 4 : 0;
  if (bytesPerSample == 1) {
    for (size_t k = 0; k < n; ++k) samples[k] = now[k];
    for (size_t i = 0; i < pixels && inkPlanes; ++i)
      for (int c = 0; c < inkPlanes; ++c) samples[i * planes + c] = uint16_t(255 - samples[i * planes + c]);
    return;
  }
  // Branch-free so that it vectorises; the ink planes are put right after.
  for (size_t k = 0; k < n; ++k) {
    const uint32_t v = Load16(now + 2 * k), h = std::min<uint32_t>(v, PI_HOST16_MAX);
    const uint16_t full = uint16_t(std::min<uint32_t>((h * 65535u + 16384u) >> 15, 65535u));
    samples[k] = v == Load16(before + 2 * k) ? samples[k] : full;
  }
  for (size_t i = 0; i < pixels && inkPlanes; ++i)
    for (int c = 0; c < inkPlanes; ++c) {
      const size_t k = i * size_t(planes) + size_t(c);
      const uint16_t v = Load16(now + 2 * k);
      if (v != Load16(before + 2 * k))
        samples[k] = HostToFull16(uint16_t(PI_HOST16_MAX - std::min<uint16_t>(v, PI_HOST16_MAX)));
    }
}

uint16_t FilterSessionImpl::paddingValue(int16_t padding) const {
  if (padding < 0 || padding > 255) return 0;
  return source.depth == 16 ? uint16_t((padding * 32768 + 127) / 255) : uint16_t(padding);
}

bool FilterSessionImpl::insideFilterRect(const Rect& rect) const {
  const Rect& f = record.filterRect;
  return rect.top >= f.top && rect.left >= f.left && rect.bottom <= f.bottom && rect.right <= f.right &&
         rect.top >= 0 && rect.left >= 0 && rect.bottom <= source.height && rect.right <= source.width;
}

OSErr FilterSessionImpl::fill(Layer from, std::vector<uint8_t>& buffer, const Rect& rect,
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
    // Every byte is written below, so a buffer that is large enough already
    // is reused as it is.
    if (buffer.size() < rowBytes * height) buffer.resize(rowBytes * height);
  } catch (...) {
    return memFullErr;
  }
  const bool inside = rect.top >= 0 && rect.left >= 0 && rect.bottom <= source.height && rect.right <= source.width;
  if (rate != PI_FIXED_ONE || !inside) {
    const OSErr err = fillGeneral(from, buffer.data(), rowBytes, rect, lo, hi, rate, padding);
    if (err != noErr) return err;
  } else {
    const size_t pixelBytes = size_t(planes) * bytesPerSample, takeBytes = size_t(count) * bytesPerSample;
    // Streamed rows of the image as it was are kept converted, and read like
    // current rows; in memory they are converted on the way.
    const bool converted = from == Layer::Original && !streaming();
    uint8_t* dst = buffer.data();
    for (int y = 0; y < height; ++y, dst += rowBytes) {
      if (converted) {
        // Straight from the image as it was, converted on the way.
        const uint16_t* samples = originalSamplesRow(rect.top + y);
        if (!samples) return readErr;
        samples += size_t(rect.left) * size_t(planes);
        if (count == planes) {
          toInterfaceRow(samples, dst, size_t(width));
          continue;
        }
        rowScratch.resize(size_t(width) * pixelBytes);
        toInterfaceRow(samples, rowScratch.data(), size_t(width));
        for (int x = 0; x < width; ++x)
          std::memcpy(dst + x * takeBytes, rowScratch.data() + x * pixelBytes + size_t(lo) * bytesPerSample, takeBytes);
        continue;
      }
      const uint8_t* row = from == Layer::Original ? originalInterfaceRow(rect.top + y) : currentRow(rect.top + y);
      if (!row) return readErr;
      const uint8_t* src = row + size_t(rect.left) * pixelBytes + size_t(lo) * bytesPerSample;
      if (count == planes) {
        std::memcpy(dst, src, rowBytes);
        continue;
      }
      for (int x = 0; x < width; ++x) std::memcpy(dst + x * takeBytes, src + x * pixelBytes, takeBytes);
    }
  }
  dataOut = buffer.data();
  rowBytesOut = int32_t(rowBytes);
  return noErr;
}

// Sampled input (box average over inputRate) and rectangles reaching past
// the image (padding). Column spans are worked out once per call; a box is
// summed straight from the document rows.
OSErr FilterSessionImpl::fillGeneral(Layer from, uint8_t* out, size_t rowBytes, const Rect& rect, int lo, int hi,
                                     Fixed rate, int16_t padding) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const int count = hi - lo + 1;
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
  struct ColumnSpan {
    int64_t x0, x1, cx0, cx1;
  };
  std::vector<ColumnSpan> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    ColumnSpan& c = columns[size_t(x)];
    span(rect.left + x, c.x0, c.x1);
    c.cx0 = std::max<int64_t>(c.x0, 0);
    c.cx1 = std::min<int64_t>(c.x1, W);
  }
  // Rows of the image as it was are converted when first needed; box and
  // edge reads come a row at a time, so one converted row is kept.
  // A row the source cannot give reads as zeros and fails the call at its end.
  const bool converted = from == Layer::Original;
  std::vector<uint8_t> convertedRow, zeroRow;
  int64_t convertedY = -1;
  bool failed = false;
  auto rowAt = [&](int64_t sy) -> const uint8_t* {
    const uint8_t* row = nullptr;
    if (!converted) {
      row = currentRow(int(sy));
    } else if (streaming()) {
      row = originalInterfaceRow(int(sy));
    } else if (sy == convertedY) {
      row = convertedRow.data();
    } else if (const uint16_t* samples = originalSamplesRow(int(sy))) {
      convertedRow.resize(docRowBytes);
      toInterfaceRow(samples, convertedRow.data(), size_t(W));
      convertedY = sy;
      row = convertedRow.data();
    }
    if (row) return row;
    failed = true;
    zeroRow.assign(docRowBytes, 0);
    return zeroRow.data();
  };
  const size_t pixelBytes = size_t(planes) * bytesPerSample;
  auto sample = [&](int64_t sx, int64_t sy, int p) -> uint32_t {
    const uint8_t* at = rowAt(sy) + size_t(sx) * pixelBytes + size_t(p) * bytesPerSample;
    return bytesPerSample == 1 ? *at : Load16(at);
  };
  // Sampled rows: the samples of each source column over the row's box
  // height are summed first, in storage order, so each box is then a sum of
  // a few column sums. A column sum stays below rate * 65536 < 2^32.
  int64_t srcX0 = W, srcX1 = 0;
  for (const ColumnSpan& c : columns)
    if (c.cx0 < c.cx1) srcX0 = std::min(srcX0, c.cx0), srcX1 = std::max(srcX1, c.cx1);
  std::vector<uint32_t> columnSums;
  if (sampled && srcX0 < srcX1) columnSums.resize(size_t(srcX1 - srcX0) * size_t(count));
  const uint16_t pad = paddingValue(padding);
  for (int y = 0; y < height; ++y) {
    int64_t y0, y1;
    span(rect.top + y, y0, y1);
    const int64_t cy0 = std::max<int64_t>(y0, 0), cy1 = std::min<int64_t>(y1, H);
    uint8_t* row = out + size_t(y) * rowBytes;
    if (!columnSums.empty() && cy0 < cy1) {
      std::fill(columnSums.begin(), columnSums.end(), 0u);
      for (int64_t sy = cy0; sy < cy1; ++sy) {
        const uint8_t* src = rowAt(sy) + size_t(srcX0) * pixelBytes + size_t(lo) * bytesPerSample;
        uint32_t* sum = columnSums.data();
        if (count == planes) {  // every plane: one flat run of samples
          const size_t n = columnSums.size();
          if (bytesPerSample == 1)
            for (size_t i = 0; i < n; ++i) sum[i] += src[i];
          else
            for (size_t i = 0; i < n; ++i) sum[i] += Load16(src + 2 * i);
          continue;
        }
        for (int64_t sx = srcX0; sx < srcX1; ++sx, src += pixelBytes)
          for (int p = 0; p < count; ++p)
            *sum++ += bytesPerSample == 1 ? src[p] : Load16(src + 2 * p);
      }
    }
    for (int x = 0; x < width; ++x) {
      const ColumnSpan& c = columns[size_t(x)];
      const bool inside = cy0 < cy1 && c.cx0 < c.cx1;
      const bool whole = inside && cy0 == y0 && cy1 == y1 && c.cx0 == c.x0 && c.cx1 == c.x1;
      if (!whole && padding == plugInWantsErrorOnBoundsException) return filterBadParameters;
      for (int p = lo; p <= hi; ++p) {
        uint32_t value;
        if (inside) {
          if (!sampled) {
            value = sample(c.cx0, cy0, p);
          } else {
            uint64_t sum = 0;
            const uint64_t n = uint64_t(cy1 - cy0) * uint64_t(c.cx1 - c.cx0);
            for (int64_t sx = c.cx0; sx < c.cx1; ++sx) sum += columnSums[size_t(sx - srcX0) * count + size_t(p - lo)];
            value = uint32_t((sum + n / 2) / n);
          }
        } else if (padding == plugInWantsEdgeReplication) {
          value = sample(std::clamp<int64_t>(c.x0, 0, W - 1), std::clamp<int64_t>(y0, 0, H - 1), p);
        } else {
          value = pad;
        }
        uint8_t* at = row + (size_t(x) * count + size_t(p - lo)) * bytesPerSample;
        if (bytesPerSample == 2)
          Store16(at, uint16_t(value));
        else
          *at = uint8_t(value);
      }
    }
    if (failed) return readErr;
  }
  return noErr;
}

void FilterSessionImpl::commitOutput() {
  if (!delivered.valid) return;
  delivered.valid = false;
  if (delivered.inPlace || outBuffer.empty()) return;
  const Rect& r = delivered.rect;
  const Rect& f = record.filterRect;
  const int top = std::max<int>({r.top, f.top, 0}), bottom = std::min<int>({r.bottom, f.bottom, source.height});
  const int left = std::max<int>({r.left, f.left, 0}), right = std::min<int>({r.right, f.right, source.width});
  if (top >= bottom || left >= right) return;
  const int count = delivered.hiPlane - delivered.loPlane + 1;
  const size_t pixelBytes = size_t(planes) * bytesPerSample, takeBytes = size_t(count) * bytesPerSample;
  for (int y = top; y < bottom; ++y) {
    const uint8_t* src = outBuffer.data() + size_t(y - r.top) * size_t(delivered.rowBytes) +
                         size_t(left - r.left) * takeBytes;
    // A streamed row the module left as it was takes no room: only rows
    // that differ from the image before the run are held until written.
    if (streaming() && count == planes && y >= flushed && window.find(y) == window.end()) {
      const uint8_t* now = currentRow(y);
      if (now && std::memcmp(now + size_t(left) * pixelBytes, src, size_t(right - left) * pixelBytes) == 0) continue;
    }
    uint8_t* row = streaming() ? windowRow(y) : doc.data() + size_t(y) * docRowBytes;
    if (!row) continue;  // already written out: refused when it was delivered
    lastOutChanged = true;
    uint8_t* dst = row + size_t(left) * pixelBytes + size_t(delivered.loPlane) * bytesPerSample;
    if (count == planes) {
      std::memcpy(dst, src, size_t(right - left) * pixelBytes);
    } else {
      for (int x = left; x < right; ++x, src += takeBytes, dst += pixelBytes) std::memcpy(dst, src, takeBytes);
    }
  }
}

OSErr FilterSessionImpl::deliver() {
  FilterRecord& r = record;
  delivered.valid = false;
  // Rows above the new output strip are finished when the module works
  // through the image: strips of the whole filter width, each starting
  // inside the run of strips asked for from the top so far (`covered`), and
  // the last one written into. Other requests (a preview, a zoomed view
  // anywhere, drawn into or not) never write rows out, so the pass that
  // follows can still change every row.
  if (streaming() && !RectEmpty(r.outRect)) {
    const Rect& f = r.filterRect;
    const bool wholeWidth = r.outRect.left <= f.left && r.outRect.right >= f.right;
    if (wholeWidth && r.outRect.top <= covered) {
      if (lastOutChanged && r.outRect.top >= lastOut.top && r.outRect.top > flushed) {
        const OSErr err = flushTo(r.outRect.top);
        if (err != noErr) return err;
      }
      covered = std::max<int>(covered, r.outRect.bottom);
    }
    lastOut = r.outRect;
    lastOutChanged = false;
  }
  // Input always shows the image as it was before the run, whatever the
  // module has written since (previews drawn into outData, rows already
  // done); output starts from the current state so earlier strips persist.
  OSErr err = fill(Layer::Original, inBuffer, r.inRect, r.inLoPlane, r.inHiPlane, r.inputRate, r.inputPadding,
                   r.inData, r.inRowBytes);
  // Output of every plane inside the filter rectangle is the document itself:
  // what the module writes there needs no copying back, and nothing outside
  // the rectangle is reachable through it.
  const bool inPlace = err == noErr && !streaming() && !RectEmpty(r.outRect) && r.outLoPlane == 0 && r.outHiPlane == planes - 1 &&
                       insideFilterRect(r.outRect);
  if (inPlace) {
    r.outData = doc.data() + size_t(r.outRect.top) * docRowBytes +
                size_t(r.outRect.left) * size_t(planes) * size_t(bytesPerSample);
    r.outRowBytes = int32_t(docRowBytes);
  } else if (err == noErr) {
    err = fill(Layer::Current, outBuffer, r.outRect, r.outLoPlane, r.outHiPlane, PI_FIXED_ONE, r.outputPadding, r.outData,
               r.outRowBytes);
  }
  if (err != noErr) {
    r.inData = r.outData = nullptr;
    r.inRowBytes = r.outRowBytes = 0;
    return err;
  }
  if (r.outData) delivered = {true, r.outRect, r.outLoPlane, r.outHiPlane, r.outRowBytes, inPlace};
  // Selections here are rectangles: no mask data.
  r.maskData = nullptr;
  r.maskRowBytes = 0;
  r.inColumnBytes = std::max(1, r.inHiPlane - r.inLoPlane + 1) * bytesPerSample;
  r.outColumnBytes = std::max(1, r.outHiPlane - r.outLoPlane + 1) * bytesPerSample;
  r.inPlaneBytes = r.outPlaneBytes = bytesPerSample;
  return noErr;
}

const uint16_t* FilterSessionImpl::originalSamplesRow(int y) {
  if (!streaming()) return &source.samples[source.index(0, y, 0)];
  OriginalRow* row = keptRow(y);
  return row ? row->samples.data() : nullptr;
}

FilterSessionImpl::OriginalRow* FilterSessionImpl::keptRow(int y) {
  // Enough rows for an input strip, the output strip and the rows still to
  // be written out above it, with their margins.
  constexpr size_t kKeptRows = 4 * kStreamStripRows;
  if (originalRows.empty()) originalRows.resize(kKeptRows);
  OriginalRow& row = originalRows[size_t(y) % kKeptRows];
  if (row.y == y) return &row;
  std::string error;
  row.samples.resize(size_t(source.width) * size_t(planes));
  row.y = -1;
  row.hasConverted = false;
  if (stream->read(PixelRect{y, 0, y + 1, source.width}, row.samples.data(), error) != 0) {
    if (stats.message.empty()) stats.message = "cannot read the image: " + error;
    return nullptr;
  }
  row.y = y;
  return &row;
}

const uint8_t* FilterSessionImpl::originalInterfaceRow(int y) {
  OriginalRow* row = keptRow(y);
  if (!row) return nullptr;
  if (!row->hasConverted) {
    row->converted.resize(docRowBytes);
    toInterfaceRow(row->samples.data(), row->converted.data(), size_t(source.width));
    row->hasConverted = true;
  }
  return row->converted.data();
}

const uint8_t* FilterSessionImpl::currentRow(int y) {
  if (!streaming()) return doc.data() + size_t(y) * docRowBytes;
  const Rect& f = record.filterRect;
  const bool filtered = y >= f.top && y < f.bottom;
  if (filtered && y < flushed) {
    if (stats.message.empty())
      stats.message = "the filter asked again for row " + std::to_string(y) +
                      " of its result after it was written out (rows are written as the filter moves down)";
    return nullptr;
  }
  if (filtered) {
    auto it = window.find(y);
    if (it != window.end()) return it->second.data();
  }
  return originalInterfaceRow(y);
}

uint8_t* FilterSessionImpl::windowRow(int y) {
  if (y < flushed) return nullptr;
  auto it = window.find(y);
  if (it != window.end()) return it->second.data();
  const uint8_t* original = originalInterfaceRow(y);
  if (!original) return nullptr;
  std::vector<uint8_t> row;
  if (!spareRows.empty()) {
    row = std::move(spareRows.back());
    spareRows.pop_back();
  }
  row.assign(original, original + docRowBytes);
  return window.emplace(y, std::move(row)).first->second.data();
}

// Rows [flushed, row) of the filter rectangle go to the sink: a row the
// module wrote is converted back against the image as it was (so untouched
// samples stay bit-exact), any other row is the source's own.
OSErr FilterSessionImpl::flushTo(int row) {
  const Rect& f = record.filterRect;
  const int end = std::min<int>(row, f.bottom);
  const int width = f.right - f.left;
  const size_t rowSamples = size_t(width) * size_t(planes);
  const size_t pixelBytes = size_t(planes) * size_t(bytesPerSample);
  for (int y = flushed; y < end; ++y) {
    if (sinkStripRows == 0) sinkStripTop = y;
    // Sized once for a whole strip: growing it row by row cleared each row first.
    if (sinkStrip.size() < size_t(kStreamStripRows) * rowSamples) sinkStrip.resize(size_t(kStreamStripRows) * rowSamples);
    uint16_t* samples = sinkStrip.data() + size_t(sinkStripRows) * rowSamples;
    auto it = window.find(y);
    if (it != window.end() && bytesPerSample == 1) {
      // 8-bit samples and the module's bytes are the same values, so the row
      // the module left is the result whether it changed anything or not.
      fromInterfaceRow(it->second.data() + size_t(f.left) * pixelBytes, nullptr, samples, size_t(width));
    } else {
      const uint16_t* original = originalSamplesRow(y);
      if (!original) return readErr;
      std::memcpy(samples, original + size_t(f.left) * size_t(planes), rowSamples * sizeof(uint16_t));
      if (it != window.end()) {
        const uint8_t* now = it->second.data() + size_t(f.left) * pixelBytes;
        const uint8_t* before = originalInterfaceRow(y) + size_t(f.left) * pixelBytes;
        if (std::memcmp(now, before, size_t(width) * pixelBytes) != 0) fromInterfaceRow(now, before, samples, size_t(width));
      }
    }
    if (it != window.end()) {
      spareRows.push_back(std::move(it->second));
      window.erase(it);
    }
    ++sinkStripRows;
    flushed = y + 1;
    if (sinkStripRows == kStreamStripRows) {
      const OSErr err = writeSinkStrip();
      if (err != noErr) return err;
    }
  }
  return noErr;
}

OSErr FilterSessionImpl::writeSinkStrip() {
  if (sinkStripRows == 0) return noErr;
  const Rect& f = record.filterRect;
  std::string error;
  const PixelRect rect{sinkStripTop, f.left, sinkStripTop + sinkStripRows, f.right};
  sinkStripRows = 0;
  if (sink->write(rect, sinkStrip.data(), error) != 0) {
    if (stats.message.empty()) stats.message = "cannot write the result: " + error;
    return writErr;
  }
  return noErr;
}

OSErr FilterSessionImpl::finishStream() {
  OSErr err = flushTo(record.filterRect.bottom);
  if (err == noErr) err = writeSinkStrip();
  if (err != noErr) return err;
  std::string error;
  if (sink->finish(error) != 0) {
    if (stats.message.empty()) stats.message = "cannot write the result: " + error;
    return writErr;
  }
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
      (!streaming() && source.samples.size() != size_t(source.width) * source.height * size_t(source.channels())) ||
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
  stats.notices = context.notices;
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

int16_t FilterSessionImpl::run(FilterRun& out, bool handOverImage) {
  stats = FilterRun{};
  context.notices.clear();
  std::string message;
  int refused = check(message);
  if (refused != 0) {
    stats.message = message;
    stats.result = refused == -2 ? int16_t(filterBadMode) : int16_t(filterBadParameters);
    stats.image = source;
    out = stats;
    return stats.result;
  }
  // One row read before the module is called, so a source that cannot give
  // its image fails the run first; after the checks, so that an image the
  // filter refuses is never decoded.
  if (streaming() && !originalSamplesRow(record.filterRect.top)) {
    stats.result = readErr;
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
  // The rows still held go out only after every selector succeeded.
  if (result == noErr && streaming()) result = finishStream();
  if (progressShown) ClearProgressBar();
  if (options.catchInterrupt) RemoveInterruptHandler();

  stats.result = result;
  stats.changed = result == noErr;
  // The image goes to the caller only, without a copy kept in the statistics.
  Image image;
  if (streaming()) {
    image = source;  // the geometry: the samples went to the sink
  } else if (handOverImage) {
    image = std::move(source);
    if (stats.changed) takeResult(image);
  } else {
    image = stats.changed ? currentImage() : source;
  }
  if (HandleRecord* h = context.find(context.descriptorParameters.descriptor)) {
    Descriptor d;
    std::string why;
    if (DescriptorFromHandle(h, d, why) == 0) stats.recorded = std::move(d);
  }
  stats.recordInfo = context.descriptorParameters.recordInfo;
  if (errorText[0]) stats.errorString.assign(reinterpret_cast<const char*>(errorText + 1), errorText[0]);
  out = stats;
  out.image = std::move(image);
  return result;
}

// `image` holds the picture as it was before the run (it may be `source`
// itself, moved out), so only the geometry of `image` is used here.
void FilterSessionImpl::takeResult(Image& image) const {
  std::vector<uint8_t> scratch;
  for (int y = 0; y < image.height && !doc.empty(); ++y) {
    const uint8_t* now = doc.data() + size_t(y) * docRowBytes;
    // Row y of `image` still holds the picture as it was before the run.
    scratch.resize(docRowBytes);
    toInterfaceRow(&image.samples[image.index(0, y, 0)], scratch.data(), size_t(image.width));
    const uint8_t* before = scratch.data();
    if (std::memcmp(now, before, docRowBytes) != 0)
      fromInterfaceRow(now, before, &image.samples[image.index(0, y, 0)], size_t(image.width));
  }
  const int colour = ColorChannels(image.mode);
  for (size_t e = 0; e < image.extraNames.size(); ++e)
    if (colour + e < context.document.channelNames.size()) image.extraNames[e] = context.document.channelNames[colour + e];
}

Image FilterSessionImpl::currentImage() const {
  Image image = source;
  takeResult(image);
  return image;
}

// ---- public wrappers ------------------------------------------------------------

FilterSession::FilterSession(Module& module, Image image, const FilterOptions& options)
    : impl_(std::make_unique<FilterSessionImpl>(module, std::move(image), options)) {}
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

int16_t RunFilter(Module& module, Image image, const FilterOptions& options, FilterRun& run) {
  FilterSessionImpl session(module, std::move(image), options);
  return session.run(run, true);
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
