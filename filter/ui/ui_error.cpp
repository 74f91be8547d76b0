// Error alerts: a code becomes its message text, optionally with the
// subject it happened to and a hint for the user.
#include <cstdio>
#include <string>

#include "filter/resources/string_ids.h"
#include "filter/ui/ui.h"

namespace {
// Where the module keeps its current UiState: set once by the module's entry,
// it outlives every run (each run opens and closes the state it points to),
// and reports from code that holds no state go through it. One module per
// process, so one slot.
UiState** gStateRef = nullptr;


int HintStringId(int code) {
  switch (code) {
    case kErrOpen: return kStrHintOpen;
    case kErrRead:
    case kErrNotFound: return kStrHintRead;
    case kErrWrite: return kStrHintWrite;
    case kErrFormat: return kStrHintFormat;
    default: return 0;
  }
}
}  // namespace

int Ui_Alert_DoLumeroError(UiState* state, int code, const char* subject, const char* detail) {
  const int diag = state ? state->diagnostics : 0;
  Ui_Debug_Logf(diag, "Ui_Alert_DoLumeroError %d", code);
  if (code == kErrCancel) return code;
  char text[kUiPathSize];
  std::string message = Ui_ResToCString(state, StatusMessageId(code), text, sizeof text);
  if (subject) {
    message += Ui_ResToCString(state, kStrWhile, text, sizeof text);
    message += subject;
    message += ".";
  }
  Ui_Debug_Log(diag, message.c_str());
  // The stop alert shows the detail under the message; a message box is
  // the fallback when there is no state or the alert cannot run.
  if (state && Ui_Alert_StopWithDetail(state, message.c_str(), detail) == kOk) return code;
  std::string shown = detail && *detail ? message + "\n\n" + detail : message;
  SysMessageBox(state ? state->parent : nullptr, shown.c_str(), state ? state->appName : "",
                SysMbOk | SysMbIconStop);
  return code;
}

int Ui_Report_Error(int code, const char* subject, const char* detail) {
  if (!gStateRef || !*gStateRef) return code;
  UiState* state = *gStateRef;
  char hint[kUiPathSize];
  if (!detail && HintStringId(code)) detail = Ui_ResToCString(state, HintStringId(code), hint, sizeof hint);
  return Ui_Alert_DoLumeroError(state, code, subject, detail);
}

void Ui_Report_SetStateRef(UiState** ref) { gStateRef = ref; }

UiState* Ui_Report_State() { return gStateRef ? *gStateRef : nullptr; }
