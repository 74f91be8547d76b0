// The SXF format module's entry point: keeps the state block in the host's
// data word, dispatches the selectors, checks the host's facilities and turns
// a positive result (a failure the module reports itself) into a message box.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "format/plugin/format_state.h"
#include "platform/sys/fill_text.h"
#include "platform/sys/sys.h"

extern "C" const ValloResourceTable* ValloModuleResources(void);

namespace sorrpsf {
namespace {

void FillDefaults(FormatState& s) {
  std::memset(&s, 0, sizeof s);
  s.workspace.interfaceNumber = kSxfInterfaceNumber;
  s.embedded = 1;
  s.rateMode = kRateQuality;
  s.rateValue = 768;
  s.qualityPercent = 75.0;
  s.freeQuality = 512;
  s.regionChannel = -1;
}

// Replaces "^1" in a string with `value`.
void ShowMessage(FormatState& s, const char* text) {
  char caption[64];
  ModuleString(2, "错误. ", caption, sizeof caption);
  SysMessageBox(HostWindow(s.record), text, caption, SysMbOk | SysMbIconWarning);
}

void ShowVersionMessage(FormatState& s, int id, const char* fallback, const char* version) {
  char text[256];
  ModuleString(id, fallback, text, sizeof text);
  std::string t = text;
  size_t at = t.find("^1");
  if (at != std::string::npos) t.replace(at, 2, version);
  ShowMessage(s, t.c_str());
}

// The blocks handed out, freed when the module is unloaded: a host keeps
// the data word only while the module is loaded, and nothing else frees it.
FormatState* gBlocks = nullptr;

__attribute__((destructor)) void FreeBlocks() {
  while (gBlocks) {
    FormatState* next = gBlocks->nextBlock;
    std::free(gBlocks);
    gBlocks = next;
  }
}

}  // namespace

const char* ModuleString(int id, const char* fallback, char* buf, size_t size) {
  if (SysResLoadString(ValloModuleResources(), id, buf, size) < 0) std::snprintf(buf, size, "%s", fallback);
  return buf;
}

void* HostWindow(const FormatRecord* record) {
  if (!record || !record->platformData) return nullptr;
  return reinterpret_cast<void*>(static_cast<PlatformData*>(record->platformData)->hwnd);
}

int16_t CheckHostFacilities(FormatState& s) {
  const FormatRecord* r = s.record;
  const BufferProcs* b = r->bufferProcs;
  const HandleProcs* h = r->handleProcs;
  const char* needs = nullptr;
  bool tooNew = false;
  if (!r->advanceState) needs = "3.0";
  if (!b || b->bufferProcsVersion < 2 || b->numBufferProcs < 5) needs = "2.5";
  else if (b->bufferProcsVersion > kCurrentBufferProcsVersion) tooNew = true;
  if (!h || h->handleProcsVersion < 1 || h->numHandleProcs < 7) needs = "3.0";
  else if (h->handleProcsVersion > kCurrentHandleProcsVersion) tooNew = true;
  if (needs) {
    ShowVersionMessage(s, 4, "本插件需要 Adobe Photoshop ^1 或更新版本.", needs);
    return userCanceledErr;
  }
  if (tooNew) {
    ShowVersionMessage(s, 5, "本插件与当前版本的主程序不兼容.", "");
    return userCanceledErr;
  }
  return noErr;
}

void ReportResult(FormatState& s) {
  char text[512];
  const int16_t result = s.result;
  if (result >= 1 && result <= 99) {
    // The codec's own texts are of one language; the module's strings 200 + n
    // say the same in the interface language.
    ShowMessage(s, ModuleString(200 + result, SxfErrorText(-result), text, sizeof text));
  } else if (result == kReportScriptParams) {
    ShowMessage(s, ModuleString(1, "找到的脚本参数不正确.", text, sizeof text));
  } else if (result == kReportColourSpace) {
    ShowMessage(s, ModuleString(6, "程序不支持图像文件的颜色间隔.", text, sizeof text));
    s.result = errPlugInHostInsufficient;
  } else if (result == kReportCancelled) {
    // The user cancelled: nothing to say.
  } else {
    char format[128];
    ModuleString(3, "内部错误 (%d)", format, sizeof format);
    FillText(text, sizeof text, format, {int(result)});
    ShowMessage(s, text);
  }
}

void NoticeToHost(FormatState& s, int32_t code, const char* detail) {
  ValloNoticeToHost(s.record ? s.record->sSPBasic : nullptr, code, detail);
}

int16_t Dispatch(FormatState& s, int16_t selector) {
  switch (selector) {
    case formatSelectorReadPrepare: return ReadPrepare(s);
    case formatSelectorReadStart: return ReadStart(s);
    case formatSelectorReadContinue: return ReadContinue(s);
    case formatSelectorReadFinish: return ReadFinish(s);
    case formatSelectorOptionsPrepare: return OptionsPrepare(s);
    case formatSelectorOptionsStart: return OptionsStart(s);
    case formatSelectorOptionsContinue:
    case formatSelectorOptionsFinish: return noErr;
    case formatSelectorEstimatePrepare: return EstimatePrepare(s);
    case formatSelectorEstimateStart: return EstimateStart(s);
    case formatSelectorEstimateContinue:
    case formatSelectorEstimateFinish: return noErr;
    case formatSelectorWritePrepare: return WritePrepare(s);
    case formatSelectorWriteStart: return WriteStart(s);
    case formatSelectorWriteContinue: return noErr;
    case formatSelectorWriteFinish: return WriteFinish(s);
    case formatSelectorFilterFile: return noErr;
    default: return formatBadParameters;
  }
}

}  // namespace sorrpsf

namespace {

void RunSelector(int16_t selector, void* record, intptr_t* data, int16_t* result) {
  using namespace sorrpsf;
  if (selector == formatSelectorAbout) {
    const AboutRecord* about = static_cast<const AboutRecord*>(record);
    RunAboutBox(about ? about->platformData : nullptr);
    *result = noErr;
    return;
  }
  if (!record || !data) {
    *result = formatBadParameters;
    return;
  }
  if (selector < 0 || selector > formatSelectorFilterFile) {
    *result = formatBadParameters;
    return;
  }
  auto* state = reinterpret_cast<FormatState*>(*data);
  if (!state) {
    state = static_cast<FormatState*>(std::malloc(sizeof(FormatState)));
    if (!state) {
      *result = memFullErr;
      return;
    }
    FillDefaults(*state);
    state->nextBlock = gBlocks;
    gBlocks = state;
    *data = reinterpret_cast<intptr_t>(state);
  }
  // The steps work on the block itself: the codec keeps pointers into it
  // (stream, header, key) from one selector to the next.
  FormatState& s = *state;
  s.record = static_cast<FormatRecord*>(record);
  s.result = noErr;
  s.fileError = 0;
  s.result = Dispatch(s, selector);
  if (s.result > 0) ReportResult(s);
  *result = s.result;
}

}  // namespace

// Nothing may leave the module as an exception: the host is C and would be
// torn down with it.
extern "C" __attribute__((visibility("default"))) void ENTRYPOINT(int16_t selector, void* record, intptr_t* data,
                                                                   int16_t* result) {
  if (!result) return;
  try {
    RunSelector(selector, record, data, result);
  } catch (const std::bad_alloc&) {
    *result = memFullErr;
  } catch (...) {
    *result = formatBadParameters;
  }
}
