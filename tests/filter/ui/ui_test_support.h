// Shared set-up of the toolkit dialog tests: a UiState over the filter's
// resources plus a few test dialogs and strings, automation scripts, and a
// hook that runs test code inside a dialog once it has been painted.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "filter/ui/ui.h"
#include "platform/gui/gui.h"

// The filter's resources with test dialogs 7000 (items: 1 OK, 2 Cancel,
// 3 user item, 4 popup, 5 check box, 6 edit, 7 canvas user item, 8 label,
// 9 "nested" button) and 7001 (1 OK, 2 Cancel), strings 7100..7102.
const ValloResourceTable* TestResources();

// Runs `body` with the dialog when its script starts.
void OnDialogShown(std::function<void(UiWindow)> body);
void ClearDialogHook();

std::string ScreenshotPath(const char* name);

class UiDialogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void Script(const std::string& json);
  UiState* state = nullptr;
};
