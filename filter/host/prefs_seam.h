// Where the entry point meets the preferences: the record kept in the
// ParametersBlock, its defaults, and reading the preferences file.
#pragma once

#include <cstdint>

#include "filter/ui/ui.h"

struct MemoryColourFlags {
  uint8_t enabled;
};

// Placeholder until the settings library provides the full record; it holds
// the fields the block validity rules look at.
struct PrefsRecord {
  int32_t startWith;
  float preferredSaturation;
  int32_t gridLevel;
  uint8_t liveSliders;
  uint8_t showSampleArea;
  uint8_t showPixelValues;
  uint8_t showCurve;
  uint8_t showNeutralMenu;
  uint8_t largeWindow;
  uint8_t altCyclesOkAction;
  int32_t okAction;
  uint8_t keenColorMode;
  int32_t readoutMode;
  MemoryColourFlags memoryColours[6];
};

void PrefsSetDefaults(PrefsRecord* prefs);
// Reads the preferences file into prefs (a missing file is created from prefs).
int PrefsReadFile(UiState* state, const char* path, PrefsRecord* prefs);
// Reads the file without taking its entries; a missing file is created with
// only its framing entries.
int PrefsTouchFile(UiState* state, const char* path);
