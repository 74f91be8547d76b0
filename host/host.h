// The host library behind plughost: loads plug-in modules, reads their
// property list (PiPL) and scripting terminology, holds images, reads and
// writes image files, and runs a filter module over an in-memory image the
// way a host editor does (selectors 1 to 5 with every record field and
// callback served for real). Integration tests use it directly.
//
// Typical use:
//   host::Module module;
//   std::string error;
//   if (host::LoadModule("build/plugins/tintbay.so", {}, module, error) != 0) ...
//   host::Image image;
//   host::ReadImageFile(VALLO_TEST_DATA "/coffee.png", image, error);
//   host::FilterOptions options;
//   options.playInfo = plugInDialogDontDisplay;  // with options.replay set
//   host::FilterRun run;
//   host::RunFilter(module, image, options, run);   // run.result, run.image, run.calls
//
// For step-by-step control (one selector at a time, inspecting or corrupting
// the parameters handle between calls) use host::FilterSession.
//
// Sample ranges: Image holds 8-bit samples as 0..255 and 16-bit samples as
// 0..65535 (CMYK as ink amount, 0 = no ink; Lab with a and b offset so 128 /
// 32768 is neutral). Across the plug-in interface 16-bit samples run
// 0..32768 and CMYK is inverted (255 = no ink), as modules expect.
// No function here throws; every failure is a status code plus a message.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pluginapi/pluginapi.h"

namespace host {

// ---- 16-bit range conversion ----------------------------------------------------
// Full range 0..65535 <-> host range 0..32768, both rounding to nearest, so
// every host value survives HostToFull16 then FullToHost16 unchanged.
// FullToHost16 is (v * 32768 + 32767) / 65535 with the division done as
// (x + (x >> 16) + 1) >> 16, exact for every v and cheap enough to vectorise.
constexpr uint16_t FullToHost16(uint32_t v) {
  const uint32_t x = v * 32768u + 32767u;
  return uint16_t((x + (x >> 16) + 1u) >> 16);
}
constexpr uint16_t HostToFull16(uint32_t h) {
  return h >= 32768u ? uint16_t(65535) : uint16_t((h * 65535u + 16384u) / 32768u);
}

// ---- images ----------------------------------------------------------------------

enum class ColorMode { Gray, RGB, CMYK, Lab };
const char* ColorModeName(ColorMode mode);
int ColorChannels(ColorMode mode);  // 1, 3, 4, 3
// The names a host editor gives the colour channels ("Red", "Cyan", ...).
std::vector<std::string> ColorChannelNames(ColorMode mode);

struct Image {
  int width = 0;
  int height = 0;
  int depth = 8;  // bits per sample: 8 or 16
  ColorMode mode = ColorMode::RGB;
  // Channels after the colour channels (alpha first); one name each.
  std::vector<std::string> extraNames;
  double resolution = 72.0;  // pixels per inch
  // Interleaved samples, channels() per pixel, row after row.
  std::vector<uint16_t> samples;

  int channels() const { return ColorChannels(mode) + int(extraNames.size()); }
  uint16_t maxValue() const { return depth == 16 ? 65535 : 255; }
  size_t index(int x, int y, int c) const { return (size_t(y) * width + x) * channels() + c; }
  // Sizes the sample array for the current geometry (filled with 0).
  void allocate();
};

// Largest image, in pixels, the host reads from a file or takes from a
// module (default 100 million). Declared sizes are checked against it before
// anything is allocated or decoded.
constexpr uint64_t kDefaultMaxImagePixels = 100000000;
void SetMaxImagePixels(uint64_t pixels);
uint64_t MaxImagePixels();
// 0 when an image of this size may be held, else -1 and a one-line `error`.
int CheckImageSize(uint64_t width, uint64_t height, uint64_t channels, std::string& error);

// Reads PNG, TIFF or JPEG (by content, not name). 0 or -1 with `error` set.
int ReadImageFile(const std::string& path, Image& image, std::string& error);
// Writes by extension (.png, .tif/.tiff, .jpg/.jpeg). The file appears only
// when complete: data goes to a temporary name in the same folder first.
int WriteImageFile(const std::string& path, const Image& image, std::string& error,
                   int jpegQuality = 92);
// Whether WriteImageFile could write this kind of image to `path` (extension
// known; depth, mode and extra channels the kind holds), checked before any
// work is done. Without an image only the extension is checked.
int CheckImageTarget(const std::string& path, const Image* image, std::string& error);
// Before an image is saved through a format module, which stores the colour
// channels alone: an image with extra channels (alpha) is refused with a
// message naming `path` and --drop-alpha, or with `drop` loses them.
int TakeAlphaForSave(Image& image, bool drop, const std::string& path, std::string& error);

// ---- modules -------------------------------------------------------------------------

struct FilterCaseInfo {
  uint8_t inputHandling = 0;  // 0: the filter cannot run on this case
  uint8_t outputHandling = 0;
  uint8_t flags1 = 0;
  uint8_t flags2 = 0;
};

struct PiplProperty {
  OSType vendor = 0;
  OSType key = 0;
  int32_t id = 0;
  std::vector<uint8_t> data;
};

struct PiplInfo {
  std::vector<PiplProperty> properties;  // every property, in file order
  OSType kind = 0;                       // '8BFM' filter, '8BIF' file format
  std::string name, category, entryPoint, enableExpression;
  std::optional<uint32_t> version;
  std::optional<uint16_t> modeMask;  // bit (15 - mode) set for every supported mode
  std::vector<FilterCaseInfo> filterCases;  // index 0 = filter case 1
  bool hasHstm = false;
  int32_t hstmVersion = 0;
  OSType hstmClass = 0, hstmEvent = 0;
  int16_t terminologyId = 0;
  std::string hstmUnique;
  // File-format modules.
  OSType fileType = 0, fileCreator = 0;
  std::vector<std::string> extensions;
  std::optional<Point> maxSize;               // rows (v), columns (h)
  std::vector<int16_t> maxChannels;           // per mode
  std::optional<uint8_t> formatFlags;
  std::optional<int32_t> priority;

  bool isFilter() const;
  bool isFormat() const;
  // Modes the module accepts: the mode mask, narrowed by the enable
  // expression when it names modes.
  std::vector<int> supportedModes() const;
};

struct TerminologyParameter {
  std::string name, description;
  OSType key = 0, type = 0;
  uint16_t flags = 0;
};
struct TerminologyEvent {
  std::string name, description;
  OSType eventClass = 0, eventId = 0;
  OSType replyType = 0, directType = 0;
  uint16_t replyFlags = 0, directFlags = 0;
  std::vector<TerminologyParameter> parameters;
};
struct TerminologyProperty {
  std::string name, description;
  OSType key = 0, type = 0;
  uint16_t flags = 0;
};
struct TerminologyClass {
  std::string name, description;
  OSType id = 0;
  std::vector<TerminologyProperty> properties;
};
struct TerminologyEnumerator {
  std::string name, description;
  OSType id = 0;
};
struct TerminologyEnumeration {
  OSType id = 0;
  std::vector<TerminologyEnumerator> values;
};
struct TerminologySuite {
  std::string name, description;
  OSType id = 0;
  int16_t level = 0, version = 0;
  std::vector<TerminologyEvent> events;
  std::vector<TerminologyClass> classes;
  std::vector<TerminologyEnumeration> enumerations;
};
struct Terminology {
  uint8_t major = 0, minor = 0;
  int16_t language = 0, script = 0;
  std::vector<TerminologySuite> suites;
};

// Parsers of the resource bytes; 0 or -1 with `error` (never reads past `size`).
int ParsePipl(const uint8_t* data, size_t size, PiplInfo& out, std::string& error);
int ParseTerminology(const uint8_t* data, size_t size, Terminology& out, std::string& error);
// "8BFM", or "0x00000001" when not printable.
std::string FourCCText(OSType code);
const char* ImageModeName(int mode);  // "RGB", "RGB48", ...

struct LoadOptions {
  // Load a private copy of the file so the module starts with fresh
  // module-level state even when another copy is loaded (tests).
  bool freshCopy = false;
};

struct Module {
  std::string path;
  void* library = nullptr;  // dlopen handle
  std::string copyPath;     // private copy, removed on unload
  PiplInfo pipl;
  std::optional<Terminology> terminology;  // when the PiPL names one and it parses
  PIEntryProc entry = nullptr;

  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  ~Module();
  void unload();
};

// Opens the module, reads its resource table, PiPL (type 'PiPL', id 16000)
// and terminology (type 'AETE', id of the hstm property), and finds the entry
// point the PiPL names. 0, or -1 with a one-line `error`.
int LoadModule(const std::string& path, const LoadOptions& options, Module& out,
               std::string& error);

// A module given by name ("tintbay") found on the module search path
// (host/module_path.h); a path is returned as it is.
std::string ResolveModulePath(const std::string& nameOrPath);

// Human-readable description (what `plughost info` prints).
std::string DescribeModule(const Module& module);

// Text for a host result code: "filterBadMode (-30101): ...".
std::string ResultText(int16_t result);

// ---- scripting descriptors ---------------------------------------------------------

struct DescriptorItem {
  DescriptorKeyID key = 0;
  DescType type = 0;              // typeInteger, typeFloat, typeText, ...
  int64_t integer = 0;            // integer, boolean, count
  double number = 0;              // float, unit float
  OSType unit = 0;                // unit float
  OSType enumType = 0;            // enumerated: its type; object: its class
  OSType enumValue = 0;           // enumerated value, class, type
  std::string bytes;              // text, alias, string (raw bytes)
  std::vector<DescriptorItem> object;  // object: its items
};
using Descriptor = std::vector<DescriptorItem>;

// Action file: JSON holding the module name, the record info and the
// descriptor. 0 or -1 with `error`.
// The version of the action files this host writes; a newer one may hold
// what this host would misread.
constexpr int64_t kActionFileVersion = 1;
struct ActionFile {
  std::string moduleName;
  int64_t version = kActionFileVersion;
  int16_t recordInfo = plugInDialogOptional;
  Descriptor descriptor;
};
int SaveActionFile(const std::string& path, const ActionFile& action, std::string& error);
int LoadActionFile(const std::string& path, ActionFile& action, std::string& error);
// Whether the action file at `path` can be replayed into `module` as it
// was meant: a version newer than ours, or a descriptor none of whose keys
// the module's terminology names (it would run with whatever the last run
// left), is refused. 0; -1 with a one-line `message`; with `lenient` such a
// file is played anyway: 1 with `message` as a warning.
int CheckReplayAction(const std::string& path, const ActionFile& action, const Module& module, bool lenient,
                      std::string& message);

// ---- notices ------------------------------------------------------------------------

// What a module reported through the host's notice suite (pluginapi.h) while
// its calls succeeded: code kValloNoticePartialImage, kValloNoticeDamagedScript, ...
struct ModuleNotice {
  int32_t code = 0;
  std::string detail;  // the module's own words, may be empty
};

// ---- running a filter ---------------------------------------------------------------

struct FilterOptions {
  std::optional<Rect> selection;       // filterRect; whole image when absent
  int32_t maxSpace = 512 * 1024 * 1024;
  bool monitorSrgb = true;             // false: monitor description all zero
  std::string title = "Untitled";      // document title property
  // Scripting: a descriptor handed in at every selector, with playInfo.
  std::optional<Descriptor> replay;
  int16_t playInfo = plugInDialogDisplay;
  // Selectors to call; the default runs parameters, prepare, start,
  // continue while data is requested, finish.
  bool callParameters = true;
  // Refuse (before any call) modes and filter cases the PiPL does not list.
  bool honourPipl = true;
  // Services the host offers (tests switch them off to see the module refuse).
  bool offerAdvanceState = true, offerDisplayPixels = true, offerColorServices = true,
       offerPropertyProcs = true, offerDescriptors = true;
  char samplingSupport = hostSupportsFractionalSampling;
  // Terminal progress bar on standard error (only drawn when it is a terminal).
  bool progressBar = false;
  // Called with every progress report of the module (a host window's bar).
  std::function<void(int32_t done, int32_t total)> onProgress;
  // Ctrl-C sets the abort flag for the duration of the run.
  bool catchInterrupt = false;
  // Tests: abortProc answers true from its n-th call on (1-based); 0 never.
  int abortAfterChecks = 0;
  // Colour-picker answers in order (RGB 0..255); when they run out the
  // picker is refused. Also read from the automation script's "colorPicks".
  std::vector<std::array<int, 3>> colorPicks;
};

struct SelectorCall {
  int16_t selector = 0;
  int16_t result = 0;
};

struct FilterRun {
  int16_t result = 0;                  // first non-zero result, else 0
  std::vector<SelectorCall> calls;     // every entry-point call, in order
  Image image;                         // the filtered image (input when failed)
  bool changed = false;                // the run succeeded and the image was taken
  std::optional<Descriptor> recorded;  // what the module left at finish
  int16_t recordInfo = plugInDialogOptional;
  std::string errorString;             // the module's text for errReportString
  int advanceStateCalls = 0;
  int displayPixelsCalls = 0;
  int progressCalls = 0;
  std::string message;                 // one line when the host refused to start
  std::vector<ModuleNotice> notices;   // in the order the module gave them
};

class FilterSessionImpl;

// One filter invocation on one image: owns the filter record, the handles and
// buffers the module gets, and the working copy of the image. Handles, the
// data word and the parameters handle live until the session ends, so a
// second Run() behaves like repeating the filter in the same host.
class FilterSession {
 public:
  FilterSession(Module& module, Image image, const FilterOptions& options);
  ~FilterSession();
  FilterSession(const FilterSession&) = delete;
  FilterSession& operator=(const FilterSession&) = delete;

  // 0 when the host can run this module on this image, else -1 and a message
  // (mode or filter case not in the PiPL, image too large).
  int check(std::string& message) const;
  // The whole sequence: parameters (if asked), prepare, start, continue while
  // requested, finish. The image is taken only when every call succeeded.
  int16_t run(FilterRun& out);
  // One entry-point call with the filter record (selector 0 gets an about record).
  int16_t call(int16_t selector);
  // After start: commit output, serve continue until nothing is requested.
  int16_t serveContinue();
  // advanceState as a module calls it, with the request fields of record().
  int16_t advanceState();
  FilterRecord& record();
  intptr_t& dataWord();
  // Handle contents, for tests that inspect or damage what a module keeps.
  std::vector<uint8_t> handleBytes(Handle h) const;
  bool setHandleBytes(Handle h, const std::vector<uint8_t>& bytes);
  int liveHandles() const;
  // The image as the module left it so far (working copy converted back).
  Image currentImage() const;
  const FilterRun& stats() const;

 private:
  std::unique_ptr<FilterSessionImpl> impl_;
};

// Runs the whole sequence on a fresh session. Returns run.result.
int16_t RunFilter(Module& module, Image image, const FilterOptions& options,
                  FilterRun& run);

// Calls selector 0 with an about record. Returns the result code.
int16_t RunAbout(Module& module);

}  // namespace host
