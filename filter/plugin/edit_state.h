// Operations on the edit state shared by the start step and the editing
// dialog: initialising it from the preferences, resetting groups, loading a
// stored parameter set, and the working space taken from the host.
#pragma once

#include "filter/plugin/tintbay_pars.h"
#include "filter/settings/settings.h"
#include "platform/pluginapi/pluginapi.h"

// Monitor description of the host when it has one, else the default
// reference space; primaries rounded to four decimals.
int WorkingSpaceFromHost(const FilterRecord* record, WorkingSpace* ws);

// ResetPars for the mask plus what the edit state derives: slider positions
// and balanceTarget for the balance group, the hue selection for hue groups.
int EditStateReset(TintbayPars* pars, const PrefsRecord& prefs, uint32_t mask);

// The sharpen/noise block, from a stored record or from the preferences
// (both carry it under the same names).
template <typename From>
void CopySharpenNoise(EditPars& to, const From& from) {
  to.sharpenOn = from.sharpenOn;
  to.sharpenAmount = from.sharpenAmount;
  to.sharpenKeyChannel = from.sharpenKeyChannel;
  to.noiseOn = from.noiseOn;
  to.noiseYuv = from.noiseYuv;
  for (int c = 0; c < 3; ++c) {
    to.noiseRadius[c] = from.noiseRadius[c];
    to.noiseLevel[c] = from.noiseLevel[c];
  }
  to.noiseSpare1 = from.noiseSpare1;
  to.noiseSpare2 = from.noiseSpare2;
  to.noiseShape = from.noiseShape;
}

// Loads the selected groups of a stored set; asks first when it was made in
// another working space (-10 when the user declines).
int EditStateLoadStored(TintbayPars* pars, const PrefsRecord& prefs, const EditPars& stored, uint32_t mask);
