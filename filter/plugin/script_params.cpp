// Scripting parameters: the scripting record written into the host's
// descriptor at finish and read back at start.
#include "filter/plugin/script_params.h"

#include <cstring>
#include <vector>

#include "filter/base/guarded_alloc.h"
#include "filter/plugin/host_access.h"
#include "filter/plugin/module_state.h"

namespace {

// The key under which the encoded record is stored as text.
constexpr DescriptorKeyID kKeyData = PI_FOURCC('D', 't', ' ', ' ');

}  // namespace

int WriteScriptParameters() {
  Ui_Debug_Log(Diag(), "WriteScriptParameters...");
  FilterRecord* fr = gModule.filterRecord;
  PIDescriptorParameters* dp = fr->descriptorParameters;
  // A host without descriptor support is no error: nothing is recorded and the step still
  // succeeds.
  if (!dp || !dp->writeDescriptorProcs) return kOk;
  WriteDescriptorProcs* wp = dp->writeDescriptorProcs;
  if (!wp->openWriteDescriptorProc || !wp->closeWriteDescriptorProc) return kOk;
  PIWriteDescriptor writer = wp->openWriteDescriptorProc();
  if (!writer) {
    Ui_Debug_Log(Diag(), "WriteScriptParameters: openWriteDescriptorProc failed");
    return kOk;
  }
  int status = kOk;
  HandleProcs* hp = fr->handleProcs;
  // Every handle proc and putTextProc are needed; without them the descriptor is still closed
  // below, with no data in it.
  if (hp && hp->newProc && hp->lockProc && hp->unlockProc && hp->disposeProc && wp->putTextProc) {
    std::vector<uint32_t> words;
    status = ScriptRecordFromPrefs(*gModule.prefs, words);
    if (!status) {
      const std::vector<uint8_t> text = ScriptEncodeText(words);
      // putTextProc takes a host handle, so the text is copied into one, and that handle is
      // disposed after the put whether the put succeeded or not.
      Handle h = hp->newProc(int32_t(text.size()));
      Ptr p = h ? hp->lockProc(h, 0) : nullptr;
      if (!p) {
        status = kErrMemory;
      } else {
        std::memcpy(p, text.data(), text.size());
        if (wp->putTextProc(writer, kKeyData, h) != noErr) status = kErrSystem;
        hp->unlockProc(h);
      }
      if (h) hp->disposeProc(h);
    }
  }
  // Any descriptor left from before is disposed and replaced by the one just closed.
  if (dp->descriptor && hp && hp->disposeProc) hp->disposeProc(dp->descriptor);
  dp->descriptor = nullptr;
  PIDescriptorHandle result = nullptr;
  wp->closeWriteDescriptorProc(writer, &result);
  dp->descriptor = result;
  // A missing result descriptor is reported as out of memory, unless an earlier error is already
  // the status.
  if (!result && !status) status = kErrMemory;
  // The recorded step may be played back with or without the dialog.
  dp->recordInfo = plugInDialogOptional;
  Ui_Debug_Log(Diag(), "...WriteScriptParameters");
  return status;
}

int ReadScriptParameters() {
  Ui_Debug_Log(Diag(), "ReadScriptParameters...");
  FilterRecord* fr = gModule.filterRecord;
  PIDescriptorParameters* dp = fr->descriptorParameters;
  // With no descriptor or no read procs the prefs keep their values.
  if (!dp || !dp->readDescriptorProcs || !dp->descriptor) return kOk;
  ReadDescriptorProcs* rp = dp->readDescriptorProcs;
  if (!rp->openReadDescriptorProc || !rp->closeReadDescriptorProc || !rp->getKeyProc) return kOk;
  // A zero ends the key list.
  DescriptorKeyID keys[] = {kKeyData, 0};
  PIReadDescriptor reader = rp->openReadDescriptorProc(dp->descriptor, keys);
  int status = kOk;
  HandleProcs* hp = fr->handleProcs;
  if (reader) {
    DescriptorKeyID key = 0;
    DescType type = 0;
    int32_t flags = 0;
    // The loop stops at the first non-zero status; an unreadable text ends it at once with
    // kErrFormat.
    while (!status && rp->getKeyProc(reader, &key, &type, &flags)) {
      // Other keys are skipped, and so is this key when a needed proc is missing.
      if (key != kKeyData || !hp || !hp->getSizeProc || !hp->lockProc || !hp->unlockProc || !hp->disposeProc ||
          !rp->getTextProc)
        continue;
      Handle text = nullptr;
      if (rp->getTextProc(reader, &text) != noErr || !text) {
        status = kErrFormat;
        break;
      }
      const int32_t size = hp->getSizeProc(text);
      const auto* bytes = reinterpret_cast<const uint8_t*>(hp->lockProc(text, 0));
      std::vector<uint32_t> words;
      int32_t length = 0;
      ScriptDamage damage{};
      const bool decoded =
          bytes && size > 0 && ScriptDecodeText(bytes, size_t(size), words, &length, &damage) == kOk;
      // The handle is unlocked before the record is applied and disposed after.
      hp->unlockProc(text);
      if (decoded) status = ScriptRecordToPrefs(words, length, gModule.prefs, &damage);
      hp->disposeProc(text);
      // The run goes on with what could be read; a host that listens hears why
      // the result may not be what was recorded.
      if (!decoded)
        HostNotice(kValloNoticeDamagedScript, "the settings text is not a whole record; none of it was used");
      else if (!status && ScriptDamaged(damage))
        HostNotice(kValloNoticeDamagedScript, "damaged values in the settings text were passed over");
    }
    // A listed key that was absent is no error.
    rp->closeReadDescriptorProc(reader);
  }
  // The descriptor is disposed and cleared whether or not anything was read from it.
  if (hp && hp->disposeProc) hp->disposeProc(dp->descriptor);
  dp->descriptor = nullptr;
  // The dialog is shown only when the host asks for it on playback.
  gModule.data->showDialog = dp->playInfo == plugInDialogDisplay ? 1 : 0;
  Ui_Debug_Log(Diag(), "...ReadScriptParameters");
  return status;
}
