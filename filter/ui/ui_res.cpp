// Resource strings and help-text files from the module's compiled resources.
#include <cstdio>
#include <cstring>

#include "filter/ui/ui.h"

namespace {
constexpr size_t kStringSize = 256;
char gSharedString[kStringSize];
}  // namespace

char* Ui_ResToCString(UiState* state, int id, char* buf) {
  char* out = buf ? buf : gSharedString;
  if (!state || !state->module) {
    // Without the module nothing can be loaded; "?" shows where a text was meant.
    std::strcpy(out, "?");
    return out;
  }
  if (SysResLoadString(state->module, id, out, kStringSize) < 0)
    Ui_Debug_Logf(state->diagnostics, "Ui_ResToCString, LoadString error = %ld", long(id));
  return out;
}

int Ui_ResToFile(UiState* state, uint32_t type, int id, const char* path) {
  if (!state || !path || type != SysFourCC("LUsf") || id < 128 || id > 32767) return kErrParam;
  const ValloResource* res = SysResFind(state->module, type, id);
  if (!res) return kErrNotFound;
  if (!res->data) return kErrRead;
  if (res->size == 0) return kErrFormat;
  FILE* f = std::fopen(path, "wb");
  if (!f) return kErrOpen;
  const bool written = std::fwrite(res->data, 1, res->size, f) == res->size;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::remove(path);
    return kErrWrite;
  }
  return kOk;
}
