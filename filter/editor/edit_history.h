// The editing dialog's undo history: one snapshot of the edit record per
// user action (a click, a finished drag, a button, a key), with redo. A
// snapshot holds the record's stored members and the undo extras, not its
// derived tables (they are rebuilt from those) and never an image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/colour/colour.h"

struct TintbayPars;
struct UndoExtras;

// How many actions can be taken back; the oldest goes when one more comes.
constexpr int kEditHistorySteps = 64;

// The members of EditPars that are stored (the text form carries them) and
// the sharpen/noise block: everything but the derived tables.
constexpr size_t kEditStoredBytes = offsetof(EditPars, balanceTablesValid);

struct EditSnapshot {
  unsigned char stored[kEditStoredBytes];
  SharpenNoise sharpenNoise;
  int32_t currentTool;  // where the action was taken
  int32_t balanceMode;
  float sliders[3];
};

// A ring of states: the oldest at `first`, `count` of them, the current
// one `at` places after the oldest. Plain data inside the edit state.
struct EditHistory {
  EditSnapshot states[kEditHistorySteps + 1];
  int32_t first;
  int32_t count;  // 0: not started
  int32_t at;
};

// Forgets everything and makes the current state the start of the history.
void EditHistoryStart(TintbayPars* pars);
// Ends a user action: when it changed the edit record, balance mode or
// sliders, the new state becomes the next step and whatever could be redone
// is dropped. True when a step was added.
bool EditHistoryCommit(TintbayPars* pars);
bool EditHistoryCanUndo(const TintbayPars* pars);
bool EditHistoryCanRedo(const TintbayPars* pars);
// One step back or forward: the record, mode and sliders of that state, and
// the tool on which the step was taken (so the change is seen where it was
// made). Derived tables follow. False when there is no such step.
bool EditHistoryUndo(TintbayPars* pars);
bool EditHistoryRedo(TintbayPars* pars);
