// The editing dialog (resource 1000): the preview on the left, the tool tabs
// and panels on the right, the buttons that load, reset, undo and compute
// settings, and the OK actions.
#pragma once

#include "filter/editor/edit_host.h"
#include "filter/editor/tintbay_pars.h"

// Runs the dialog; *item is 1 (OK) or 2 (Cancel). A status when the dialog
// could not run.
int EditDialogRun(UiState* state, TintbayPars* pars, const EditDialogHost* host, int* item);

// Sizes the dialog to the requested screen rectangle within the work area,
// never below its size at open nor beyond the largest preview, and moves
// the items with it (the preview grows). Used at initialisation only.
int EditImageResizeProc(UiWindow dialog, const UiRect* requested);

// Measures the preview area before any dialog is shown: the dialog is
// created, its preview item read (inset by 1) as the smallest preview and,
// with largeWindow, read again after sizing the dialog to the work area as
// the largest; it is closed before it appears. kErrSystem when it cannot be measured.
int EditDialogMeasurePreview(UiState* state, bool largeWindow, UiRect* minRect, UiRect* maxRect);
