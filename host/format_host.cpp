// The file-format side of the host: drives a format module through the read
// selectors (prepare, start, continue per band, finish) and the save
// selectors (options, estimate, write), serving the data fork, buffers,
// handles, progress, advance-state, channel names and descriptors. Pixels
// cross the interface interleaved, 16-bit samples as 0..32768 and CMYK
// inverted (255 = no ink), as modules expect.
#include "host/format_host.h"

#include "host/temp_files.h"
#include "platform/sys/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

// The state of one read or save run: the record handed to the module, the HostContext behind its
// handle, buffer and descriptor procs, the data word the module keeps, and the stats returned to
// the caller.
struct FormatSession {
  HostContext context;
  FormatRecord record{};
  intptr_t ownData = 0;
  // Points at ownData unless the options give a data word, which then replaces this pointer.
  intptr_t* data = &ownData;
  FormatRun stats;
  // Saving: the document in interface values, every channel interleaved.
  const Image* source = nullptr;
  std::vector<uint16_t> doc;
};

// The session the plain-function callbacks reach. CurrentScope sets it only while Call runs a
// selector.
FormatSession* gCurrent = nullptr;

struct CurrentScope {
  // Also enters the session's HostContext scope. The earlier session is restored at scope end, so
  // nested calls unwind correctly.
  explicit CurrentScope(FormatSession* s) : previous(gCurrent), scope(&s->context) { gCurrent = s; }
  ~CurrentScope() { gCurrent = previous; }
  FormatSession* previous;
  HostContext::Scope scope;
};

// Format runs cannot be interrupted: abortProc always answers no.
Boolean NeverAbort() { return false; }

// Progress is only counted; nothing is drawn.
void CountProgress(int32_t, int32_t) {
  if (gCurrent) ++gCurrent->stats.progressCalls;
}

// Only the first four channels of a CMYK image are inks carried inverted; extra channels pass
// through unchanged.
bool Ink(ColorMode mode, int channel) { return mode == ColorMode::CMYK && channel < 4; }

// At 8 bits an ink channel is capped at 255 and inverted, so 0 becomes 255. At 16 bits the value
// goes to host range via FullToHost16 and inks are inverted within it. FromInterface undoes this,
// first capping at PI_HOST16_MAX.
uint16_t ToInterface(uint16_t v, ColorMode mode, int depth, int channel) {
  if (depth != 16) return Ink(mode, channel) ? uint16_t(255 - std::min<uint16_t>(v, 255)) : v;
  uint16_t h = FullToHost16(v);
  return Ink(mode, channel) ? uint16_t(PI_HOST16_MAX - h) : h;
}

uint16_t FromInterface(uint16_t v, ColorMode mode, int depth, int channel) {
  if (depth != 16) return Ink(mode, channel) ? uint16_t(255 - std::min<uint16_t>(v, 255)) : v;
  uint16_t h = std::min<uint16_t>(v, PI_HOST16_MAX);
  return HostToFull16(Ink(mode, channel) ? uint16_t(PI_HOST16_MAX - h) : h);
}

// Maps interface modes onto ColorMode, with the fallthroughs setting deep for the 16-bit variants.
// Any other mode returns false and the image is rejected as bad.
bool ModeFromInterface(int mode, ColorMode* out, bool* deep) {
  *deep = false;
  switch (mode) {
    case plugInModeGray16: *deep = true; [[fallthrough]];
    case plugInModeGrayScale: *out = ColorMode::Gray; return true;
    case plugInModeRGB48: *deep = true; [[fallthrough]];
    case plugInModeRGBColor: *out = ColorMode::RGB; return true;
    case plugInModeCMYK64: *deep = true; [[fallthrough]];
    case plugInModeCMYKColor: *out = ColorMode::CMYK; return true;
    case plugInModeLab48: *deep = true; [[fallthrough]];
    case plugInModeLabColor: *out = ColorMode::Lab; return true;
    default: return false;
  }
}

// Returns the 8-bit mode code even for 16-bit images; depth travels separately in the record. The
// final return covers values outside the four enumerators.
int InterfaceMode(const Image& image) {
  switch (image.mode) {
    case ColorMode::Gray: return plugInModeGrayScale;
    case ColorMode::RGB: return plugInModeRGBColor;
    case ColorMode::CMYK: return plugInModeCMYKColor;
    case ColorMode::Lab: return plugInModeLabColor;
  }
  return plugInModeRGBColor;
}

// Every module call goes through here: it sets the current session, logs selector and result in
// stats and copies the context's notices. result starts as noErr, so a module that never writes it
// counts as succeeding.
int16_t Call(FormatSession& s, Module& module, int16_t selector) {
  CurrentScope scope(&s);
  int16_t result = noErr;
  module.entry(selector, &s.record, s.data, &result);
  s.stats.calls.push_back({selector, result});
  s.stats.notices = s.context.notices;
  return result;
}

// An empty rectangle (top == bottom or left == right) passes.
bool RectInside(const Rect& r, int width, int height) {
  return r.top >= 0 && r.left >= 0 && r.bottom <= height && r.right <= width && r.top <= r.bottom &&
         r.left <= r.right;
}

// Takes the band the module points at into the image. -1 on a band that does
// not fit the image or the plane layout the module declared.
int TakeBand(FormatSession& s, Image& image) {
  const FormatRecord& r = s.record;
  // A null data pointer means no band this round. That is success rather than an error, and it
  // also ends the continue loop in OpenWithFormat.
  if (!r.data) return 0;
  if (!RectInside(r.theRect, image.width, image.height)) return -1;
  // An empty band is skipped and not counted in bandRows.
  if (r.theRect.bottom == r.theRect.top) return 0;
  const int bytes = image.depth == 16 ? 2 : 1;
  const int lo = r.loPlane, hi = r.hiPlane;
  if (lo < 0 || hi < lo || hi >= image.channels()) return -1;
  // planeBytes of 0 or less means planes are packed at the sample size.
  const int planeBytes = r.planeBytes > 0 ? r.planeBytes : bytes;
  // Refuses buffers whose pixel stride cannot hold the requested planes or whose row stride cannot
  // hold a row of pixels.
  if (r.colBytes < (hi - lo + 1) * bytes || r.rowBytes < (r.theRect.right - r.theRect.left) * r.colBytes) return -1;
  s.stats.bandRows.push_back(r.theRect.bottom - r.theRect.top);
  const uint8_t* base = static_cast<const uint8_t*>(r.data);
  for (int y = r.theRect.top; y < r.theRect.bottom; ++y) {
    const uint8_t* row = base + size_t(y - r.theRect.top) * size_t(r.rowBytes);
    for (int x = r.theRect.left; x < r.theRect.right; ++x) {
      const uint8_t* px = row + size_t(x - r.theRect.left) * size_t(r.colBytes);
      for (int c = lo; c <= hi; ++c) {
        const uint8_t* p = px + size_t(c - lo) * size_t(planeBytes);
        // The memcpy then reloads 16-bit samples in native byte order before they are converted
        // from the interface range.
        uint16_t v = bytes == 2 ? uint16_t(p[0] | (p[1] << 8)) : p[0];
        if (bytes == 2) std::memcpy(&v, p, 2);
        image.samples[image.index(x, y, c)] = FromInterface(v, image.mode, image.depth, c);
      }
    }
  }
  return 0;
}

// Fills the module's buffer with the rows and planes it asked for.
OSErr ServeAdvanceState() {
  // Serves advanceState while saving: copies the requested rectangle and planes from doc into the
  // module's buffer, using the strides the module set.
  FormatSession* s = gCurrent;
  if (!s || !s->source) return errPlugInHostInsufficient;
  const Image& image = *s->source;
  FormatRecord& r = s->record;
  if (!r.data) return paramErr;
  if (!RectInside(r.theRect, image.width, image.height)) return paramErr;
  // A module may ask for 16-bit data one byte per sample (a mask channel).
  const int bytes = image.depth == 16 && r.planeBytes != 1 ? 2 : 1;
  const bool narrow = image.depth == 16 && bytes == 1;
  const int lo = r.loPlane, hi = r.hiPlane;
  const int channels = image.channels();
  if (lo < 0 || hi < lo || hi >= channels) return paramErr;
  const int planeBytes = r.planeBytes > 0 ? r.planeBytes : bytes;
  if (r.colBytes < (hi - lo + 1) * bytes || r.rowBytes < (r.theRect.right - r.theRect.left) * r.colBytes)
    return paramErr;
  uint8_t* base = static_cast<uint8_t*>(r.data);
  for (int y = r.theRect.top; y < r.theRect.bottom; ++y) {
    uint8_t* row = base + size_t(y - r.theRect.top) * size_t(r.rowBytes);
    for (int x = r.theRect.left; x < r.theRect.right; ++x) {
      uint8_t* px = row + size_t(x - r.theRect.left) * size_t(r.colBytes);
      for (int c = lo; c <= hi; ++c) {
        // doc holds every channel interleaved, so this index does not depend on loPlane.
        uint16_t v = s->doc[(size_t(y) * image.width + x) * channels + c];
        uint8_t* p = px + size_t(c - lo) * size_t(planeBytes);
        if (bytes == 2) std::memcpy(p, &v, 2);
        else p[0] = narrow ? uint8_t((uint32_t(std::min<uint16_t>(v, PI_HOST16_MAX)) * 255u + 16384u) / 32768u)
                           : uint8_t(v);
      }
    }
  }
  return noErr;
}

// When replaying, the stored descriptor is handed over as JSON text in a handle, together with the
// play info the caller chose.
void SetUpScript(FormatSession& s, const FormatOptions& options) {
  if (options.replay) {
    s.context.descriptorParameters.descriptor = s.context.handleFromBytes(DescriptorToJsonText(*options.replay));
    s.context.descriptorParameters.playInfo = options.playInfo;
  }
}

}  // namespace

// Resets the record and points every proc table into `context`, which must outlive the module's
// use of the record. hostModes 0 offers all eight listed modes, and advanceState is offered only
// on request.
void InitFormatRecord(FormatRecord& record, HostContext& context, const FormatOptions& options) {
  record = FormatRecord{};
  record.maxData = options.maxData;
  record.hostSig = options.hostSig;
  record.hostModes = options.hostModes
                         ? options.hostModes
                         : int16_t(PI_MODE_BIT(plugInModeGrayScale) | PI_MODE_BIT(plugInModeRGBColor) |
                                   PI_MODE_BIT(plugInModeCMYKColor) | PI_MODE_BIT(plugInModeLabColor) |
                                   PI_MODE_BIT(plugInModeGray16) | PI_MODE_BIT(plugInModeRGB48) |
                                   PI_MODE_BIT(plugInModeLab48) | PI_MODE_BIT(plugInModeCMYK64));
  record.platformData = &context.platformData;
  record.bufferProcs = &context.bufferProcs;
  record.resourceProcs = &context.resourceProcs;
  record.handleProcs = &context.handleProcs;
  record.propertyProcs = &context.propertyProcs;
  record.hostNewHdl = context.handleProcs.newProc;
  record.hostDisposeHdl = context.handleProcs.disposeProc;
  record.descriptorParameters = &context.descriptorParameters;
  record.sSPBasic = &context.basicSuite;
  record.maxValue = 255;
  record.abortProc = NeverAbort;
  record.progressProc = CountProgress;
  record.advanceState = options.offerAdvanceState ? ServeAdvanceState : nullptr;
  // Without a replay the module is told to show its dialog.
  context.descriptorParameters.playInfo = options.replay ? options.playInfo : int16_t(plugInDialogDisplay);
}

int OpenWithFormat(Module& module, const std::string& path, const FormatOptions& options, Image& image,
                   std::string& error, FormatRun* run) {
  FormatSession s;
  if (options.dataWord) s.data = options.dataWord;
  InitFormatRecord(s.record, s.context, options);
  SetUpScript(s, options);
  int kind = kSysFileRegular;
  std::string refusal;
  // Opens read-only; `kind` separates a missing file from other refusals in the message.
  const int fd = SysOpenRegularFile(path.c_str(), false, &kind, &refusal);
  if (fd < 0) {
    error = (kind == kSysFileMissing ? "cannot open " : "cannot read ") + refusal;
    return -1;
  }
  s.record.dataFork = fd;
  // fileSpec points into `path` and stays valid only during this call.
  s.record.fileSpec = const_cast<char*>(path.c_str());
  s.record.openForPreviewPurposes = 0;

  // Runs prepare, then start, then continue for as long as the module leaves a data pointer set;
  // finish always runs. `prepared` records whether prepare itself succeeded, for the message
  // below.
  int16_t result = Call(s, module, formatSelectorReadPrepare);
  const bool prepared = result == noErr;
  bool bad = false;
  std::string tooLarge, untargetable;
  if (result == noErr) {
    result = Call(s, module, formatSelectorReadStart);
    if (result == noErr) {
      ColorMode mode;
      bool deep = false;
      const FormatRecord& r = s.record;
      // An unknown mode or a size that is not positive marks the image bad. A size refusal fills
      // tooLarge instead of returning at once, so finish still runs.
      if (!ModeFromInterface(r.imageMode, &mode, &deep) || r.imageSize.v <= 0 || r.imageSize.h <= 0) {
        bad = true;
      } else if (CheckImageSize(uint64_t(r.imageSize.h), uint64_t(r.imageSize.v), uint64_t(ColorChannels(mode)),
                                tooLarge) == 0) {
        image = Image{};
        image.mode = mode;
        // The image is 16-bit when the mode is a 16-bit variant or the depth field says 16.
        image.depth = deep || r.depth == 16 ? 16 : 8;
        image.width = r.imageSize.h;
        image.height = r.imageSize.v;
        // imageHRes is 16.16 fixed point; when absent the resolution defaults to 72.
        image.resolution = r.imageHRes > 0 ? r.imageHRes / 65536.0 : 72.0;
        // A refused target empties the image and leaves its reason in untargetable.
        if (!options.target.empty() && CheckImageTarget(options.target, &image, untargetable) != 0) {
          image = Image{};
          bad = true;
        }
      }
      if (!bad && tooLarge.empty()) {
        image.allocate();
        // Start may already have pointed at the first band. Continue then runs while data is set,
        // stopping at an error or a band that does not fit.
        if (TakeBand(s, image) != 0) bad = true;
        while (!bad && s.record.data) {
          result = Call(s, module, formatSelectorReadContinue);
          if (result != noErr) break;
          if (TakeBand(s, image) != 0) bad = true;
        }
      }
    }
  }
  // Finish always runs, so the module frees what it holds.
  int16_t finish = Call(s, module, formatSelectorReadFinish);
  // Finish's result counts only if nothing earlier failed.
  if (result == noErr) result = finish;
  ::close(fd);
  s.stats.result = result;
  // Stats reach the caller before any error is chosen, so failed runs are logged too.
  if (run) *run = s.stats;
  // Errors are reported in this order: size, target, bad image, then the module's result.
  if (!tooLarge.empty()) {
    error = "cannot open " + path + ": " + tooLarge;
    return -1;
  }
  if (!untargetable.empty()) {
    error = untargetable;
    return -1;
  }
  if (bad) {
    error = "the module delivered an image this host cannot take (mode " + std::to_string(s.record.imageMode) + ")";
    return -1;
  }
  if (result != noErr) {
    if (!prepared && result == 200)  // the module's key prompt went unanswered
      error = "cannot open " + path + ": this file is protected by a key (give it with --key)";
    else if (result > 0)
      error = "the module could not read " + path + " (result " + std::to_string(result) + ")";
    else if (result == -1)
      error = "cannot read " + path + ": the module refused it (damaged or unusable image geometry, result -1)";
    else
      error = "cannot read " + path + ": " + ResultText(result);
    return -1;
  }
  return 0;
}

int SaveWithFormat(Module& module, const Image& image, const std::string& path, const FormatOptions& options,
                   std::string& error, FormatRun* run) {
  FormatSession s;
  if (options.dataWord) s.data = options.dataWord;
  InitFormatRecord(s.record, s.context, options);
  SetUpScript(s, options);
  s.source = &image;
  const int channels = image.channels();
  // The whole image is converted to interface values once, up front. Samples are interleaved, so
  // sample i belongs to channel i % channels.
  s.doc.resize(image.samples.size());
  for (size_t i = 0; i < s.doc.size(); ++i)
    s.doc[i] = ToInterface(image.samples[i], image.mode, image.depth, int(i % size_t(channels)));
  // The document information the module can query: its title is the path, and channel names list
  // the colour channels first, then the extras.
  DocumentInfo& d = s.context.document;
  d.title = path;
  d.channelNames = ColorChannelNames(image.mode);
  for (const auto& name : image.extraNames) d.channelNames.push_back(name);
  d.imageMode = InterfaceMode(image);
  d.width = image.width;
  d.height = image.height;

  FormatRecord& r = s.record;
  r.imageMode = int16_t(InterfaceMode(image));
  r.depth = int16_t(image.depth);
  // Point is (v, h), so height comes first. The int16_t fields are why images past 32767 are
  // refused just below.
  r.imageSize = Point{int16_t(image.height), int16_t(image.width)};
  r.planes = int16_t(channels);
  // Resolution becomes 16.16 fixed point, rounded: 72 gives 4718592.
  r.imageHRes = r.imageVRes = Fixed(image.resolution * 65536.0 + 0.5);
  r.maxValue = image.depth == 16 ? PI_HOST16_MAX : 255;
  r.fileSpec = const_cast<char*>(path.c_str());
  if (image.width > 32767 || image.height > 32767) {
    error = "image too large for this format (at most 32767 x 32767)";
    return -1;
  }

  std::string temp;
  // The module writes to a temporary file beside the target. It is renamed over the target only on
  // success, so a failure leaves any existing file as it was.
  const int fd = CreateTempBeside(path, temp, error);
  if (fd < 0) return -1;
  r.dataFork = fd;

  // For each pair, the loop calls every selector value from the first to the second in turn,
  // stopping at the first result that is not noErr.
  const int16_t steps[][2] = {{formatSelectorOptionsPrepare, formatSelectorOptionsFinish},
                              {formatSelectorEstimatePrepare, formatSelectorEstimateFinish},
                              {formatSelectorWritePrepare, formatSelectorWriteFinish}};
  int16_t result = noErr;
  for (const auto& step : steps) {
    for (int16_t sel = step[0]; sel <= step[1] && result == noErr; ++sel) {
      // Write finish is held back here so that it runs below even after a failure.
      if (sel == formatSelectorWriteFinish) break;
      result = Call(s, module, sel);
      // The module's size estimates are read right after estimate start.
      if (sel == formatSelectorEstimateStart) {
        s.stats.estimateMin = r.minDataBytes;
        s.stats.estimateMax = r.maxDataBytes;
      }
    }
    if (result != noErr) break;
  }
  // After write prepare the module always gets write finish to free its buffers.
  bool reachedWrite = false;
  // Write finish is owed only once write prepare has been called, whatever it returned.
  for (const SelectorCall& c : s.stats.calls) reachedWrite = reachedWrite || c.selector == formatSelectorWritePrepare;
  if (reachedWrite) {
    int16_t finish = Call(s, module, formatSelectorWriteFinish);
    if (result == noErr) result = finish;
  }
  // A failing close counts as a failed write.
  const bool closedOk = ::close(fd) == 0;
  // A descriptor the module left in descriptorParameters is parsed into stats.recorded; if it does
  // not parse, it is dropped.
  if (HandleRecord* h = s.context.find(s.context.descriptorParameters.descriptor)) {
    Descriptor desc;
    std::string why;
    if (DescriptorFromHandle(h, desc, why) == 0) s.stats.recorded = std::move(desc);
  }
  s.stats.result = result;
  if (run) *run = s.stats;
  if (result != noErr || !closedOk) {
    RemoveTemp(temp);
    // Result 200 or userCanceledErr is reported as a cancelled save.
    if (result == 200 || result == userCanceledErr) error = "save cancelled";
    else if (result > 0) error = "the module could not write " + path + " (result " + std::to_string(result) + ")";
    else if (!closedOk) error = "cannot write " + path + ": " + std::strerror(errno);
    else error = "cannot write " + path + ": " + ResultText(result);
    return -1;
  }
  // rename replaces the target in one step; the temporary file is beside it, so both are on the
  // same file system.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    RemoveTemp(temp);
    return -1;
  }
  // After a successful rename the temporary name is no longer tracked for removal.
  ForgetTemp(temp);
  return 0;
}

namespace {

// Returns the first property with this name across all suites and classes, or null when the module
// has no terminology.
const TerminologyProperty* FindProperty(const Module& module, const std::string& name) {
  if (!module.terminology) return nullptr;
  for (const auto& suite : module.terminology->suites)
    for (const auto& cl : suite.classes)
      for (const auto& p : cl.properties)
        if (p.name == name) return &p;
  return nullptr;
}

// Returns the enumerator id for `name` within the given enumeration. 0 means not found, and the
// caller treats it that way.
OSType FindEnumerator(const Module& module, OSType enumeration, const std::string& name) {
  if (!module.terminology) return 0;
  for (const auto& suite : module.terminology->suites)
    for (const auto& e : suite.enumerations)
      if (e.id == enumeration)
        for (const auto& v : e.values)
          if (v.name == name) return v.id;
  return 0;
}

}  // namespace

// Builds save settings as a descriptor keyed by the names in the module's terminology. The first
// missing name stops the build, leaves its text in `error` and returns -1.
int DescriptorFromSettings(const Module& module, const SaveSettings& settings, Descriptor& out, std::string& error) {
  out.clear();
  auto property = [&](const char* name) -> const TerminologyProperty* {
    const TerminologyProperty* p = FindProperty(module, name);
    if (!p) error = std::string("the module's terminology has no \"") + name + "\"";
    return p;
  };
  auto integer = [&](const char* name, int value) {
    const TerminologyProperty* p = property(name);
    if (!p) return false;
    DescriptorItem item;
    item.key = p->key;
    item.type = typeInteger;
    item.integer = value;
    out.push_back(item);
    return true;
  };
  auto enumerated = [&](const char* name, const char* value) {
    const TerminologyProperty* p = property(name);
    if (!p) return false;
    DescriptorItem item;
    item.key = p->key;
    item.type = typeEnumerated;
    item.enumType = p->type;
    item.enumValue = FindEnumerator(module, p->type, value);
    if (!item.enumValue) {
      error = std::string("the module's terminology has no value \"") + value + "\"";
      return false;
    }
    out.push_back(item);
    return true;
  };
  bool ok = true;
  // Only one size control is used, in this order of precedence: lossless, ratio, file size, then
  // quality (default 75).
  if (settings.lossless) ok = enumerated("Mode", "Lossless");
  else if (settings.ratio) ok = integer("Ratio (1:)", *settings.ratio);
  else if (settings.sizeKb) ok = integer("max. Filesize (kB)", *settings.sizeKb);
  else ok = integer("Quality", settings.quality.value_or(75));
  // Coding is always added: striped gives Baseline, otherwise Embedded.
  ok = ok && enumerated("Coding", settings.striped ? "Baseline" : "Embedded");
  if (ok && settings.colourTransform) {
    const std::string& t = *settings.colourTransform;
    // "b" maps to B, "auto" to Auto, and anything else to A.
    ok = enumerated("Colour Transform", t == "b" ? "B" : t == "auto" ? "Auto" : "A");
  }
  // With a key, a Key text item and Free Quality (default 50) are added. Without one, Free Quality
  // is added only when it is given.
  if (ok && settings.key) {
    const TerminologyProperty* p = property("Key");
    // `property` has already set the error text.
    if (!p) return -1;
    DescriptorItem item;
    item.key = p->key;
    item.type = typeText;
    item.bytes = *settings.key;
    out.push_back(item);
    ok = integer("Free Quality", settings.freeQuality.value_or(50));
  } else if (ok && settings.freeQuality) {
    ok = integer("Free Quality", *settings.freeQuality);
  }
  return ok ? 0 : -1;
}

}  // namespace host
