// What the editing dialog asks of the hue tool's panel besides the routed
// panel events: the preset buttons follow the hue state and the Alt key,
// and the description item follows the pointer over the preset buttons.
#pragma once

#include "filter/editor/edit_items.h"

// Enables the six preset buttons: usable when the selected entry holds
// samples and the preset is defined, and all of them while Alt is held.
void HuePanelUpdatePresets(EditRun* run);

// The pointer moved or the modifiers changed (the dialog's cursor proc).
void HuePanelPointer(EditRun* run);

// presetsEnabled from the selected entry's samples.
void HuePanelRefreshPresetsEnabled(TintbayPars* pars);
