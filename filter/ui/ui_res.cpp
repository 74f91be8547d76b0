// Resource strings and help-text files from the module's compiled resources.
#include <cstdio>
#include <cstring>

#include "filter/ui/ui.h"

const char* Ui_ResToCString(UiState* state, int id, char* buf, size_t size) {
  if (!buf || size == 0) {
    if (!state) return "?";
    buf = state->sharedText;
    size = sizeof state->sharedText;
  }
  if (!state || !state->module) {
    // Without the module nothing can be loaded; "?" shows where a text was meant.
    std::snprintf(buf, size, "?");
    return buf;
  }
  if (SysResLoadString(state->module, id, buf, size) < 0)
    Ui_Debug_Logf(state->diagnostics, "Ui_ResToCString, LoadString error = %ld", long(id));
  return buf;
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
