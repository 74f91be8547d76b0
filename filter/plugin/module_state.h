// What the filter module keeps between and during host calls. Nothing else
// survives a call: the blocks live in host handles, settings in the
// preferences file.
#pragma once

#include <cstdint>

#include "filter/plugin/blocks.h"
#include "platform/pluginapi/pluginapi.h"

struct ModuleState {
  // Lifetime of the loaded module.
  const ValloResourceTable* module;  // resource source, set when the library is attached
  bool firstCallDone;
  bool diagnostics;

  // The current call.
  SPBasicSuite* basic;
  FilterRecord* filterRecord;  // null for selector 0
  intptr_t* dataHandle;        // the host's data word
  int16_t* result;
  ParametersBlock* params;  // locked between LockHandles and UnlockHandles
  DataBlock* data;
  PrefsRecord* prefs;
  char* prefsPath;
  char* tempFolder;
  char* message;
  UiState* ui;
  UiState** uiRef;  // set while errors may be shown
};

extern ModuleState gModule;

inline int Diag() { return gModule.diagnostics ? 1 : 0; }
inline void SetResult(int16_t code) {
  if (gModule.result) *gModule.result = code;
}

// Handles and selectors.
int16_t LockHandles();
void UnlockHandles();
int16_t CheckHandles();  // before prepare and start: re-create what is missing or invalid
void DoAbout();
void DoParameters();
void DoPrepare();
void DoStart();
void DoContinue();
void DoFinish();
void FreeTintbayParsStuff(TintbayPars* pars);
