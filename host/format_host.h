// Private to the host library: the file-format side of the host (open and
// save through a format module). The record set-up is here, sharing the
// services of HostContext with the filter host; the read and write loops
// that drive selectors 1 to 16 arrive together with the format module.
#pragma once

#include <string>

#include "host/host_context.h"

namespace host {

struct FormatOptions {
  int32_t maxData = 256 * 1024 * 1024;
  std::optional<Descriptor> replay;
  int16_t playInfo = plugInDialogDisplay;
};

// Fills the parts of a format record every selector shares: host services,
// monitor, supported modes, buffers. The caller sets the file and image fields.
void InitFormatRecord(FormatRecord& record, HostContext& context, const FormatOptions& options);

// Open a file into an image / save an image to a file through a format
// module. -1 with a message until the read and write loops exist.
int OpenWithFormat(Module& module, const std::string& path, const FormatOptions& options, Image& image,
                   std::string& error);
int SaveWithFormat(Module& module, const Image& image, const std::string& path, const FormatOptions& options,
                   std::string& error);

}  // namespace host
