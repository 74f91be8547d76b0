// Operations on the edit state shared by the start step and the editing
// dialog: initialising it from the preferences, resetting groups of the
// parameters, undo, rebuilding the comparison transforms, the automatic
// correction, loading a stored parameter set, and releasing what it owns.
#pragma once

#include "filter/editor/tintbay_pars.h"

// Tool masks: the groups of the tools up to and including `tool`, those
// ahead of it (with the linear bit), and the tool's own groups.
uint32_t EditUpToMask(int tool);
uint32_t EditAheadMask(int tool);
uint32_t EditOwnMask(int tool);

// Parts of the preferences the edit state keeps copies of, for the copies
// in either direction.
enum : uint32_t {
  kPrefsCopyToggles = 1u << 0,        // live sliders, sample area
  kPrefsCopyDialogOptions = 1u << 1,  // curve, neutral menu, Alt cycling, preferred saturation
  kPrefsCopyOkAction = 1u << 2,       // limited to 0..3 on the way in
  kPrefsCopyWindow = 1u << 3,         // grid level, large window
  kPrefsCopyStart = 1u << 4,          // start mode, pixel values
  kPrefsCopyReadout = 1u << 5,        // readout mode, KeenColor mode
  kPrefsCopySampleSize = 1u << 6,
  kPrefsCopyColours = 1u << 7,        // memory colours, grayscale and sepia tones, neutral colour
  kPrefsCopySharpenNoise = 1u << 8,   // the edit parameters' sharpen/noise block
  kPrefsCopyPrevious = 1u << 9,       // the edit parameters into previousPars (out only)
  kPrefsCopySavedWindow = 1u << 10,   // the editing dialog's window as it last closed
};
// What each moment copies: the start of a run, the end of the preferences
// dialog, the editing dialog's choices at OK, the accepted parameters, and
// the end of a filtering pass.
constexpr uint32_t kPrefsCopyAtStart = kPrefsCopyToggles | kPrefsCopyDialogOptions | kPrefsCopyOkAction |
                                       kPrefsCopyWindow | kPrefsCopyStart | kPrefsCopyReadout |
                                       kPrefsCopySampleSize | kPrefsCopyColours | kPrefsCopySavedWindow;
constexpr uint32_t kPrefsCopyAfterPrefsDialog = kPrefsCopyToggles | kPrefsCopyDialogOptions | kPrefsCopyOkAction;
constexpr uint32_t kPrefsCopyDialogChoices =
    kPrefsCopyReadout | kPrefsCopySampleSize | kPrefsCopyColours | kPrefsCopySharpenNoise | kPrefsCopySavedWindow;
constexpr uint32_t kPrefsCopyAccepted = kPrefsCopyPrevious | kPrefsCopyOkAction;
constexpr uint32_t kPrefsCopyAfterPass =
    kPrefsCopyPrevious | kPrefsCopyOkAction | kPrefsCopyWindow | kPrefsCopyToggles | kPrefsCopyReadout |
    kPrefsCopySavedWindow;
// Each field is copied by these two alone.
void EditStateFromPrefs(TintbayPars* pars, const PrefsRecord& prefs, uint32_t parts);
void EditStateToPrefs(const TintbayPars& pars, PrefsRecord* prefs, uint32_t parts);

// The copies of the preferences the edit state works from.
void EditStateTakePrefs(TintbayPars* pars, const PrefsRecord& prefs);
// Takes the preferences, clears the preview state (the preview size from the
// prepare step stays), sets the parameters in the working space and resets
// every group. Failures are reported.
int EditStateInit(TintbayPars* pars, const PrefsRecord& prefs, const WorkingSpace& ws);

// ResetPars for the mask plus what the edit state derives: slider positions
// and balanceTarget for the balance group, the hue selection for hue groups.
int EditStateReset(TintbayPars* pars, uint32_t mask);

// One level of undo: the parameters with the tool, balance mode and sliders.
void EditStateSaveUndo(TintbayPars* pars);
void EditStateRestoreUndo(TintbayPars* pars);

// A transform of the mask's groups from inDepth to outDepth bytes a sample.
int EditStateBuildTransform(TintbayPars* pars, uint32_t mask, int inDepth, int outDepth, CCHandle** out);
// Rebuilds BeforeCC and AfterCC for the current tool and comparison scope
// (image depth in, 8 bits out). BeforeCC stays null while the before side
// is the unedited image. A failure is reported and leaves that transform
// empty (nothing is shown through it) until the next rebuild.
enum : int { kRebuildBefore = 1, kRebuildAfter = 2, kRebuildBoth = 3 };
int EditStateRebuild(TintbayPars* pars, int which = kRebuildBoth);

// KeenColor analysis of the 8-bit reduced copy for the groups of the mask.
// A failure is reported (and returned as kErrCancel, already shown).
int EditStateRecompute(TintbayPars* pars, const PrefsRecord& prefs, uint32_t mask);

// Loads the selected groups of a stored set; unless spaceConfirmed, asks
// first when it was made in another working space (kErrCancel when the user
// declines).
int EditStateLoadStored(TintbayPars* pars, const EditPars& stored, uint32_t mask, bool spaceConfirmed = false);

// Releases the transforms and preview blocks. hostInput is the host's input
// buffer, which the analysis copy may alias and which is never freed here.
void EditStateFreeStuff(TintbayPars* pars, const void* hostInput);
