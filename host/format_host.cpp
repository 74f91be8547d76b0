// The file-format side of the host: the shared record set-up. Reading and
// writing files through a format module is not wired yet; both entry points
// say so plainly instead of pretending.
#include "host/format_host.h"

namespace host {

void InitFormatRecord(FormatRecord& record, HostContext& context, const FormatOptions& options) {
  record = FormatRecord{};
  record.maxData = options.maxData;
  record.hostSig = PI_FOURCC('V', 'L', 'H', 'O');
  record.hostModes = int16_t(PI_MODE_BIT(plugInModeGrayScale) | PI_MODE_BIT(plugInModeRGBColor) |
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
  context.descriptorParameters.playInfo = options.replay ? options.playInfo : int16_t(plugInDialogDisplay);
}

int OpenWithFormat(Module& module, const std::string& path, const FormatOptions&, Image&, std::string& error) {
  error = "cannot open " + path + " with " + module.path + ": opening through format modules is not available yet";
  return -1;
}

int SaveWithFormat(Module& module, const Image&, const std::string& path, const FormatOptions&, std::string& error) {
  error = "cannot save " + path + " with " + module.path + ": saving through format modules is not available yet";
  return -1;
}

}  // namespace host
