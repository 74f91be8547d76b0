// One step of a brightness/contrast/saturation slider, as a drag makes it;
// the panel's track proc and the slider benchmark share it.
#pragma once

#include "filter/editor/edit_items.h"

// Sets slider `item` (40, 43, 46, 49, 52) to `value` (-100..100, held in
// range): its field, then, when the value changed or at release, the change
// reaches the preview as PanelApplyChange says and the changed controls are
// redrawn. False for another item.
bool ToneSliderSet(EditRun* run, int item, int value, bool release);
