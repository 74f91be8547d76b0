// The two blocks the host keeps for the filter: the ParametersBlock (from one
// run to the next) and the DataBlock (between the selectors of one run).
#pragma once

#include <cstdint>

#include "filter/editor/tintbay_pars.h"
#include "filter/settings/settings.h"

constexpr uint32_t kParamsMagic = 0x4C557031;  // "LUp1"

struct ParametersBlock {
  uint32_t magic;
  char prefsPath[256];
  char tempFolder[256];
  PrefsRecord prefs;
};

struct DataBlock {
  uint32_t magic;
  int16_t rowSkip;  // rows per host strip in the filtering pass
  uint8_t showDialog;
  char message[257];
  TintbayPars pars;
};

bool ParametersBlockValid(const ParametersBlock& block);
bool DataBlockValid(const DataBlock& block);
