// The memory budget of the prepare step: preview size, strip height and
// what the host is told to keep.
#pragma once

#include <cstdint>

#include "filter/ui/ui.h"
#include "platform/pluginapi/pluginapi.h"

struct BudgetInput {
  int32_t maxSpace;
  int32_t depth;
  int16_t planes;
  Rect filterRect;
  UiRect minPreview;  // preview area bounds, smallest and largest
  UiRect maxPreview;
  // What the sharpen/noise dialog holds on top of the editor while it is
  // open (SharpenNoiseReserve); part of the buffer space the host is told.
  uint32_t sharpenNoiseNeeds = 0;
};

struct BudgetResult {
  int16_t result;  // noErr or memFullErr
  int32_t maxSpace;
  int32_t bufferSpace;
  int16_t rowSkip;
  int previewWidth, previewHeight;
  bool canZoom;
};

// Fits the preview and the strips into 75 % of maxSpace; logs each step
// under diagnostics. Pure arithmetic: the caller applies the result.
void ComputeBudget(const BudgetInput& in, BudgetResult* out);

// Measures the editing dialog's preview area. kErrSystem when it cannot be measured.
int GetMinMaxPrev(UiRect* minRect, UiRect* maxRect);
// The sharpen/noise dialog's largest need for images of `depth` bits, from
// its measured view (a generous standard view when it cannot be measured).
uint32_t SharpenNoiseReserve(int depth);
