// What the sharpen/noise dialog (1008) holds while it is open. The dialog
// runs on top of the editing dialog, so the memory reserve the prepare step
// tells the host counts this beside the editor's own allowances.
#pragma once

#include <cstdint>

#include "filter/ui/ui.h"

// The dialog's zoomed view and navigator in pixels, inset by 1 as the dialog
// uses them, measured on the dialog created without being shown. A status.
int SharpenNoiseDialogMeasure(UiState* state, UiRect* view, UiRect* navigator);

// Bytes, block guards included, the dialog holds at most at once for a view
// and navigator of these sizes and image samples of `depth` bytes (1 or 2):
// the view region with the widest noise margin, its planes and rendered
// pixels, the view and navigator images, the transform's circuit file, one
// render's row pipeline and noise stage, and the parameters Cancel restores.
uint32_t SharpenNoiseDialogNeeds(int viewWidth, int viewHeight, int navWidth, int navHeight, int depth);
