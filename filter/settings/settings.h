// Public interface of the filter's settings: the preferences record that
// outlives a run, its file of typed big-endian entries, and the entry
// reader and writer that map the record onto that file. The edit parameter
// record itself lives with the colour engine (filter/colour/colour.h),
// which is built on it.
//
// The library needs three services of the UI toolkit (log lines, error
// reports, resource strings). They come through PrefsServices so that it
// links nothing of the toolkit or the windowing layer; settings_ui.h fills
// them from the toolkit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/colour/colour.h"

struct UiState;  // the toolkit's per-call state; only passed through here

struct PrefsServices {
  // One diagnostics log line.
  void (*log)(UiState* state, const char* line);
  // Shows a failure to the user: status and subject text.
  void (*reportError)(UiState* state, int status, const char* subject);
  // String resource id into buf (always terminated; "" when missing).
  void (*loadString)(UiState* state, int id, char* buf, size_t size);
};
// Null (the start-up state) drops log lines and reports; strings are "".
void PrefsSetServices(const PrefsServices* services);

constexpr size_t kPrefsTextSize = 256;
constexpr size_t kPrefsShortTextSize = 20;
constexpr int kMemoryColourCount = 6;
constexpr int kPrefsFileInfoCode = 131;

struct MemoryColour {
  uint8_t enabled;
  float chroma;    // chroma coefficient of the LCh model, 0..180
  float hueAngle;  // hue at L* 50, 0..<360
  float amount;    // hue slope per unit of L*, -1..<1
  char name[21];
  char tag[3];
};

struct PrefsRecord {
  int32_t missingProfilePolicy;
  char missingProfilePath[kPrefsTextSize];
  int32_t embeddedProfilePolicy;
  char embeddedProfilePath[kPrefsTextSize];
  int32_t startWith;  // 0 KeenColor, 1 previous, 2 reset, 3 custom parameters
  EditPars previousPars;
  EditPars customPars;
  char customName[kPrefsTextSize];
  char customPath[kPrefsTextSize];
  int32_t keenColorSet;
  int32_t memoryColourSet;
  int32_t workingSpaceIndex;
  float preferredSaturation;
  int32_t gridLevel;
  uint8_t previewNoise;
  uint8_t previewSharpen;
  uint8_t liveSliders;
  uint8_t showSampleArea;
  uint8_t showPixelValues;
  uint8_t showCurve;
  uint8_t showNeutralMenu;
  uint8_t embedProfile;
  uint8_t keepExif;
  float jpegQuality;
  uint8_t outputSameFolder;
  char outputFolder[kPrefsTextSize];
  char spareText90[kPrefsTextSize];
  int32_t outputFormat;
  int32_t namingMode;
  char nameSuffix[kPrefsShortTextSize];
  char namePrefix[kPrefsShortTextSize];
  uint8_t useExtension;
  uint8_t lowercaseExtension;
  char spareText91[kPrefsTextSize];
  uint8_t showStartWizard;
  int32_t okAction;
  uint8_t largeWindow;
  uint8_t altCyclesOkAction;
  int32_t spareInt56;
  int32_t spareInt57;
  uint8_t keenColorMode;
  int32_t readoutMode;
  int32_t sampleSize;
  MemoryColour memoryColours[kMemoryColourCount];
  float grayscaleTone[3];
  float sepiaTone[3];
  float neutralColour[3];
  SharpenNoise sharpenNoise;
  int32_t spareInt81;
  char spareText82[kPrefsTextSize];
  int32_t spareInt85;
  char spareText86[kPrefsTextSize];
  // The editing dialog's window when it last closed, in screen pixels (top,
  // left, bottom, right); all -1 when none is saved. Entry 111, which older
  // files lack and older readers skip.
  int32_t savedWindow[4];
};

// Every field at its default; both edit records reset in the default
// reference space with the default sharpen/noise block.
void PrefsSetDefaults(PrefsRecord* prefs);
// Default of memory colour i (0..5).
void MemoryColourDefault(int index, MemoryColour* colour);

// ---- the file --------------------------------------------------------------------------
// Element types: 0 byte, 1 int16, 2 int32, 3 and 4 reals packed as an
// exponent byte and a signed 24-bit mantissa (3: n / 2^23 * 2^e,
// 4: n * 1e-6 * 2^e). In memory type 3 and 4 elements are floats.
enum : int { kPrefsByte = 0, kPrefsInt16 = 1, kPrefsInt32 = 2, kPrefsReal3 = 3, kPrefsReal4 = 4 };

// Entry callbacks; context is what the caller passed to ReadAll/WriteAll.
using PrefsEntryReader = int (*)(UiState* state, void* context, int id, int type, int32_t count,
                                 const void* data);
using PrefsEntryWriter = int (*)(UiState* state, void* context, FileStream* file);

// Reads the file entry by entry (a missing file is written from the record
// through the writer instead). A short or damaged file keeps what was read.
int Ui_Prefs_ReadAll(UiState* state, const char* path, int fileInfoCode, PrefsEntryReader reader,
                     PrefsEntryWriter writer, void* context);
int Ui_Prefs_WriteAll(UiState* state, const char* path, int fileInfoCode, PrefsEntryWriter writer,
                      void* context);
// The 8-byte header, then the elements in big-endian order.
int Ui_Prefs_WriteEntry(FileStream* file, int id, int type, int32_t count, const void* data);

// Real encodings, exposed for their golden values.
void PrefsEncodeReal(float x, int type, uint8_t out[4]);
float PrefsDecodeReal(const uint8_t in[4], int type);

// ---- the plug-in's entries ----------------------------------------------------------------
// context: the PrefsRecord. Damaged values are replaced and reported (kStrPrefsValueReplaced);
// other failures are reported (kStrPrefsReadFailed) and end the read.
int PrefsReadEntry(UiState* state, void* context, int id, int type, int32_t count, const void* data);
int PrefsWriteEntries(UiState* state, void* context, FileStream* file);

// What the entry point calls: the full read (a missing file is created from
// prefs), the full write, and the read without entries that About makes (a
// missing file gets only its framing entries).
int PrefsReadFile(UiState* state, const char* path, PrefsRecord* prefs);
int PrefsWriteFile(UiState* state, const char* path, PrefsRecord* prefs);
int PrefsTouchFile(UiState* state, const char* path);

// ---- custom settings files ------------------------------------------------------------------
// A saved set the user can start from: the edit record's text block, then a
// trailer of five lines ("-----" and four lines of integers) carrying the
// sharpen/noise block. Files of older versions have no trailer and may lack
// the "v5" marker; they still load.

// The text block (the file is created or replaced), and the trailer appended
// to the end of an existing file. Statuses of the stream layer.
int CustomSettingsWrite(const EditPars* editPars, FileSpec* spec);
int CustomSettingsAppendTrailer(const EditPars* editPars, FileSpec* spec);

// The text block into editPars (the record is reset first, as the block
// reader does).
int CustomSettingsRead(EditPars* editPars, FileSpec* spec);

// What the trailer reader found.
enum CustomTrailerState : int { kCustomTrailerRead = 0, kCustomTrailerAbsent = 1, kCustomTrailerNotV5 = 2 };
// The trailer into editPars' sharpen/noise block. kErrFormat when the first line is
// not "v5" (state kCustomTrailerNotV5), or when the trailer is short, has a
// line with too few values or a value outside the ranges the noise and
// sharpen stages accept; then editPars is unchanged. No separator line: 0
// with state kCustomTrailerAbsent, editPars unchanged.
int CustomSettingsReadTrailer(EditPars* editPars, FileSpec* spec, int* state);

// Both steps at once, for callers that hold a path. Save: block then
// trailer. Load: all or nothing; a file without trailer (an older one
// included) keeps editPars' own sharpen/noise block, and the working space
// of the file replaces editPars' one as the block reader does.
int CustomSettingsSave(const EditPars* editPars, const char* path);
// A file that fails to load for a damaged or out-of-range value names it in
// why (whySize bytes, may be null; empty when there is nothing to name).
int CustomSettingsLoad(EditPars* editPars, const char* path, char* why = nullptr, size_t whySize = 0);
