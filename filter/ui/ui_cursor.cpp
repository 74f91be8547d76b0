// Cursor shapes, the active window, the screen's work area, the beep and
// opening web addresses.
#include <cstdio>

#include "filter/resources/string_ids.h"
#include "filter/ui/ui_dlg_internal.h"
#include "platform/sys/fill_text.h"

int Ui_Cursor_Set(UiState* state, int cursorId) {
  if (!state) return kErrParam;
  // Asking for the current shape again only sets it again.
  int rc = GuiSetCursor(state->module, cursorId);
  if (rc == kErrRead) return kErrRead;
  if (rc != 0) return kErrSystem;
  state->cursorId = cursorId;
  return kOk;
}

bool Ui_Win_IsActive(UiWindow window) { return window && GuiDialogIsActive(UiGui(window)); }

int Ui_Screen_WorkArea(UiRect* rect) {
  if (!rect) return kErrParam;
  int l, t, r, b;
  if (GuiWorkArea(&l, &t, &r, &b) != 0) return kErrSystem;
  *rect = UiRectOf(l, t, r, b);
  return kOk;
}

void Ui_Beep() { GuiBeep(); }

int Ui_Url_Open(UiState* state, const char* address) {
  if (!state || !address) return kErrParam;
  int rc = SysOpenDocument(address);
  if (rc == 0) return kOk;
  char format[kUiPathSize], text[kUiPathSize + 32];
  FillText(text, sizeof text, Ui_ResToCString(state, kStrBrowserFailed, format, sizeof format), {long(rc)});
  Ui_Alert_Stop(state, text);
  return kErrSystem;
}
