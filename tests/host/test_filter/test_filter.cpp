// A tiny filter module for the host tests. It inverts the colour planes of
// the filter rectangle in strips through advanceState (extra planes are
// copied through), and on the way uses the services a real filter uses:
// handles, descriptors, the title property, colour services, displayPixels,
// abort and progress. What it saw is written into its descriptor at finish.
//
// Behaviour comes from a config text: the replayed descriptor's 'Dt  ' key,
// else $HOST_TEST_FILTER_CONFIG, else "op=invert;strip=7". Items:
//   op=invert|none   strip=N   sigint=1 (raise SIGINT after the first strip)
//   display=1        pick=1 (ask the colour picker)   badplane=1 (ask for a plane too many)
//   wrote=PATH (write PATH instead of filtering, as an OK action that saves a
//               profile does: tell the host and answer as cancelled)
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pluginapi/pluginapi.h"

namespace {

// Stored in both Params and Data. Every selector after the parameters call refuses a Data block
// whose magic differs.
constexpr uint32_t kMagic = 0x48545354;  // "HTST"

// Allocated once during the parameters call and stamped with kMagic. Later selectors only require
// that the handle exists.
struct Params {
  uint32_t magic;
  int32_t runs;
};

// Per-instance state kept in the handle whose address lives in *data. It is zeroed and stamped
// when allocated. Fixed-size arrays keep it one flat block that memset and memcpy can fill.
struct Data {
  uint32_t magic;
  // Config text. A descriptor text of 256 bytes or more does not fit, so the earlier default or
  // environment text stays.
  char config[256];
  int32_t playInfo;  // -1 when no descriptor came in
  int32_t strips;
  // Red byte of the first displayPixels result, or -1 when nothing was drawn.
  int32_t displayRed;
  // cyan stays -1 when there are no colour services or the conversion fails. pickResult holds the
  // picker's return code, and stays 1 when the picker was not asked.
  int32_t cyan;
  int32_t pickResult;
  int32_t pickRed;
  char title[128];
};

// Defaults equal the built-in text "op=invert;strip=7", so an empty config text behaves the same
// as that text.
struct Config {
  bool invert = true;
  int strip = 7;
  bool sigint = false, display = false, pick = false, badplane = false;
  std::string wrote;
};

// Splits on ';' and then each item at its first '='. An item without '=' gets the value "",
// unknown keys are ignored, and a repeated key keeps its last value. Example: "op=none;strip=0"
// gives invert false and strip 1, because atoi yields 0, which is not positive; "strip=abc" also
// gives 1.
Config ParseConfig(const std::string& text) {
  Config c;
  size_t start = 0;
  // The <= lets an empty text, or the part after a trailing ';', be read as one empty item. The
  // loop ends at the break once no ';' remains.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t eq = item.find('=');
    std::string key = item.substr(0, eq), value = eq == std::string::npos ? "" : item.substr(eq + 1);
    if (key == "op") c.invert = value != "none";
    if (key == "strip") c.strip = std::atoi(value.c_str()) > 0 ? std::atoi(value.c_str()) : 1;
    if (key == "sigint") c.sigint = value == "1";
    if (key == "display") c.display = value == "1";
    if (key == "pick") c.pick = value == "1";
    if (key == "badplane") c.badplane = value == "1";
    if (key == "wrote") c.wrote = value;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return c;
}

// Number of leading planes that get inverted: grey 1, CMYK 4, every other mode 3. Start copies the
// planes past this count, such as alpha, unchanged.
int ColourPlanes(int mode) {
  switch (mode) {
    case plugInModeGrayScale:
    case plugInModeGray16: return 1;
    case plugInModeCMYKColor:
    case plugInModeCMYK64: return 4;
    default: return 3;
  }
}

// Sources in rising priority: the built-in text, a non-empty environment value, then the
// descriptor's 'Dt  ' text. playInfo stays -1 unless a descriptor with read procs came in.
void ReadConfig(FilterRecord* fr, Data* d) {
  d->playInfo = -1;
  const char* env = std::getenv("HOST_TEST_FILTER_CONFIG");
  std::snprintf(d->config, sizeof d->config, "%s", env && *env ? env : "op=invert;strip=7");
  PIDescriptorParameters* dp = fr->descriptorParameters;
  if (!dp || !dp->readDescriptorProcs || !dp->descriptor) return;
  d->playInfo = dp->playInfo;
  // Zero-terminated key list for the reader. The loop still skips any other key it is handed.
  DescriptorKeyID keys[] = {PI_FOURCC('D', 't', ' ', ' '), 0};
  PIReadDescriptor reader = dp->readDescriptorProcs->openReadDescriptorProc(dp->descriptor, keys);
  if (reader) {
    DescriptorKeyID key;
    DescType type;
    int32_t flags;
    while (dp->readDescriptorProcs->getKeyProc(reader, &key, &type, &flags)) {
      if (key != keys[0]) continue;
      Handle text = nullptr;
      if (dp->readDescriptorProcs->getTextProc(reader, &text) == noErr && text) {
        int32_t n = fr->handleProcs->getSizeProc(text);
        Ptr p = fr->handleProcs->lockProc(text, 0);
        // n must be below the buffer size so the terminator fits. Otherwise the earlier text
        // stays.
        if (p && n >= 0 && n < int32_t(sizeof d->config)) {
          std::memcpy(d->config, p, size_t(n));
          d->config[n] = 0;
        }
        fr->handleProcs->unlockProc(text);
        fr->handleProcs->disposeProc(text);
      }
    }
    dp->readDescriptorProcs->closeReadDescriptorProc(reader);
  }
  // The incoming descriptor is disposed and the pointer cleared, so WriteDescriptor does not
  // dispose it a second time.
  fr->handleProcs->disposeProc(dp->descriptor);
  dp->descriptor = nullptr;
}

// Runs at finish. It records the config, the title and each Data integer under its own key, so a
// test can read back what the filter saw. It does nothing without write procs or when the writer
// fails to open.
void WriteDescriptor(FilterRecord* fr, const Data* d) {
  PIDescriptorParameters* dp = fr->descriptorParameters;
  if (!dp || !dp->writeDescriptorProcs) return;
  WriteDescriptorProcs* w = dp->writeDescriptorProcs;
  PIWriteDescriptor writer = w->openWriteDescriptorProc();
  if (!writer) return;
  auto putText = [&](OSType key, const char* s) {
    // The handle holds the text without its terminator; its size comes from strlen.
    Handle h = fr->handleProcs->newProc(int32_t(std::strlen(s)));
    if (!h) return;
    Ptr p = fr->handleProcs->lockProc(h, 0);
    std::memcpy(p, s, std::strlen(s));
    fr->handleProcs->unlockProc(h);
    w->putTextProc(writer, key, h);
    fr->handleProcs->disposeProc(h);
  };
  putText(PI_FOURCC('D', 't', ' ', ' '), d->config);
  putText(PI_FOURCC('T', 'i', 't', 'l'), d->title);
  w->putIntegerProc(writer, PI_FOURCC('S', 't', 'r', 'p'), d->strips);
  w->putIntegerProc(writer, PI_FOURCC('P', 'l', 'a', 'y'), d->playInfo);
  w->putIntegerProc(writer, PI_FOURCC('D', 'i', 's', 'p'), d->displayRed);
  w->putIntegerProc(writer, PI_FOURCC('C', 'y', 'a', 'n'), d->cyan);
  w->putIntegerProc(writer, PI_FOURCC('P', 'i', 'c', 'k'), d->pickResult);
  w->putIntegerProc(writer, PI_FOURCC('P', 'k', 'R', 'd'), d->pickRed);
  // Any descriptor still present is replaced. closeWriteDescriptorProc stores the new handle
  // through &dp->descriptor.
  if (dp->descriptor) fr->handleProcs->disposeProc(dp->descriptor);
  dp->descriptor = nullptr;
  w->closeWriteDescriptorProc(writer, &dp->descriptor);
  dp->recordInfo = plugInDialogOptional;
}

// The title is copied truncated to 127 bytes plus a terminator. The sentinels set below, before
// the early return, mark each result that was not obtained.
void Services(FilterRecord* fr, Data* d, const Config& c) {
  d->title[0] = 0;
  if (fr->propertyProcs) {
    Handle h = nullptr;
    if (fr->propertyProcs->getPropertyProc(kPhotoshopSignature, propTitle, 0, nullptr, &h) == noErr && h) {
      int32_t n = fr->handleProcs->getSizeProc(h);
      Ptr p = fr->handleProcs->lockProc(h, 0);
      if (n > int32_t(sizeof d->title) - 1) n = int32_t(sizeof d->title) - 1;
      std::memcpy(d->title, p, size_t(n));
      d->title[n] = 0;
      fr->handleProcs->unlockProc(h);
      fr->handleProcs->disposeProc(h);
    }
  }
  d->cyan = -1;
  d->pickResult = 1;
  d->pickRed = -1;
  if (!fr->colorServices) return;
  ColorServicesInfo info{};
  info.infoSize = sizeof info;
  info.selector = plugIncolorServicesConvertColor;
  info.sourceSpace = plugIncolorServicesRGBSpace;
  info.resultSpace = plugIncolorServicesCMYKSpace;
  // The struct is zero-initialised, so the source colour is RGB (255, 0, 0). Only the first result
  // component is kept.
  info.colorComponents[0] = 255;
  if (fr->colorServices(&info) == noErr) d->cyan = info.colorComponents[0];
  if (c.pick) {
    ColorServicesInfo pick{};
    pick.infoSize = sizeof pick;
    pick.selector = plugIncolorServicesChooseColor;
    pick.sourceSpace = plugIncolorServicesRGBSpace;
    pick.resultSpace = plugIncolorServicesChosenSpace;
    // The picker's return code is stored as-is, so a refusal shows as that code rather than 1.
    d->pickResult = fr->colorServices(&pick);
    if (d->pickResult == noErr) d->pickRed = pick.colorComponents[0];
  }
}

// Refuses without advanceState. The config is parsed before Services so that pick is known.
// Services runs even when wrote= ends the call early, so the title and colour results are recorded
// either way.
int16_t Start(FilterRecord* fr, Data* d) {
  if (!fr->advanceState) return errPlugInHostInsufficient;
  ReadConfig(fr, d);
  Config c = ParseConfig(d->config);
  Services(fr, d, c);
  // The wrote= path creates or empties the file and tells the host it was written. It then answers
  // userCanceledErr, so no pixel is touched.
  if (!c.wrote.empty()) {
    if (FILE* f = std::fopen(c.wrote.c_str(), "w")) std::fclose(f);
    ValloNoticeToHost(fr->sSPBasic, kValloNoticeFileWritten, c.wrote.c_str());
    return userCanceledErr;
  }
  const int colour = ColourPlanes(fr->imageMode);
  const int bps = fr->depth == 16 ? 2 : 1;
  // Inversion is maxValue minus the sample; for example, 8-bit 200 becomes 55.
  const int maxValue = fr->depth == 16 ? 32768 : 255;
  const Rect f = fr->filterRect;
  const int total = f.bottom - f.top;
  d->strips = 0;
  d->displayRed = -1;
  int16_t result = noErr;
  // Strips of c.strip rows starting at f.top; op=none skips the loop and leaves strips at 0.
  // Example: rows 0..24 with strip 7 give 0-7, 7-14, 14-21 and 21-24, four strips, reporting
  // progress 7, 14, 21 and 24 of 24.
  for (int top = f.top; top < f.bottom && c.invert; top += c.strip) {
    // Abort is polled before each strip's data is requested. The strips already done stay counted.
    if (fr->abortProc && fr->abortProc()) {
      result = userCanceledErr;
      break;
    }
    int bottom = top + c.strip < f.bottom ? top + c.strip : f.bottom;
    fr->inRect = fr->outRect = Rect{int16_t(top), f.left, int16_t(bottom), f.right};
    fr->inLoPlane = fr->outLoPlane = 0;
    // All planes are requested. badplane=1 asks for one plane past the last, and the error the
    // host returns ends the loop through the check below.
    fr->inHiPlane = fr->outHiPlane = int16_t(fr->planes - 1 + (c.badplane ? 1 : 0));
    fr->inputRate = PI_FIXED_ONE;
    OSErr err = fr->advanceState();
    if (err != noErr) {
      result = err;
      break;
    }
    const int width = f.right - f.left;
    for (int y = 0; y < bottom - top; ++y) {
      // Rows are interleaved: sample i belongs to plane i % planes. Each row starts at its own
      // rowBytes offset.
      const uint8_t* in = static_cast<const uint8_t*>(fr->inData) + y * fr->inRowBytes;
      uint8_t* out = static_cast<uint8_t*>(fr->outData) + y * fr->outRowBytes;
      for (int i = 0; i < width * fr->planes; ++i) {
        int plane = i % fr->planes;
        if (bps == 2) {
          uint16_t v;
          // memcpy reads and writes 16-bit samples whatever their alignment.
          std::memcpy(&v, in + 2 * i, 2);
          if (plane < colour) v = uint16_t(maxValue - v);
          std::memcpy(out + 2 * i, &v, 2);
        } else {
          out[i] = uint8_t(plane < colour ? maxValue - in[i] : in[i]);
        }
      }
    }
    // Runs only once, and only for 8-bit three-colour images. It draws the current outRect into a
    // 4x4 RGB24 surface with 12-byte rows and records the top-left red byte.
    if (c.display && d->displayRed < 0 && fr->displayPixels && bps == 1 && colour == 3) {
      uint8_t pixels[4 * 4 * 3] = {};
      PIDrawContext surface{pixels, 4, 4, 12, PIDrawFormatRGB24, nullptr, nullptr};
      PSPixelMap map{};
      map.version = 1;
      map.bounds = VRect{fr->outRect.top, fr->outRect.left, fr->outRect.bottom, fr->outRect.right};
      map.imageMode = plugInModeRGBColor;
      map.rowBytes = fr->outRowBytes;
      map.colBytes = fr->planes;
      map.planeBytes = 1;
      map.baseAddr = fr->outData;
      if (fr->displayPixels(&map, &map.bounds, 0, 0, &surface) == noErr) d->displayRed = pixels[0];
    }
    ++d->strips;
    if (fr->progressProc) fr->progressProc(bottom - f.top, total);
    // Raised after the first strip's progress report, so the signal arrives in the middle of the
    // run.
    if (c.sigint && d->strips == 1) std::raise(SIGINT);
  }
  // The rectangles are cleared so that no request from the last strip is left standing.
  fr->inRect = fr->outRect = fr->maskRect = Rect{0, 0, 0, 0};
  return result;
}

}  // namespace

// The about selector needs only an AboutRecord; every other selector needs handleProcs. The
// parameters selector creates Params and Data once each and keeps Data's handle in *data across
// calls. Every later selector needs both, plus a matching magic.
extern "C" __attribute__((visibility("default"))) void TestFilterMain(int16_t selector, void* record,
                                                                       intptr_t* data, int16_t* result) {
  *result = noErr;
  if (selector == filterSelectorAbout) {
    auto* about = static_cast<AboutRecord*>(record);
    *result = about && about->platformData && about->sSPBasic ? int16_t(noErr) : int16_t(filterBadParameters);
    return;
  }
  auto* fr = static_cast<FilterRecord*>(record);
  if (!fr || !fr->handleProcs) {
    *result = errPlugInHostInsufficient;
    return;
  }
  HandleProcs* hp = fr->handleProcs;
  if (selector == filterSelectorParameters) {
    if (!fr->parameters) {
      fr->parameters = hp->newProc(sizeof(Params));
      if (!fr->parameters) {
        *result = memFullErr;
        return;
      }
      auto* p = reinterpret_cast<Params*>(hp->lockProc(fr->parameters, 0));
      p->magic = kMagic;
      p->runs = 0;
      hp->unlockProc(fr->parameters);
    }
    // A zero *data means no Data exists yet. A non-zero value is kept as it is.
    if (*data == 0) {
      Handle h = hp->newProc(sizeof(Data));
      if (!h) {
        *result = memFullErr;
        return;
      }
      auto* d = reinterpret_cast<Data*>(hp->lockProc(h, 0));
      std::memset(d, 0, sizeof *d);
      d->magic = kMagic;
      hp->unlockProc(h);
      *data = reinterpret_cast<intptr_t>(h);
    }
    return;
  }
  // A selector arriving before the parameters call has set things up is refused.
  if (!fr->parameters || *data == 0) {
    *result = filterBadParameters;
    return;
  }
  Handle dh = reinterpret_cast<Handle>(*data);
  // Data stays locked for the selector's work and is unlocked once at the end. The refusal path
  // unlocks it itself.
  auto* d = reinterpret_cast<Data*>(hp->lockProc(dh, 0));
  if (!d || d->magic != kMagic) {
    if (d) hp->unlockProc(dh);
    *result = filterBadParameters;
    return;
  }
  switch (selector) {
    // Asks for no extra buffer space.
    case filterSelectorPrepare: fr->bufferSpace = 0; break;
    case filterSelectorStart: *result = Start(fr, d); break;
    // Only clears the rectangles, because Start already went through every strip with
    // advanceState.
    case filterSelectorContinue: fr->inRect = fr->outRect = fr->maskRect = Rect{0, 0, 0, 0}; break;
    case filterSelectorFinish: WriteDescriptor(fr, d); break;
    default: break;
  }
  hp->unlockProc(dh);
}
