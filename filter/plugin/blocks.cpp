// Validity of the host-kept blocks, and locking them for one call. A block
// that fails the rules came from another module version or was damaged; it
// is thrown away and created afresh.
#include "filter/plugin/module_state.h"

namespace {

bool Flag(uint8_t v) { return v == 0 || v == 1; }

template <typename Settings>
bool SettingsValid(const Settings& s, const uint8_t (&memoryEnabled)[6]) {
  if (!Flag(s.liveSliders) || !Flag(s.keenColorMode) || !Flag(s.largeWindow) || !Flag(s.showSampleArea))
    return false;
  for (uint8_t e : memoryEnabled)
    if (!Flag(e)) return false;
  return s.readoutMode >= 0 && s.readoutMode <= 2 && s.gridLevel >= 0 && s.gridLevel <= 7;
}

}  // namespace

bool ParametersBlockValid(const ParametersBlock& block) {
  if (block.magic != kParamsMagic) return false;
  uint8_t enabled[6];
  for (int i = 0; i < 6; ++i) enabled[i] = block.prefs.memoryColours[i].enabled;
  return SettingsValid(block.prefs, enabled);
}

bool DataBlockValid(const DataBlock& block) {
  return block.magic == kParamsMagic && SettingsValid(block.pars, block.pars.memoryColourEnabled);
}

int16_t LockHandles() {
  FilterRecord* fr = gModule.filterRecord;
  if (!fr->handleProcs) {
    Ui_Debug_Log(Diag(), "LockHandles: handleProcs NULL");
    return errPlugInHostInsufficient;
  }
  if (!fr->parameters || *gModule.dataHandle == 0) {
    if (!fr->parameters) Ui_Debug_Log(Diag(), "LockHandles: parameters NULL");
    if (*gModule.dataHandle == 0) Ui_Debug_Log(Diag(), "LockHandles: gDataHandle NULL");
    return filterBadParameters;
  }
  auto* params = reinterpret_cast<ParametersBlock*>(fr->handleProcs->lockProc(fr->parameters, 1));
  if (!params) {
    Ui_Debug_Log(Diag(), "LockHandles: lockProc failure");
    return memFullErr;
  }
  // Known from here on, so the end of the call unlocks it whatever happens next.
  gModule.params = params;
  auto* data = reinterpret_cast<DataBlock*>(fr->handleProcs->lockProc(reinterpret_cast<Handle>(*gModule.dataHandle), 1));
  if (!data) {
    Ui_Debug_Log(Diag(), "LockHandles: lockProc failure");
    UnlockHandles();
    return memFullErr;
  }
  gModule.data = data;
  gModule.prefs = &params->prefs;
  gModule.prefsPath = params->prefsPath;
  gModule.tempFolder = params->tempFolder;
  gModule.message = data->message;
  gModule.uiRef = &gModule.ui;
  Ui_Report_SetStateRef(gModule.uiRef);
  return noErr;
}

void UnlockHandles() {
  FilterRecord* fr = gModule.filterRecord;
  // Only what LockHandles locked is unlocked again.
  if (fr && fr->handleProcs && gModule.params) {
    if (gModule.data) fr->handleProcs->unlockProc(reinterpret_cast<Handle>(*gModule.dataHandle));
    fr->handleProcs->unlockProc(fr->parameters);
  }
  gModule.params = nullptr;
  gModule.data = nullptr;
  gModule.prefs = nullptr;
  gModule.prefsPath = gModule.tempFolder = gModule.message = nullptr;
  gModule.uiRef = nullptr;
  Ui_Report_SetStateRef(nullptr);
}

int16_t CheckHandles() {
  FilterRecord* fr = gModule.filterRecord;
  if (fr->handleProcs && fr->parameters && *gModule.dataHandle != 0) {
    const int16_t err = LockHandles();
    if (err) return err;
    if (ParametersBlockValid(*gModule.params) && DataBlockValid(*gModule.data)) return noErr;
    UnlockHandles();
    // Foreign or damaged blocks are dropped, not disposed: they are the host's.
    fr->parameters = nullptr;
    *gModule.dataHandle = 0;
  }
  DoParameters();
  return *gModule.result;
}
