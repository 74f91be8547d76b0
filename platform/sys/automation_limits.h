// Limits of an automation script's dialog steps, shared by the host that
// checks a script and the windowing layer that runs it: beyond them a
// script is no script but a way to keep a run busy for minutes, and it is
// refused as a whole.
#pragma once

#include <cstddef>

constexpr size_t kSysAutomationMaxSteps = 10000;      // steps of all dialogs together
constexpr size_t kSysAutomationMaxDragPoints = 1000;  // points of one drag path
