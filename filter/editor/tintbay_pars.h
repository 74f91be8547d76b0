// The edit state: everything the editing dialog, the start step and the
// filtering pass share during one run. It lives in the host-kept data block,
// so it is a plain record; the blocks it owns (transforms, preview copies)
// are released by EditStateFreeStuff.
#pragma once

#include <cstdint>

#include "filter/colour/circuit/circuit.h"
#include "filter/colour/colour.h"
#include "filter/editor/edit_history.h"
#include "filter/settings/settings.h"
#include "filter/ui/ui.h"

constexpr int kToolBalance = 0, kToolPoints = 1, kToolTone = 2, kToolHue = 3;
constexpr int kToolCount = 4;

// What Undo brings back besides the parameters.
struct UndoExtras {
  int32_t currentTool;
  int32_t balanceMode;
  float sliders[3];
};

struct TintbayPars {
  // Copies of preferences taken when the state is initialised.
  int32_t startWith;
  float preferredSaturation;
  int32_t gridLevel;
  int32_t gridLevelDialog;
  uint8_t liveSliders;
  uint8_t showSampleArea;
  uint8_t showPixelValues;
  uint8_t showCurve;
  uint8_t showNeutralMenu;
  uint8_t largeWindow;
  uint8_t altCyclesOkAction;
  int32_t okAction;    // 0 edit image, 1 edit ICC profile, 2 create ICC profile, 3 colour configuration
  UiRect savedWindow;  // all -1 when none is saved

  // Transforms of the current comparison, rebuilt after every change;
  // beforeCC is null while the before side is the unedited image.
  CCHandle* beforeCC;
  CCHandle* afterCC;
  uint8_t previewValid;  // a preview image exists
  uint8_t previewOn;     // check box "预览": after (on) or before (off)
  char imageTitle[256];

  // Preview geometry and images.
  int32_t previewWidth, previewHeight;  // the preview read now: the prepare step's, then the window's
  int32_t previewLimitWidth, previewLimitHeight;  // the largest the memory budget allows
  uint8_t canZoom;
  uint8_t zoomedIn;
  uint8_t panning;
  int32_t zoomCentreH, zoomCentreV;  // centre of the 1:1 region, relative to the filter rectangle
  int32_t filterWidth, filterHeight;
  int32_t viewWidth, viewHeight;
  int32_t reducedWidth, reducedHeight;
  int32_t shownWidth, shownHeight;  // what the host buffer holds now: reduced or 1:1 region
  uint8_t imageLoaded;
  int32_t channelDepth;  // bytes per sample of the image
  void* image2;          // 8-bit analysis copy of the reduced image, 3 bytes a pixel
  void* previewImage;    // the plug-in's block for showing the preview
  void* sampleMaskBits;  // one bit per preview pixel
  void* memColorSwatch;
  uint8_t showSampleMask;  // the next preview paints the sampled region blue
  int32_t sampleSize;
  int32_t sampleSizeStep;  // +1 or -1
  int32_t readoutMode;     // 0 RGB, 1 HSB, 2 CMYK
  uint8_t readoutCmyk;     // the host offers colour services
  uint8_t readoutPointer;  // the readout shows the pointer (else the samples)
  int32_t samples[2][2];   // (v, h) in shown-image pixels; -1 marks a free slot
  uint8_t showClipBlack;   // Alt-drag of the black or white point:
  uint8_t showClipWhite;   // the clipping display
  uint8_t beforeIsOriginal;  // comparison scope: true = all edits,
  uint8_t afterIsAll;        // false = the current tool only

  EditPars editPars;      // the working parameters
  EditPars previousPars;  // those of the last successful filtering

  // Undo and the tools: the copy taken as the change in progress began,
  // and the history of the steps before it.
  EditPars undoPars;
  UndoExtras undoExtras;
  EditHistory history;
  int32_t currentTool;  // kTool...
  int32_t balanceMode;  // 1 neutral clicks, 2 sliders
  float sliders[3];     // colour-balance slider positions
  int32_t histogram[201];  // black/white point panel: the image's levels under the bar
  uint8_t keenColorMode;
  uint8_t curvePanelOpen;  // tool 2's curve panel lies over the preview
  int32_t selectedHue;
  uint8_t presetsEnabled;
  uint8_t pendingHue;
  MemoryColour memoryColours[kMemoryColourCount];
  float grayscaleTone[3];
  float sepiaTone[3];
  float neutralColour[3];
  uint8_t memoryColourEnabled[6];
};
