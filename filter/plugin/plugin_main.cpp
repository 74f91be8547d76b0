// The filter module's exported entry point: one call per host step. Every
// call opens a UI state, does its step, releases what it locked, closes the
// UI state and reports the allocator counters.
#include <cstdio>
#include <new>

#include "filter/base/guarded_alloc.h"
#include "filter/plugin/module_state.h"
#include "filter/resources/string_ids.h"
#include "filter/settings/settings_ui.h"
#include "platform/gui/gui.h"

extern "C" const ValloResourceTable* ValloModuleResources(void);

ModuleState gModule{};

namespace {

__attribute__((constructor)) void Attach() { gModule.module = ValloModuleResources(); }
__attribute__((destructor)) void Detach() { gModule.module = nullptr; }

void GuardLog(const char* line) { Ui_Debug_Log(Diag(), line); }
void GuardAlert(const char* text) { SysMessageBox(nullptr, text, " ", SysMbOk | SysMbIconStop); }

void PollDiagnosticsKeys() {
  if (gModule.firstCallDone) return;
  // Shift is only asked when Control is down, as the keys are meant together.
  gModule.diagnostics = SysKeyDown(SysKeyControl) && SysKeyDown(SysKeyShift);
  if (gModule.diagnostics) {
    Ui_Debug_Separator(1);
    SysMessageBox(nullptr, "Tintbay Diagnostics enabled", " ", SysMbOk | SysMbIconInfo);
  }
  gModule.firstCallDone = true;
}

void MemoryReport() {
  const GuardedCounters c = GuardedGetCounters();
  const FilterRecord* fr = gModule.filterRecord;
  if (fr && fr->bufferSpace > 0 && c.maxTotal > fr->bufferSpace)
    Ui_Debug_Logf(1, "Over max: ul_maxTotal = %ld, bufferSpace = %ld", c.maxTotal, long(fr->bufferSpace));
  Ui_Debug_Logf(Diag(), "ul_maxTotal = %ld", c.maxTotal);
  if (c.nMallocs != 0) Ui_Debug_Logf(1, "ul_nMallocs = %ld", c.nMallocs);
  Ui_Debug_Logf(Diag(), "ul_nMallocs = %ld", c.nMallocs);
}

void* PlatformWindow(void* platformData) {
  return platformData ? reinterpret_cast<void*>(static_cast<PlatformData*>(platformData)->hwnd) : nullptr;
}

void Dispatch(int16_t selector) {
  switch (selector) {
    case filterSelectorAbout: DoAbout(); break;
    case filterSelectorParameters: DoParameters(); break;
    case filterSelectorPrepare: DoPrepare(); break;
    case filterSelectorStart: DoStart(); break;
    case filterSelectorContinue: DoContinue(); break;
    case filterSelectorFinish: DoFinish(); break;
    default: break;  // only the common prologue and epilogue run
  }
}

// The end of every call: what the call locked and opened is released even
// when a step throws on its way out.
struct EndOfCall {
  bool about;
  ~EndOfCall() {
    if (!about) UnlockHandles();
    Ui_Report_SetStateRef(nullptr);
    Ui_State_Close(&gModule.ui);
    MemoryReport();
    gModule.filterRecord = nullptr;
    gModule.result = nullptr;
    gModule.dataHandle = nullptr;
  }
};

void RunSelector(int16_t selector, void* record, intptr_t* data, int16_t* result) {
  *result = noErr;
  if (!record || !data) {
    // No record to work with: nothing can be read or written safely.
    *result = filterBadParameters;
    return;
  }
  GuardedSetReporter({GuardLog, GuardAlert});
  SettingsUseUiToolkit();
  GuiAttach();
  const bool about = selector == filterSelectorAbout;
  gModule.filterRecord = about ? nullptr : static_cast<FilterRecord*>(record);
  gModule.dataHandle = data;
  gModule.result = result;
  gModule.basic = about ? static_cast<AboutRecord*>(record)->sSPBasic : gModule.filterRecord->sSPBasic;

  PollDiagnosticsKeys();
  if (!gModule.module)
    SysMessageBox(nullptr, "Kromiva Tintbay was called without required parameters.", " ", SysMbOk);
  void* parent = PlatformWindow(about ? static_cast<AboutRecord*>(record)->platformData
                                      : gModule.filterRecord->platformData);
  Ui_Debug_Logf(Diag(), "PluginMain: resSource = %ld", long(reinterpret_cast<intptr_t>(gModule.module)));

  if (Ui_State_Open(&gModule.ui, gModule.module, parent, kStrProductName, Diag()) != kOk) {
    *result = userCanceledErr;
    gModule.filterRecord = nullptr;
    gModule.result = nullptr;
    gModule.dataHandle = nullptr;
    return;
  }
  EndOfCall end{about};
  char name[256];
  const int err = Ui_State_SetPrefFolderName(gModule.ui, Ui_ResToCString(gModule.ui, kStrPrefFolderName, name, sizeof name));
  if (err) Ui_Alert_DoLumeroError(gModule.ui, err, nullptr, nullptr);

  Dispatch(selector);
}

}  // namespace

// Nothing may leave the module as an exception: the host is C and would be
// torn down with it. Running out of memory is the host's out-of-memory
// result; anything else is a bad-parameters result.
extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, void* record,
                                                                   intptr_t* data, int16_t* result) {
  if (!result) return;
  try {
    RunSelector(selector, record, data, result);
  } catch (const std::bad_alloc&) {
    *result = StatusHostResult(kErrMemory);
  } catch (...) {
    *result = StatusHostResult(kErrParam);
  }
}
