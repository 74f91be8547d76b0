// Inside the export flows: the working space seen from the profile
// connection space, the two profile builders, and saving through a
// temporary file. The builders use no toolkit, so the flows are the only
// place that talks to the user.
#pragma once

#include "filter/colour/colour.h"
#include "filter/icc/icc_profile.h"
#include "filter/ui/ui.h"

// The working space of an edit record and the white of the connection
// space (the daylight white of 5000 K).
struct IccSpace {
  CmMat3 rgbToXyz;
  CmMat3 xyzToRgb;
  float white[3];
  float pcsWhite[3];
  float gamma;
};
int IccSpaceInit(const EditPars* editPars, IccSpace* space);
// Gamma-encoded working RGB <-> XYZ adapted (Bradford) to the PCS white.
void IccRgbToPcsXyz(const IccSpace* space, const float rgb[3], float xyz[3]);
void IccPcsXyzToRgb(const IccSpace* space, const float xyz[3], float rgb[3]);
// Version-2 16-bit Lab of a working RGB colour, as the created profile's
// table holds it.
void IccRgbToLab16(const IccSpace* space, const float rgb[3], uint16_t out[3]);

// editPars is a validated record with its derived members built; the
// caller frees the profile whatever the result.
int IccBuildCreated(EditPars* editPars, const char* description, IccProfile* profile);
// Folds the correction into a 3-in, 3-out lut of the given PCS ('Lab ' or
// 'XYZ '); kErrFormat for any other lut.
int IccCorrectLut(EditPars* editPars, uint32_t pcs, IccLut* lut);

// A copy of the record the engine may update its caches in; null when
// memory is short. Free with GuardedFree.
EditPars* IccEditParsCopy(const EditPars* editPars);

// Writes the profile to a temporary file in path's folder and renames it to
// path, so neither a failed write nor a failed rename touches a file already
// there. Failures are reported.
int IccSaveProfile(UiState* state, IccProfile* profile, const char* path);
// String id filled with up to two texts, for report subjects and alerts.
void IccFillText(UiState* state, int id, const char* arg1, const char* arg2, char* out, size_t size);
