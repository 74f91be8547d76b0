// Pieces the settings dialogs share: the "?" help item, check boxes bound
// to bits of a mask, and the client record behind a dialog window.
#pragma once

#include <cstdint>

#include "filter/ui/ui.h"

// Paints the round "?" of a help item (user item, any id).
void SettingsHelpIconDraw(UiWindow dialog, int item);

// The client data of a running dialog, or null.
template <typename T>
T* SettingsRunOf(UiWindow dialog) {
  UiDlgInfo* info = nullptr;
  return Ui_Dlg_Info_Get(dialog, &info) == kOk ? static_cast<T*>(info->clientData) : nullptr;
}

// Sets done so the toolkit closes the dialog with `item`.
void SettingsCloseWith(UiWindow dialog, int item);

bool SettingsChecked(UiWindow dialog, int item);
