// Callbacks of the filter record that talk to the outside world: abort
// (Ctrl-C or a test's countdown), progress (a terminal bar), displayPixels
// (into the caller's PIDrawContext surface) and colour services (picker
// answers from the automation script, conversions by plain formulas).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "host/filter_session.h"
#include "host/json_input.h"

namespace host {
namespace {

// The session that the C entry points below serve on this thread. FilterSessionScope sets it and
// puts back the earlier value, so nested scopes restore the outer session when they end.
thread_local FilterSessionImpl* gSession = nullptr;

// Only OnInterrupt sets this, from the SIGINT handler. Being a volatile sig_atomic_t, the
// handler's write is read whole by InterruptRequested. It is cleared each time the handler is
// installed.
volatile std::sig_atomic_t gInterrupted = 0;
// The SIGINT disposition that was in force before InstallInterruptHandler. RemoveInterruptHandler
// puts it back only when gHandlerInstalled records that the install succeeded.
struct sigaction gOldAction {};
bool gHandlerInstalled = false;

// It only raises the flag. The module learns of it the next time it calls abortProc, and only if
// the session has catchInterrupt.
void OnInterrupt(int) { gInterrupted = 1; }

// The percentage DrawProgressBar last drew. -1 means no bar is on screen: ClearProgressBar checks
// for this and sets it again, and the first draw of a run always happens, even at 0%.
int gLastPercent = -1;

// ---- colour conversion (components as the interface carries them) ------------------

struct Rgb {
  // ToRgb can yield values slightly outside 0..1 before clamping, so FromRgb clamps its input
  // again.
  double r, g, b;  // 0..1
};

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// Maps 0..1 to a byte, rounding to nearest: 0.5 gives lround(127.5) = 128.
int16_t Byte(double v01) { return int16_t(std::lround(Clamp01(v01) * 255.0)); }

// The sRGB transfer curve from encoded values to linear light. Gamma is its inverse, used on the
// way back.
double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double Gamma(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }
// The Lab f(t) function: a cube root above (6/29)^3 = 216/24389 and a linear segment below it that
// meets the root there. LabFInv tests f cubed against the same threshold.
double LabF(double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; }
double LabFInv(double f) { return f * f * f > 216.0 / 24389 ? f * f * f : (116 * f - 16) / (24389.0 / 27); }
// The Y of the reference white is 1, so only X and Z are scaled by it.
constexpr double kWhiteX = 0.95047, kWhiteZ = 1.08883;  // D65

// Turns interface components of `space` into 0..1 RGB. It returns false for any other space, which
// callers report as errUnsupportedColorConversion. Only the HSB/HSL hue goes beyond 0..255, as
// degrees.
bool ToRgb(int16_t space, const int16_t* c, Rgb& out) {
  switch (space) {
    case plugIncolorServicesRGBSpace:
      out = {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0};
      return true;
    case plugIncolorServicesGraySpace:
      out = {c[0] / 255.0, c[0] / 255.0, c[0] / 255.0};
      return true;
    // CMYK arrives inverted, so c[i]/255 is already the share of light the ink lets through.
    // Multiplying by the K term gives the channel: C=255 (no cyan) with K=128 gives r ≈ 0.50.
    case plugIncolorServicesCMYKSpace: {  // 255 = no ink
      double k = c[3] / 255.0;
      out = {c[0] / 255.0 * k, c[1] / 255.0 * k, c[2] / 255.0 * k};
      return true;
    }
    case plugIncolorServicesHSBSpace:
    case plugIncolorServicesHSLSpace: {
      // The hue in degrees (negatives raised to 0) becomes a sector position in 0..6. Example: hue
      // 200 gives h ≈ 3.33, which is sector 3, so green takes x and blue takes the chroma.
      double h = std::fmod(std::max<int16_t>(c[0], 0) / 60.0, 6.0), s = c[1] / 255.0, v = c[2] / 255.0;
      // HSB chroma is brightness times saturation; HSL chroma is (1 − |2L − 1|) times saturation.
      double chroma = space == plugIncolorServicesHSBSpace ? v * s : (1 - std::fabs(2 * v - 1)) * s;
      double x = chroma * (1 - std::fabs(std::fmod(h, 2.0) - 1));
      double m = space == plugIncolorServicesHSBSpace ? v - chroma : v - chroma / 2;
      double r = 0, g = 0, b = 0;
      // The fmod above keeps h below 6, so the default branch is reached only for sector 5.
      switch (int(h)) {
        case 0: r = chroma, g = x; break;
        case 1: r = x, g = chroma; break;
        case 2: g = chroma, b = x; break;
        case 3: g = x, b = chroma; break;
        case 4: r = x, b = chroma; break;
        default: r = chroma, b = x; break;
      }
      out = {r + m, g + m, b + m};
      return true;
    }
    case plugIncolorServicesLabSpace: {
      // Undoes the stored form FromRgb writes: L scaled to 0..255 and a, b offset by 128. For
      // example, an L byte of 255 gives L = 100 and fy = 1.
      double L = c[0] * 100.0 / 255.0, a = c[1] - 128.0, bb = c[2] - 128.0;
      double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - bb / 200;
      double X = LabFInv(fx) * kWhiteX, Y = LabFInv(fy), Z = LabFInv(fz) * kWhiteZ;
      // Converts XYZ to linear sRGB with the D65 matrix, then applies gamma encoding. Out-of-gamut
      // results are clamped on the next line.
      out = {Gamma(3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z),
             Gamma(-0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z),
             Gamma(0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z)};
      out = {Clamp01(out.r), Clamp01(out.g), Clamp01(out.b)};
      return true;
    }
    default: return false;
  }
}

// The inverse of ToRgb. It always writes four components and zeroes c[3] for three-component
// spaces.
bool FromRgb(int16_t space, const Rgb& in, int16_t* c) {
  double r = Clamp01(in.r), g = Clamp01(in.g), b = Clamp01(in.b);
  switch (space) {
    case plugIncolorServicesRGBSpace:
      c[0] = Byte(r), c[1] = Byte(g), c[2] = Byte(b), c[3] = 0;
      return true;
    case plugIncolorServicesGraySpace:
      // Gray uses the BT.601 luma weights.
      c[0] = Byte(0.299 * r + 0.587 * g + 0.114 * b), c[1] = c[2] = c[3] = 0;
      return true;
    case plugIncolorServicesCMYKSpace: {
      // Plain complement with full black generation; stored as 255 = no ink.
      double k = 1 - std::max({r, g, b});
      double cy = k < 1 ? (1 - r - k) / (1 - k) : 0, ma = k < 1 ? (1 - g - k) / (1 - k) : 0,
             ye = k < 1 ? (1 - b - k) / (1 - k) : 0;
      c[0] = int16_t(255 - Byte(cy)), c[1] = int16_t(255 - Byte(ma)), c[2] = int16_t(255 - Byte(ye)),
      c[3] = int16_t(255 - Byte(k));
      return true;
    }
    case plugIncolorServicesHSBSpace:
    case plugIncolorServicesHSLSpace: {
      // The maximum channel picks the hue sector offset (0, 2 or 4, times 60°). A gray, where d is
      // 0, keeps hue 0.
      double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn, h = 0;
      if (d > 0) {
        if (mx == r) h = std::fmod((g - b) / d, 6.0);
        else if (mx == g) h = (b - r) / d + 2;
        else h = (r - g) / d + 4;
        h *= 60;
        // fmod goes negative when g < b. Example: r=1, g=0, b=0.5 gives −30°, which becomes 330°.
        if (h < 0) h += 360;
      }
      double s, v;
      if (space == plugIncolorServicesHSBSpace) {
        v = mx;
        s = mx > 0 ? d / mx : 0;
      } else {
        v = (mx + mn) / 2;
        // The divisor cannot be zero here: with d > 0, mn < mx inside 0..1, so L lies strictly
        // between 0 and 1.
        s = d > 0 ? d / (1 - std::fabs(2 * v - 1)) : 0;
      }
      // `% 360` folds a hue that rounds up to 360 back to 0.
      c[0] = int16_t(std::lround(h) % 360), c[1] = Byte(s), c[2] = Byte(v), c[3] = 0;
      return true;
    }
    case plugIncolorServicesLabSpace: {
      // Goes from linear light to XYZ with the sRGB D65 matrix, normalised by the white so that
      // white gives X = Y = Z = 1.
      double R = Linear(r), G = Linear(g), B = Linear(b);
      double X = (0.4124564 * R + 0.3575761 * G + 0.1804375 * B) / kWhiteX;
      double Y = 0.2126729 * R + 0.7151522 * G + 0.0721750 * B;
      double Z = (0.0193339 * R + 0.1191920 * G + 0.9503041 * B) / kWhiteZ;
      double fx = LabF(X), fy = LabF(Y), fz = LabF(Z);
      double L = 116 * fy - 16, a = 500 * (fx - fy), bb = 200 * (fy - fz);
      // Stored form: L scaled to 0..255, and a, b offset by 128 and clamped to a byte. White gives
      // 255, 128, 128.
      c[0] = int16_t(std::lround(std::clamp(L * 255 / 100, 0.0, 255.0)));
      c[1] = int16_t(std::lround(std::clamp(a + 128, 0.0, 255.0)));
      c[2] = int16_t(std::lround(std::clamp(bb + 128, 0.0, 255.0)));
      c[3] = 0;
      return true;
    }
    default: return false;
  }
}

// The next picker answer: the options' list first, then the automation
// script's "colorPicks" ([[r, g, b], ...]), consumed in order.
bool NextPick(FilterSessionImpl& s, Rgb& out) {
  // A copy, so the script's picks appended below never grow options. The script file is read again
  // on every call, and nextPick counts across both lists together. Example: with 2 option picks
  // and 3 in the script, the third call returns the script's first.
  std::vector<std::array<int, 3>> picks = s.options.colorPicks;
  nlohmann::json j;
  std::string ignored;
  // The script is used only when VALLO_AUTOMATION names a file that parses as a JSON object with a
  // "colorPicks" array. If reading fails, only the options' picks are left; the error text goes
  // into `ignored`.
  if (const char* path = std::getenv("VALLO_AUTOMATION");
      path && *path && ReadJsonFile(path, "an automation script", j, ignored) == 0 && j.is_object() &&
      j.contains("colorPicks") && j["colorPicks"].is_array()) {
    for (const auto& p : j["colorPicks"]) {
      // Entries that are not three integers are skipped and take no place in the order. Values are
      // clamped to 0..255.
      if (p.is_array() && p.size() == 3 && p[0].is_number_integer() && p[1].is_number_integer() &&
          p[2].is_number_integer())
        picks.push_back({int(std::clamp<int64_t>(p[0].get<int64_t>(), 0, 255)),
                         int(std::clamp<int64_t>(p[1].get<int64_t>(), 0, 255)),
                         int(std::clamp<int64_t>(p[2].get<int64_t>(), 0, 255))});
    }
  }
  // With no answers left, the caller reports the picker as cancelled.
  if (s.nextPick >= picks.size()) return false;
  const auto& p = picks[s.nextPick++];
  // Clamped again because entries from the options' list were not clamped when added.
  out = {std::clamp(p[0], 0, 255) / 255.0, std::clamp(p[1], 0, 255) / 255.0, std::clamp(p[2], 0, 255) / 255.0};
  return true;
}

// Appends one line per call to the file named by VALLO_AUTOMATION_LOG, opening and closing it each
// time. Nothing is written when the variable is unset or empty or the file cannot be opened.
void AutomationLog(const std::string& line) {
  const char* path = std::getenv("VALLO_AUTOMATION_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

}  // namespace

FilterSessionImpl* FilterSessionImpl::Current() { return gSession; }

// Remembers the session in force before, and enters this session's HostContext scope for the same
// lifetime.
FilterSessionScope::FilterSessionScope(FilterSessionImpl* session)
    : previous_(gSession), context_(&session->context) {
  gSession = session;
}
FilterSessionScope::~FilterSessionScope() { gSession = previous_; }

void InstallInterruptHandler() {
  // Clears any earlier Ctrl-C so that it is not reported for this run.
  gInterrupted = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // A second Ctrl-C ends the program even if the module never asks.
  action.sa_flags = SA_RESETHAND;
  // On failure gHandlerInstalled stays false, so RemoveInterruptHandler later restores nothing.
  gHandlerInstalled = sigaction(SIGINT, &action, &gOldAction) == 0;
}

void RemoveInterruptHandler() {
  if (gHandlerInstalled) sigaction(SIGINT, &gOldAction, nullptr);
  gHandlerInstalled = false;
}

bool InterruptRequested() { return gInterrupted != 0; }

void DrawProgressBar(int32_t done, int32_t total) {
  // Computed in 64 bits so done*100 cannot overflow, clamped to 0..100, and shown as 0% when total
  // is 0 or less. Example: done 3 of 8 gives 37% and 37*40/100 = 14 hashes.
  int percent = total > 0 ? int(std::clamp<int64_t>(int64_t(done) * 100 / total, 0, 100)) : 0;
  // Redraws only when the percentage changes, so frequent calls cost one comparison.
  if (percent == gLastPercent) return;
  gLastPercent = percent;
  char bar[41];
  int filled = percent * 40 / 100;
  for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
  bar[40] = 0;
  // The leading \r returns to the start of the line so each draw covers the last. The bar takes 47
  // columns.
  std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
  std::fflush(stderr);
}

void ClearProgressBar() {
  if (gLastPercent >= 0) {
    // 48 spaces cover the 47-column bar, and the final \r leaves the cursor at the start of the
    // line.
    std::fprintf(stderr, "\r%*s\r", 48, "");
    std::fflush(stderr);
  }
  gLastPercent = -1;
}

// Counts every call. With abortAfterChecks > 0, that check and every later one report abort; for
// example, 3 makes the first two return false and the third true. Ctrl-C counts only with
// catchInterrupt.
bool FilterSessionImpl::abortRequested() {
  ++abortChecks;
  if (options.abortAfterChecks > 0 && abortChecks >= options.abortAfterChecks) return true;
  return options.catchInterrupt && InterruptRequested();
}

// The caller's onProgress sees every call. The bar is drawn only when requested and standard error
// is a terminal, and progressShown notes that a bar may need clearing.
void FilterSessionImpl::progress(int32_t done, int32_t total) {
  ++stats.progressCalls;
  if (options.onProgress) options.onProgress(done, total);
  if (options.progressBar && isatty(STDERR_FILENO)) {
    DrawProgressBar(done, total);
    progressShown = true;
  }
}

OSErr FilterSessionImpl::colorServices(ColorServicesInfo* info) {
  // Modules written for 32-bit hosts state the record size as 36; the layout is ours either way.
  if (!info || info->infoSize < 36) return paramErr;
  switch (info->selector) {
    case plugIncolorServicesChooseColor: {
      Rgb picked;
      if (!NextPick(*this, picked)) {
        AutomationLog("plughost: colour picker refused (no answer in the automation script)");
        return userCanceledErr;
      }
      // Picks are RGB, so when the host may choose the space it reports RGB in resultSpace.
      int16_t space = info->resultSpace == plugIncolorServicesChosenSpace ? int16_t(plugIncolorServicesRGBSpace)
                                                                           : info->resultSpace;
      int16_t out[4] = {};
      // colorComponents is untouched on failure, because `out` is copied only after FromRgb
      // succeeds.
      if (!FromRgb(space, picked, out)) return errUnsupportedColorConversion;
      std::copy(out, out + 4, info->colorComponents);
      info->resultSpace = space;
      // FromRgb clamps every result into range, so each answer here is reported as in gamut.
      info->resultGamutInfoValid = 1;
      info->resultInGamut = 1;
      AutomationLog("plughost: colour picked " + std::to_string(Byte(picked.r)) + "," +
                    std::to_string(Byte(picked.g)) + "," + std::to_string(Byte(picked.b)));
      return noErr;
    }
    case plugIncolorServicesConvertColor: {
      Rgb rgb;
      int16_t out[4] = {};
      // Converts through RGB: source to 0..1 RGB, then to the target. The chosen-space selector
      // keeps the source space, so an HSB-to-HSB request can still shift values by rounding.
      if (!ToRgb(info->sourceSpace, info->colorComponents, rgb)) return errUnsupportedColorConversion;
      int16_t space = info->resultSpace == plugIncolorServicesChosenSpace ? info->sourceSpace : info->resultSpace;
      if (!FromRgb(space, rgb, out)) return errUnsupportedColorConversion;
      std::copy(out, out + 4, info->colorComponents);
      info->resultSpace = space;
      info->resultGamutInfoValid = 1;
      info->resultInGamut = 1;
      return noErr;
    }
    case plugIncolorServicesGetSpecialColor: {
      // Any special-colour id other than the foreground one yields the background. RGBColor
      // channels are 16-bit, hence the 65535 divisor.
      const RGBColor& c = info->selectorParameter.specialColorID == plugIncolorServicesForegroundColor
                              ? record.foreground
                              : record.background;
      Rgb rgb{c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0};
      int16_t space = info->resultSpace == plugIncolorServicesChosenSpace ? int16_t(plugIncolorServicesRGBSpace)
                                                                           : info->resultSpace;
      int16_t out[4] = {};
      if (!FromRgb(space, rgb, out)) return errUnsupportedColorConversion;
      std::copy(out, out + 4, info->colorComponents);
      info->resultSpace = space;
      return noErr;
    }
    default:
      // Every selector other than the three above returns errPlugInHostInsufficient.
      return errPlugInHostInsufficient;  // no canvas to sample from
  }
}

OSErr FilterSessionImpl::displayPixels(const PSPixelMap* src, const VRect* srcRect, int32_t dstRow,
                                       int32_t dstCol, void* platformContext) {
  ++stats.displayPixelsCalls;
  // The caller's platformContext is taken to be a PIDrawContext surface.
  auto* surface = static_cast<PIDrawContext*>(platformContext);
  if (!src || !srcRect || !surface || !src->baseAddr || !surface->pixels) return paramErr;
  // Only RGB24 (3 bytes) and XRGB32 (4 bytes) surfaces are drawn to. Any other format gives bpp 0
  // and paramErr.
  const int bpp = surface->format == PIDrawFormatRGB24 ? 3 : surface->format == PIDrawFormatXRGB32 ? 4 : 0;
  if (bpp == 0 || surface->width < 0 || surface->height < 0 || surface->rowBytes < surface->width * bpp)
    return paramErr;
  // planeBytes chooses between 8- and 16-bit samples in `sample` below.
  if (src->rowBytes <= 0 || src->colBytes <= 0 || (src->planeBytes != 1 && src->planeBytes != 2)) return paramErr;
  const int mode = src->imageMode;
  if (mode != plugInModeGrayScale && mode != plugInModeRGBColor && mode != plugInModeCMYKColor &&
      mode != plugInModeLabColor && mode != plugInModeGray16 && mode != plugInModeRGB48)
    return paramErr;

  // The area drawn is srcRect intersected with src->bounds. When it is empty, the loops do nothing
  // and no invalidate is sent.
  const int64_t top = std::max<int64_t>(srcRect->top, src->bounds.top);
  const int64_t left = std::max<int64_t>(srcRect->left, src->bounds.left);
  int64_t bottom = std::min<int64_t>(srcRect->bottom, src->bounds.bottom);
  int64_t right = std::min<int64_t>(srcRect->right, src->bounds.right);
  // Destination of (top, left), then clip to the surface.
  int64_t dTop = dstRow + (top - srcRect->top), dLeft = dstCol + (left - srcRect->left);
  // Bottom and right are cut where the surface ends. skipRows and skipCols drop source rows and
  // columns that would land above or left of it; dLeft −5 skips the first 5 columns.
  bottom = std::min<int64_t>(bottom, top + (surface->height - dTop));
  right = std::min<int64_t>(right, left + (surface->width - dLeft));
  const int64_t skipRows = dTop < 0 ? -dTop : 0, skipCols = dLeft < 0 ? -dLeft : 0;
  // Caps 16-bit samples at the host maximum and scales 0..32768 to 0..255 with rounding: 32768
  // gives 255 and 16384 gives 128.
  auto sample = [&](const uint8_t* px, int plane) -> int {
    if (src->planeBytes == 2) {
      uint16_t v;
      std::memcpy(&v, px + plane * 2, 2);
      return int((std::min<uint16_t>(v, PI_HOST16_MAX) * 255u + 16384u) / 32768u);
    }
    return px[plane];
  };
  for (int64_t y = top + skipRows; y < bottom; ++y) {
    // Rows and pixels are addressed relative to bounds using the map's rowBytes and colBytes;
    // planes within a pixel use planeBytes.
    const uint8_t* row = static_cast<const uint8_t*>(src->baseAddr) + (y - src->bounds.top) * int64_t(src->rowBytes);
    uint8_t* out = surface->pixels + (dTop + (y - top)) * int64_t(surface->rowBytes);
    for (int64_t x = left + skipCols; x < right; ++x) {
      const uint8_t* px = row + (x - src->bounds.left) * int64_t(src->colBytes);
      int r, g, b;
      if (mode == plugInModeGrayScale || mode == plugInModeGray16) {
        r = g = b = sample(px, 0);
      } else if (mode == plugInModeCMYKColor) {
        // CMYK samples are inverted as the interface carries them, so each channel is scaled by K
        // as in ToRgb.
        int k = sample(px, 3);
        r = sample(px, 0) * k / 255, g = sample(px, 1) * k / 255, b = sample(px, 2) * k / 255;
      } else if (mode == plugInModeLabColor) {
        int16_t lab[4] = {int16_t(sample(px, 0)), int16_t(sample(px, 1)), int16_t(sample(px, 2)), 0};
        Rgb rgb;
        // ToRgb clamps Lab results, so Byte only ever sees values in 0..1.
        ToRgb(plugIncolorServicesLabSpace, lab, rgb);
        r = Byte(rgb.r), g = Byte(rgb.g), b = Byte(rgb.b);
      } else {
        r = sample(px, 0), g = sample(px, 1), b = sample(px, 2);
      }
      uint8_t* d = out + (dLeft + (x - left)) * bpp;
      if (bpp == 3) {
        d[0] = uint8_t(r), d[1] = uint8_t(g), d[2] = uint8_t(b);
      } else {
        // XRGB32 is one native-endian word with 0xFF in the top byte and red in bits 16..23.
        // memcpy stores it at any alignment.
        uint32_t word = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
        std::memcpy(d, &word, 4);
      }
    }
  }
  // Tells the surface's owner which area was drawn, in surface coordinates (top, left, bottom,
  // right), and only when at least one pixel was written.
  if (surface->invalidate && bottom > top + skipRows && right > left + skipCols)
    surface->invalidate(surface->owner, int32_t(dTop + skipRows), int32_t(dLeft + skipCols),
                        int32_t(dTop + (bottom - top)), int32_t(dLeft + (right - left)));
  return noErr;
}

// ---- C entry points ----------------------------------------------------------------

Boolean SessionAbortProc() {
  // Each C entry point forwards to the current thread's session. With none set, abortProc answers
  // no.
  FilterSessionImpl* s = FilterSessionImpl::Current();
  return s && s->abortRequested() ? 1 : 0;
}

void SessionProgressProc(int32_t done, int32_t total) {
  if (FilterSessionImpl* s = FilterSessionImpl::Current()) s->progress(done, total);
}

OSErr SessionAdvanceStateProc() {
  FilterSessionImpl* s = FilterSessionImpl::Current();
  // With no session, the OSErr callbacks return errPlugInHostInsufficient.
  return s ? s->advanceState() : OSErr(errPlugInHostInsufficient);
}

OSErr SessionDisplayPixelsProc(const PSPixelMap* source, const VRect* srcRect, int32_t dstRow, int32_t dstCol,
                               void* platformContext) {
  FilterSessionImpl* s = FilterSessionImpl::Current();
  return s ? s->displayPixels(source, srcRect, dstRow, dstCol, platformContext) : OSErr(errPlugInHostInsufficient);
}

OSErr SessionColorServicesProc(ColorServicesInfo* info) {
  FilterSessionImpl* s = FilterSessionImpl::Current();
  return s ? s->colorServices(info) : OSErr(errPlugInHostInsufficient);
}

}  // namespace host
