// Private to the dialog files of the toolkit: from a UiWindow to the
// windowing layer's dialog and back, and the shared close path.
#pragma once

#include "filter/ui/ui.h"
#include "platform/gui/gui.h"

inline GuiDialog* UiGui(UiWindow w) { return static_cast<GuiDialog*>(w); }

// The record of a live toolkit dialog, or null.
inline UiDlgInfo* UiInfoOf(UiWindow w) {
  if (!w || !GuiDialogIsLive(UiGui(w))) return nullptr;
  auto* info = static_cast<UiDlgInfo*>(GuiDialogUserData(UiGui(w)));
  return info && info->signature == kUiDlgSignature ? info : nullptr;
}

// Log line with the dialog's diagnostics flag.
#define UI_DLG_LOG(info, ...) Ui_Debug_Logf((info) && (info)->state ? (info)->state->diagnostics : 0, __VA_ARGS__)

inline UiRect UiRectOf(int left, int top, int right, int bottom) {
  UiRect r;
  Ui_Rect_Set(&r, top, left, bottom, right);
  return r;
}
