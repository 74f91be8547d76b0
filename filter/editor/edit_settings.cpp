// The settings dialogs opened from the editing dialog: the preferences,
// whose changes the dialog takes over at once, and the sharpen/noise
// settings, whose 1:1 view reads the image through the same host requests
// as the zoomed preview.
#include <algorithm>
#include <cstring>

#include "filter/editor/preview.h"
#include "filter/editor/settings_dialogs.h"

namespace {

// The preview holds the whole filter rectangle at 1:1: no request needed.
bool WholeImageShown(const TintbayPars* pars) {
  return !pars->zoomedIn && pars->shownWidth == pars->filterWidth && pars->shownHeight == pars->filterHeight;
}

// rows x cols pixels of the host's input buffer from (v, h) into the planes
// (areaWidth samples a row) at (toV, toH).
template <typename T>
void CopyBlock(const EditPixels& px, int v, int h, int rows, int cols, void* const planes[3],
               int areaWidth, int toV, int toH) {
  for (int y = 0; y < rows; ++y) {
    const auto* in = reinterpret_cast<const T*>(static_cast<const uint8_t*>(px.in) +
                                                size_t(v + y) * size_t(px.inRowBytes)) +
                     size_t(h) * 3;
    for (int c = 0; c < 3; ++c) {
      T* out = static_cast<T*>(planes[c]) + size_t(toV + y) * size_t(areaWidth) + size_t(toH);
      for (int x = 0; x < cols; ++x) out[x] = in[3 * x + c];
    }
  }
}

struct HostReader {
  EditRun* run;
  bool viewMoved;  // the host's buffer no longer holds what the preview showed
};

void Copy(const EditRun* run, int v, int h, int rows, int cols, void* const planes[3], int areaWidth, int toV,
          int toH) {
  if (run->pars->channelDepth == 2)
    CopyBlock<uint16_t>(run->host->pixels(), v, h, rows, cols, planes, areaWidth, toV, toH);
  else
    CopyBlock<uint8_t>(run->host->pixels(), v, h, rows, cols, planes, areaWidth, toV, toH);
}

// A larger area than one 1:1 view is read view by view; each request is
// centred so that the view starts at the piece wanted, and the host's
// clamping at the far edges is read back from the zoom centre.
int ReadThroughHost(void* context, const UiRect* area, void* planes[3]) {
  auto* reader = static_cast<HostReader*>(context);
  if (!reader || !area || !planes || !planes[0] || !planes[1] || !planes[2]) return kErrParam;
  EditRun* run = reader->run;
  TintbayPars* pars = run->pars;
  const int w = area->right - area->left, h = area->bottom - area->top;
  if (w < 1 || h < 1 || area->left < 0 || area->top < 0 || area->right > pars->filterWidth ||
      area->bottom > pars->filterHeight || !run->host->pixels().in)
    return kErrParam;
  if (WholeImageShown(pars)) {
    Copy(run, area->top, area->left, h, w, planes, w, 0, 0);
    return kOk;
  }
  const int vw = pars->viewWidth, vh = pars->viewHeight;
  if (!pars->canZoom || !run->host->zoomIn || vw < 1 || vh < 1) return kErrParam;
  for (int top = area->top; top < area->bottom; top += vh) {
    for (int left = area->left; left < area->right; left += vw) {
      reader->viewMoved = true;
      const int status = run->host->zoomIn(pars, top + vh / 2, left + vw / 2);
      if (status) return status;
      const int originV = pars->zoomCentreV - vh / 2, originH = pars->zoomCentreH - vw / 2;
      const int rows = std::min(vh, area->bottom - top), cols = std::min(vw, area->right - left);
      if (top < originV || left < originH || top - originV + rows > vh || left - originH + cols > vw)
        return kErrSystem;
      Copy(run, top - originV, left - originH, rows, cols, planes, w, top - area->top, left - area->left);
    }
  }
  return kOk;
}

// The preview comes back to what it showed before the settings dialog read
// through the host's buffer.
int RestoreView(EditRun* run, bool wasZoomed, int centreV, int centreH) {
  if (wasZoomed) return run->host->zoomIn ? run->host->zoomIn(run->pars, centreV, centreH) : kErrParam;
  return run->host->zoomOut ? run->host->zoomOut(run->pars) : kErrParam;
}

}  // namespace

void EditOpenPreferences(EditRun* run) {
  PrefsRecord* prefs = run->host->prefs;
  if (PrefsDialog_Run(run->state, prefs, run->host->prefsPath, run->host->helpFile) != kOk) return;
  TintbayPars* pars = run->pars;
  UiWindow dialog = run->dialog;
  EditStateFromPrefs(pars, *prefs, kPrefsCopyAfterPrefsDialog);
  // Without the popup the sliders cannot be reached: the colour balance
  // goes back to marking neutral colours.
  if (!pars->showNeutralMenu && pars->balanceMode != 1) {
    pars->balanceMode = 1;
    Ui_Popup_Set(dialog, kItemBalancePopup, 1);
  }
  const uint8_t showValues = prefs->showPixelValues ? 1 : 0;
  if (showValues != pars->showPixelValues) {
    // The Preview box takes the place of the sample-size button and back.
    pars->showPixelValues = showValues;
    EditMoveItem(dialog, kItemPreviewOn, showValues ? -run->previewOnShift : run->previewOnShift, 0);
    if (showValues) {
      Ui_Item_Show(dialog, kItemSampleSize);
      Ui_Item_Show(dialog, kItemReadout);
    } else {
      Ui_Item_Hide(dialog, kItemSampleSize);
      Ui_Item_Hide(dialog, kItemReadout);
    }
  }
  EditLayoutPanels(run);
  EditLabelOk(run);
  EditSyncChecks(run);
  // The preview's sharpening and noise preferences change what it shows.
  Ui_Dlg_Invalidate(dialog);
}

int EditOpenSharpenNoise(EditRun* run) {
  TintbayPars* pars = run->pars;
  if (!pars->previewValid || !pars->image2 || pars->reducedWidth < 1 || pars->reducedHeight < 1 ||
      pars->filterWidth < 1 || pars->filterHeight < 1)
    return kErrParam;
  auto* copy = static_cast<uint8_t*>(pars->image2);
  // The navigator shows the 8-bit analysis copy of the reduced image.
  const IPImage overview{1,
                         3,
                         1,
                         pars->reducedWidth,
                         pars->reducedHeight,
                         3,
                         pars->reducedWidth * 3,
                         {copy, copy + 1, copy + 2}};
  HostReader reader{run, false};
  const SharpenNoiseSource source{pars->filterWidth,
                                  pars->filterHeight,
                                  pars->channelDepth == 2 ? 2 : 1,
                                  ReadThroughHost,
                                  &reader,
                                  &overview,
                                  pars->previewOn ? pars->afterCC : pars->beforeCC,
                                  pars->gridLevelDialog,
                                  run->host->helpFile,
                                  pars->liveSliders != 0,
                                  &run->sharpenNoiseZoom};
  const bool wasZoomed = pars->zoomedIn;
  const int centreV = pars->zoomCentreV, centreH = pars->zoomCentreH;
  const int status = SharpenNoiseDialog_Run(run->state, &pars->editPars, &source);
  const int restored = reader.viewMoved ? RestoreView(run, wasZoomed, centreV, centreH) : kOk;
  // A request the host refused while the settings were open ends this dialog too.
  if (PreviewHostEnded(run)) return status ? status : restored;
  if (status == kOk) EditSyncChecks(run);
  PreviewRedraw(run);
  return status;
}
