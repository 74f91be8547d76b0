// The editing dialog's entry from the start step: the dialog gets the host's
// record, the preferences and the preview requests of the plug-in.
#include "filter/editor/edit_dialog.h"
#include "filter/plugin/host_access.h"
#include "filter/plugin/module_state.h"
#include "filter/plugin/preview_read.h"
#include "filter/plugin/start_steps.h"

namespace {
int ReadForDialog(TintbayPars* pars) { return ReadReducedImage(pars, true); }
}  // namespace

int RunEditDialog(TintbayPars* pars, const char* helpFile, int16_t* hostResult) {
  EditDialogHost host{};
  host.record = gModule.filterRecord;
  host.prefs = gModule.prefs;
  host.prefsPath = gModule.prefsPath;
  host.helpFile = helpFile;
  host.hostResult = gModule.result;
  host.readReduced = ReadForDialog;
  host.zoomIn = PreviewZoomIn;
  host.zoomOut = PreviewZoomOut;
  host.pickColour = HostCSPickColor;
  host.rgbToCmyk = HostRgbToCmyk;
  int item = 0;
  const int status = EditDialogRun(gModule.ui, pars, &host, &item);
  // A request the host refused (cancel, out of memory) decides the result.
  if (gModule.result && (*gModule.result == userCanceledErr || *gModule.result == memFullErr))
    *hostResult = *gModule.result;
  return status ? 2 : item;
}
