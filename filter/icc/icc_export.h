// ICC profile export: a new RGB input profile that maps the working space
// through the current correction to Lab, or an edited copy of a LUT-based RGB
// input profile with the correction folded into its A2B0 table. Both ask for
// their files through the toolkit's choosers and report their own failures.
#pragma once

#include "filter/colour/colour.h"
#include "filter/ui/ui.h"

// The editing dialog's OK action 2. imageName proposes the file name (its
// extension becomes "icc"). kErrCancel when the chooser was cancelled.
// written (kUiPathSize bytes, may be null) receives the profile's path on success.
int IccCreateProfile(UiState* state, const EditPars* editPars, const char* imageName, char* written = nullptr);
// The editing dialog's OK action 1.
int IccEditProfile(UiState* state, const EditPars* editPars, char* written = nullptr);
