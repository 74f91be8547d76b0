// The editing dialog's entry from the start step: the plug-in translates the
// host's record into the dialog's own host record (buffers, display call,
// colour services, preview requests) so that the dialog never sees it.
#include "filter/editor/edit_dialog.h"
#include "filter/plugin/host_access.h"
#include "filter/plugin/module_state.h"
#include "filter/plugin/preview_read.h"
#include "filter/plugin/start_steps.h"

namespace {

int ReadForDialog(TintbayPars* pars) { return ReadReducedImage(pars, true); }

bool HostEnded() {
  return gModule.result && (*gModule.result == userCanceledErr || *gModule.result == memFullErr);
}

// The host writes the rendered preview onto the dialog's surface itself,
// past any clip region; the editor has cut the bands around what must stay.
void Display(TintbayPars* pars, UiWindow dialog, const UiRect& img, const UiRect* bands, int count) {
  FilterRecord* record = gModule.filterRecord;
  auto* map = static_cast<PSPixelMap*>(pars->previewImage);
  if (!record || !record->displayPixels || !map) return;
  *map = PSPixelMap{};
  map->version = 1;
  map->bounds = VRect{0, 0, pars->shownHeight, pars->shownWidth};
  map->imageMode = plugInModeRGBColor;
  map->rowBytes = record->outRowBytes;
  map->colBytes = 3;
  map->planeBytes = 1;
  map->baseAddr = record->outData;
  PIDrawContext context;
  if (Ui_Draw_PixelContext(dialog, &context) != kOk) return;
  for (int n = 0; n < count; ++n) {
    const UiRect& b = bands[n];
    if (Ui_Rect_IsEmpty(&b)) continue;
    const VRect src{b.top - img.top, b.left - img.left, b.bottom - img.top, b.right - img.left};
    record->displayPixels(map, &src, b.top, b.left, &context);
  }
}

}  // namespace

EditPixels HostEditPixels() {
  const FilterRecord* record = gModule.filterRecord;
  if (!record) return EditPixels{};
  return EditPixels{record->inData, record->inRowBytes, record->outData, record->outRowBytes};
}

void FillEditDialogHost(EditDialogHost* host, const char* helpFile) {
  *host = EditDialogHost{};
  host->pixels = HostEditPixels;
  if (const FilterRecord* record = gModule.filterRecord) {
    host->filterWidth = record->filterRect.right - record->filterRect.left;
    host->filterHeight = record->filterRect.bottom - record->filterRect.top;
    if (record->displayPixels) host->display = Display;
  }
  host->hostEnded = HostEnded;
  host->prefs = gModule.prefs;
  host->prefsPath = gModule.prefsPath;
  host->helpFile = helpFile;
  host->readReduced = ReadForDialog;
  host->zoomIn = PreviewZoomIn;
  host->zoomOut = PreviewZoomOut;
  host->pickColour = HostCSPickColor;
  host->rgbToCmyk = HostRgbToCmyk;
  host->fileWritten = [](const char* path) { HostNotice(kValloNoticeFileWritten, path); };
}

int RunEditDialog(TintbayPars* pars, const char* helpFile, int16_t* hostResult) {
  EditDialogHost host;
  FillEditDialogHost(&host, helpFile);
  int item = 0;
  const int status = EditDialogRun(gModule.ui, pars, &host, &item);
  // A request the host refused (cancel, out of memory) decides the result.
  if (HostEnded()) *hostResult = *gModule.result;
  return status ? 2 : item;
}
