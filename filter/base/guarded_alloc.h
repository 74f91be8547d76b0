// Guarded heap blocks for the whole filter module: every block carries guard
// words around the caller's bytes and the counters show what is still held
// when a host call returns.
#pragma once

#include <cstddef>
#include <cstdint>

struct GuardedCounters {
  long total;     // bytes of all live blocks, guards included
  long maxTotal;  // highest total seen (ul_maxTotal)
  long nMallocs;  // live blocks (ul_nMallocs)
  long serial;    // number the next block gets
};

void* GuardedAlloc(size_t n);
// Frees a block from GuardedAlloc (null is ignored) and returns null, to be
// stored back into the variable that held it.
void* GuardedFree(void* p);
// 0, or kErrSystem after reporting a damaged block.
int GuardedCheck(void* p);

GuardedCounters GuardedGetCounters();
void GuardedResetCounters();  // for tests

// Where guard faults are reported: one call per log entry, then one alert.
// The entry point installs its diagnostics log and message box here.
struct GuardedReporter {
  void (*log)(const char* line);
  void (*alert)(const char* text);
};
void GuardedSetReporter(GuardedReporter reporter);

// RAII owner for code inside the module.
struct GuardedDeleter {
  void operator()(void* p) const { GuardedFree(p); }
};
