// The edit state kept in the data block between the selectors of one run.
// It grows with the editing dialog; what is here is what the entry point,
// the start step and the filtering pass already use.
#pragma once

#include <cstdint>

#include "filter/colour/colour.h"
#include "filter/ui/ui.h"

// State of one filtering pass over the host's strips.
struct StripReader {
  int bytesPerSample;  // 1 or 2; 0 outside a pass
  int width, height;
  int inPlanes, outPlanes;
  int margin;
  void* staging[3];  // where the transformed row is staged for HostPutRow
  int rowCounter;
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
  int32_t okAction;
  UiRect savedWindow;  // all -1 when none is saved

  // Heavy members, owned, released by FreeTintbayParsStuff.
  void* beforeCC;  // colour transforms
  void* afterCC;
  void* image2;  // 1:1 preview source; may alias the host's input buffer
  void* previewImage;
  void* sampleMaskBits;
  void* memColorSwatch;

  int32_t readoutMode;  // 0 RGB, 1 HSB, 2 CMYK
  uint8_t readoutCmyk;  // the host offers colour services
  uint8_t keenColorMode;
  uint8_t memoryColourEnabled[6];
  char imageTitle[256];
  StripReader reader;

  // Preview geometry from the prepare step.
  int32_t previewWidth, previewHeight;
  uint8_t canZoom;
  // The reduced image as read for analysis.
  int32_t filterWidth, filterHeight;
  int32_t viewWidth, viewHeight;
  int32_t reducedWidth, reducedHeight;
  uint8_t imageLoaded;
  int32_t channelDepth;  // bytes per sample of the image

  int32_t sampleSize;
  int32_t sampleSizeStep;  // +1 or -1
  int32_t currentTool;     // 0 balance, 1 points, 2 tone, 3 hue
  float sliders[3];        // colour-balance slider positions
  int32_t selectedHue;
  uint8_t presetsEnabled;
  uint8_t pendingHue;

  EditPars editPars;      // the working parameters
  EditPars previousPars;  // those of the last successful filtering
};
