// Profile export is not built yet.
#include "filter/icc/icc_export.h"

int IccCreateProfile(UiState*, const EditPars*, const char*) { return kErrUnsupported; }
int IccEditProfile(UiState*, const EditPars*) { return kErrUnsupported; }
