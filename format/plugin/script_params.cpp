// The save options as scripting keys: read from the host's descriptor when a
// save is replayed (with the validity rules and the host's play mode) and
// written at write finish so the host can record the save.
#include <cstdio>
#include <cstring>
#include <string>

#include "format/plugin/format_state.h"
#include "format/plugin/sorrpsf.h"

// Ties the public header's constants to the module's values at compile time, so a mismatch fails
// to build.
static_assert(kSorrpsfMaxKeyText == kSxfMaxKeyText, "hosts check keys against the public limit");
static_assert(kSorrpsfRefusedScriptParams == sorrpsf::kReportScriptParams, "hosts recognise this report");
static_assert(kSorrpsfCancelled == sorrpsf::kReportCancelled, "hosts recognise this report");

namespace sorrpsf {
namespace {

// Packs four characters into 32 bits with the first in the top byte; "abcd" gives 0x61626364. The
// fifth array element is the terminator and is ignored.
constexpr OSType FourCC(const char (&c)[5]) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
         uint32_t(uint8_t(c[3]));
}

// Recorded descriptors hold these values, so a changed one would leave earlier recordings unread.
const OSType kKeyMode = FourCC("Md  ");
const OSType kKeyFileSize = FourCC("oEL2");
const OSType kKeyRatio = FourCC("Rt  ");
const OSType kKeyCoding = FourCC("Encd");
const OSType kKeyKey = FourCC("oELa");
const OSType kKeyFreeQuality = FourCC("oELb");
const OSType kKeyQuality = FourCC("Qlty");
const OSType kKeyColourTransform = FourCC("oELc");
const OSType kEnumColourTransform = FourCC("oELd");
const OSType kEnumTransformA = FourCC("oELe");
const OSType kEnumTransformB = FourCC("oELf");
const OSType kEnumTransformAuto = FourCC("oELg");
const OSType kEnumMode = FourCC("oEL6");
const OSType kEnumLossless = FourCC("oEL8");
const OSType kEnumCoding = FourCC("oEL7");
const OSType kEnumBaseline = FourCC("oEL9");
const OSType kEnumEmbedded = FourCC("oEL0");

// Records which option groups the descriptor supplied. valid drops on any refused value, and at
// the end when a group is missing.
struct Parsed {
  bool valid = true;
  bool rate = false, coding = false, key = false, freeQuality = false;
};

}  // namespace

// Each accepted value is written into s at once, even when a later key turns out invalid. With no
// descriptor or no reader it returns noErr with the dialog wanted and nothing changed.
int16_t ReadScriptParams(FormatState& s, bool* wantDialog, bool* haveScript) {
  PIDescriptorParameters* params = s.record->descriptorParameters;
  *wantDialog = true;
  *haveScript = false;
  if (!params || !params->descriptor || !params->readDescriptorProcs) return noErr;
  const ReadDescriptorProcs* rp = params->readDescriptorProcs;
  const HandleProcs* hp = s.record->handleProcs;
  // Zero-terminated list of the keys the reader is asked for; other keys reach no branch below and
  // are skipped.
  DescriptorKeyID keys[] = {kKeyMode,        kKeyFileSize, kKeyRatio,           kKeyCoding, kKeyKey,
                            kKeyFreeQuality, kKeyQuality,  kKeyColourTransform, 0};
  PIReadDescriptor reader = rp->openReadDescriptorProc(params->descriptor, keys);
  if (!reader) return noErr;
  *haveScript = true;
  // A script that names no transform is played as it was recorded: with A.
  s.colourTransform = kColourTransformA;
  Parsed p;
  DescriptorKeyID key = 0;
  DescType type = 0;
  int32_t flags = 0;
  while (rp->getKeyProc(reader, &key, &type, &flags)) {
    int32_t value = 0;
    if (key == kKeyCoding) {
      DescriptorEnumID e = 0;
      if (rp->getEnumeratedProc(reader, &e) != noErr || (e != kEnumEmbedded && e != kEnumBaseline)) {
        p.valid = false;
      } else {
        s.embedded = e == kEnumEmbedded;
        p.coding = true;
      }
    } else if (key == kKeyColourTransform) {
      DescriptorEnumID e = 0;
      if (rp->getEnumeratedProc(reader, &e) != noErr) {
        p.valid = false;
      } else if (e == kEnumTransformA) {
        s.colourTransform = kColourTransformA;
      } else if (e == kEnumTransformB) {
        s.colourTransform = kColourTransformB;
      } else if (e == kEnumTransformAuto) {
        s.colourTransform = kColourTransformAuto;
      } else {
        p.valid = false;
      }
    } else if (key == kKeyMode) {
      DescriptorEnumID e = 0;
      // Only the lossless enumerator is accepted here. rateMode is left as it is, and
      // WriteScriptParams checks lossless before rateMode.
      if (rp->getEnumeratedProc(reader, &e) != noErr || e != kEnumLossless) {
        p.valid = false;
      } else {
        s.lossless = 1;
        s.rateValue = 1024;
        s.qualityPercent = 100.0;
        p.rate = true;
      }
    } else if (key == kKeyQuality) {
      if (rp->getIntegerProc(reader, &value) != noErr || value < 0 || value > 100) {
        p.valid = false;
      } else {
        s.lossless = 0;
        s.qualityPercent = value;
        // Percent to the 0..1024 scale, truncated: 75 gives 768, 33 gives 337.
        s.rateValue = int32_t(value * 10.24);
        s.rateMode = kRateQuality;
        p.rate = true;
      }
    } else if (key == kKeyRatio) {
      if (rp->getIntegerProc(reader, &value) != noErr || value < 1 || value > 1000) {
        p.valid = false;
      } else {
        s.lossless = 0;
        s.rateValue = value;
        s.rateMode = kRateRatio;
        p.rate = true;
      }
    } else if (key == kKeyFileSize) {
      // The value is in units of 1024 bytes. The upper bound keeps value × 1024 within int32; 500
      // gives 512000 bytes.
      if (rp->getIntegerProc(reader, &value) != noErr || value < 0 || value > INT32_MAX / 1024) {
        p.valid = false;
      } else {
        s.lossless = 0;
        s.rateValue = value * 1024;
        s.rateMode = kRateFileSize;
        p.rate = true;
      }
    } else if (key == kKeyKey) {
      Handle text = nullptr;
      if (rp->getTextProc(reader, &text) != noErr || !text || !hp) {
        p.valid = false;
      } else {
        const int32_t size = hp->getSizeProc(text);
        const char* bytes = hp->lockProc(text, 0);
        // Copies the handle's bytes by its size, then cuts at the first NUL so a terminated text
        // and an unterminated one read alike.
        std::string t = bytes && size > 0 ? std::string(bytes, size_t(size)) : std::string();
        hp->unlockProc(text);
        if (size_t zero = t.find('\0'); zero != std::string::npos) t.resize(zero);
        // An empty key would protect the file against everyone, its maker too.
        if (t.empty() || t.size() > size_t(kSxfMaxKeyText)) {
          p.valid = false;
        } else {
          std::snprintf(s.keyText, sizeof s.keyText, "%s", t.c_str());
          s.keyEnabled = 1;
          p.key = true;
        }
      }
      // The text handle is disposed whether the key was accepted or not.
      if (text && hp) hp->disposeProc(text);
    } else if (key == kKeyFreeQuality) {
      if (rp->getIntegerProc(reader, &value) != noErr || value < 0 || value > 100) {
        p.valid = false;
      } else {
        s.freeQuality = int32_t(value * 10.24);
        p.freeQuality = true;
      }
    }
  }
  rp->closeReadDescriptorProc(reader);
  // WriteScriptParams disposes any descriptor it still finds. Nulling it here keeps this handle
  // from being disposed twice.
  if (hp) hp->disposeProc(params->descriptor);
  params->descriptor = nullptr;

  // A valid descriptor needs both a rate key and a coding key. Key and free quality must come
  // together.
  if (!p.rate || !p.coding) p.valid = false;
  if (p.key != p.freeQuality) p.valid = false;
  // When one arrives without the other, the set is invalid and keyEnabled keeps whatever the key
  // branch gave it.
  if (!p.key && !p.freeQuality) s.keyEnabled = 0;

  // Display mode always shows the dialog, pre-filled with what was read. Silent mode never shows
  // it and refuses invalid values with kReportScriptParams. Other modes show the dialog only for
  // invalid values.
  switch (params->playInfo) {
    case plugInDialogDisplay: *wantDialog = true; return noErr;
    case plugInDialogSilent:
      *wantDialog = false;
      return p.valid ? int16_t(noErr) : int16_t(kReportScriptParams);
    default: *wantDialog = !p.valid; return noErr;
  }
}

// Writes at most one rate key, none for kRateNone, with lossless taking precedence over rateMode.
// The coding key is always written. Key and free quality are written only together.
void WriteScriptParams(FormatState& s) {
  PIDescriptorParameters* params = s.record->descriptorParameters;
  if (!params || !params->writeDescriptorProcs) return;
  const WriteDescriptorProcs* wp = params->writeDescriptorProcs;
  PIWriteDescriptor writer = wp->openWriteDescriptorProc();
  if (!writer) return;
  if (s.lossless) {
    wp->putEnumeratedProc(writer, kKeyMode, kEnumMode, kEnumLossless);
  } else if (s.rateMode == kRateRatio) {
    wp->putIntegerProc(writer, kKeyRatio, s.rateValue);
  } else if (s.rateMode == kRateFileSize) {
    // Truncates to whole units of 1024 bytes, e.g. 512500 bytes records 500.
    wp->putIntegerProc(writer, kKeyFileSize, s.rateValue / 1024);
  } else if (s.rateMode == kRateQuality) {
    wp->putIntegerProc(writer, kKeyQuality, int32_t(s.qualityPercent));
  }
  wp->putEnumeratedProc(writer, kKeyCoding, kEnumCoding, s.embedded ? kEnumEmbedded : kEnumBaseline);
  // Recorded only when it is not the default, so that recordings of default
  // saves stay as they were.
  if (s.colourTransform == kColourTransformB) {
    wp->putEnumeratedProc(writer, kKeyColourTransform, kEnumColourTransform, kEnumTransformB);
  } else if (s.colourTransform == kColourTransformAuto) {
    wp->putEnumeratedProc(writer, kKeyColourTransform, kEnumColourTransform, kEnumTransformAuto);
  }
  if (s.keyEnabled && s.record->handleProcs) {
    const HandleProcs* hp = s.record->handleProcs;
    const int32_t length = int32_t(std::strlen(s.keyText));
    // Sized without a terminator, matching the reader's use of the handle size.
    Handle text = hp->newProc(length);
    if (text) {
      if (char* bytes = hp->lockProc(text, 0)) std::memcpy(bytes, s.keyText, size_t(length));
      hp->unlockProc(text);
      wp->putTextProc(writer, kKeyKey, text);
      hp->disposeProc(text);
    }
    // Back to percent: 768 × 100 / 1024 = 75.
    wp->putIntegerProc(writer, kKeyFreeQuality, s.freeQuality * 100 / 1024);
  }
  if (params->descriptor && s.record->handleProcs) s.record->handleProcs->disposeProc(params->descriptor);
  params->descriptor = nullptr;
  // The close call gives the host the new descriptor through params->descriptor.
  wp->closeWriteDescriptorProc(writer, &params->descriptor);
  params->recordInfo = plugInDialogOptional;
}

}  // namespace sorrpsf
