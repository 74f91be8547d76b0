// The file-format side of the host: opening a file into an image and saving
// an image to a file through a format module (selectors 1 to 16), with the
// module's data fork, buffers, handles, progress, advance-state, property and
// descriptor services. Shared by plughost and the format tests.
#pragma once

#include <string>
#include <vector>

#include "host/host_context.h"

namespace host {

struct FormatOptions {
  int32_t maxData = 256 * 1024 * 1024;
  std::optional<Descriptor> replay;
  int16_t playInfo = plugInDialogDisplay;
  // Modes the host says it can hold (PI_MODE_BIT); 0 = all it supports.
  int16_t hostModes = 0;
  OSType hostSig = PI_FOURCC('V', 'L', 'H', 'O');
  // Data word of the module, kept by the caller between runs so options
  // and defaults survive from one open or save to the next (0: fresh).
  intptr_t* dataWord = nullptr;
  // Tests switch the advance-state service off to see the module refuse.
  bool offerAdvanceState = true;
  // Opening: the image file the result is meant for. Its kind is checked
  // against the image (CheckImageTarget) as soon as the module has told
  // mode and depth, so a refusal comes before anything is decoded.
  std::string target;
};

// Fills the parts of a format record every selector shares: host services,
// monitor, supported modes, buffers. The caller sets the file and image fields.
void InitFormatRecord(FormatRecord& record, HostContext& context, const FormatOptions& options);

struct FormatRun {
  int16_t result = 0;                  // first non-zero result, else 0
  std::vector<SelectorCall> calls;     // every entry-point call, in order
  std::optional<Descriptor> recorded;  // what the module left at write finish
  int32_t estimateMin = 0, estimateMax = 0;
  int progressCalls = 0;
  std::vector<int> bandRows;           // rows of every band the module delivered (reading)
  std::vector<ModuleNotice> notices;   // in the order the module gave them
};

// Opens `path` into `image`. 0, or -1 with a one-line `error`; `run` tells
// what the module answered. A positive module result means the module has
// shown its own message.
int OpenWithFormat(Module& module, const std::string& path, const FormatOptions& options, Image& image,
                   std::string& error, FormatRun* run = nullptr);
// Saves `image` (extra channels named as in image.extraNames) to `path`. The
// file appears only when every step succeeded; a partial file is removed.
int SaveWithFormat(Module& module, const Image& image, const std::string& path, const FormatOptions& options,
                   std::string& error, FormatRun* run = nullptr);

// Save options given by name, turned into the module's scripting descriptor
// through its terminology (property and enumerator names).
struct SaveSettings {
  std::optional<int> quality, ratio, sizeKb, freeQuality;
  bool lossless = false, striped = false;
  std::optional<std::string> key;
  std::optional<std::string> colourTransform;  // "a", "b" or "auto"
};
int DescriptorFromSettings(const Module& module, const SaveSettings& settings, Descriptor& out, std::string& error);

}  // namespace host
