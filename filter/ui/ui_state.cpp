// The per-call UI state: opened when the host calls in, closed before the
// call returns.
#include <cstring>
#include <new>

#include "filter/base/guarded_alloc.h"
#include "filter/resources/string_ids.h"
#include "filter/ui/ui.h"

namespace {

// At most kUiNameSize - 1 characters are copied, and the result is always terminated. A null
// source gives an empty name.
void CopyName(char (&dst)[kUiNameSize], const char* src) {
  std::strncpy(dst, src ? src : "", kUiNameSize - 1);
  dst[kUiNameSize - 1] = 0;
}
}  // namespace

int Ui_State_Open(UiState** out, const ValloResourceTable* module, UiWindow parent, int appNameId,
                  int diagnostics) {
  // Diagnostics must be exactly 0 or 1. Once past this check, a failure leaves *out null.
  if (!out || (diagnostics != 0 && diagnostics != 1)) return kErrParam;
  *out = nullptr;
  Ui_Debug_Logf(diagnostics, "Ui_State_Open, resSrc = %ld", long(reinterpret_cast<intptr_t>(module)));
  Ui_Debug_Log(diagnostics, "Ui_State_Open : Diagnostics enabled");
  void* mem = GuardedAlloc(sizeof(UiState));
  if (!mem) return kErrMemory;
  // Placement new value-initialises the guarded block, so fields not set below start at zero.
  // Ui_State_Close runs the destructor before GuardedFree to match.
  auto* state = new (mem) UiState{};
  state->module = module;
  state->diagnostics = diagnostics == 1;
  state->parent = parent;
  state->cursorId = 0;
  char text[kUiPathSize];
  // The string lookup reads state->module, so the module must be stored first. A negative
  // appNameId leaves appName empty.
  if (appNameId >= 0) CopyName(state->appName, Ui_ResToCString(state, appNameId, text, sizeof text));
  CopyName(state->prefFolderName, Ui_ResToCString(state, kStrToolkitPrefFolderName, text, sizeof text));
  *out = state;
  return kOk;
}

int Ui_State_Close(UiState** state) {
  if (!state || !*state) return kErrParam;
  Ui_Debug_Log((*state)->diagnostics, "Ui_State_Close");
  (*state)->~UiState();
  GuardedFree(*state);
  *state = nullptr;
  return kOk;
}

int Ui_State_SetPrefFolderName(UiState* state, const char* name) {
  if (!state || !name) return kErrParam;
  CopyName(state->prefFolderName, name);
  return kOk;
}
