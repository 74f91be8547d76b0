// The diagnostics log. Each line opens and closes the file so the log is
// complete even when the host dies right after.
#include <cstdarg>
#include <cstdio>

#include "filter/ui/ui.h"

int Ui_Debug_Log(int flag, const char* text) {
  if (flag != 1) return kOk;
  if (!text) {
    SysMessageBox(nullptr, "Ui_Debug_Log: null msg", " ", SysMbOk);
    return kErrParam;
  }
  char path[kUiPathSize];
  const int err = Ui__Path_SetToDebugLog(path, sizeof path);
  if (err) {
    SysMessageBox(nullptr, "Ui_Debug_Log: Ui__Path_SetToDebugLog error", " ", SysMbOk);
    return err;
  }
  FILE* f = std::fopen(path, "a");
  if (!f) {
    SysMessageBox(nullptr, "Ui_Debug_Log: fopen error", " ", SysMbOk);
    SysMessageBox(nullptr, path, " ", SysMbOk);
    return kErrOpen;
  }
  std::fputs(text, f);
  std::fputc('\n', f);
  std::fflush(f);
  std::fclose(f);
  return kOk;
}

int Ui_Debug_Logf(int flag, const char* format, ...) {
  if (flag != 1) return kOk;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return Ui_Debug_Log(flag, text);
}

int Ui_Debug_Separator(int flag) { return Ui_Debug_Log(flag, "-------------------------------"); }
