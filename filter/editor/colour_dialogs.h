// The small dialogs of the tool panels: define colour (1009) for the
// neutral, grayscale, sepia and tone colours, and preset colour (1004) for
// one memory colour, with the text files they load and save.
#pragma once

#include "filter/editor/edit_items.h"

enum DefineColourKind : int { kDefineNeutral = 0, kDefineGrayscale = 1, kDefineSepia = 2, kDefineTone = 3 };

// Runs the define-colour dialog over the editing dialog's run; changes show
// in the preview at once. *item is 1 (OK, kept) or 2 (Cancel, restored).
int DefineColourDialog_Run(EditRun* run, int kind, int* item);

// Runs the preset-colour dialog on a copy of memory colour `preset`; OK
// stores it. *item is 1 or 2.
int PresetColourDialog_Run(EditRun* run, int preset, int* item);
