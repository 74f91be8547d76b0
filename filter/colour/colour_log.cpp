// The engine's diagnostics hook: log lines are formatted here and handed to
// whatever the entry point installed.
#include <cstdarg>
#include <cstdio>

#include "filter/colour/colour_internal.h"

namespace {
ColourLogFn gLogger = nullptr;
}

void ColourSetLogger(ColourLogFn fn) { gLogger = fn; }

void ColourLogf(const char* format, ...) {
  if (!gLogger) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  gLogger(line);
}
