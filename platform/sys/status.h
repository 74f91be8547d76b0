// Status codes of the platform layer, and the start of every module's own
// list: 0 is success and each failure a negative number that callers, tests
// and stored files rely on, so a code is never renumbered. A module's list
// extends this one with codes of its own (further negative numbers) and
// gives each code its message and host result.
#pragma once

// X(code, name)
#define VALLO_SYS_STATUS_LIST(X) \
  X(0, kOk)                      \
  X(-1, kErrParam)               \
  X(-2, kErrSystem)              \
  X(-3, kErrMemory)              \
  X(-4, kErrOpen)                \
  X(-5, kErrRead)                \
  X(-6, kErrWrite)               \
  X(-7, kErrNotFound)            \
  X(-8, kErrFormat)              \
  X(-9, kErrUnsupported)         \
  X(-10, kErrCancel)

enum : int {
#define VALLO_SYS_STATUS_ENUM(code, name) name = code,
  VALLO_SYS_STATUS_LIST(VALLO_SYS_STATUS_ENUM)
#undef VALLO_SYS_STATUS_ENUM
};

// The lowest code of this list; a module's own codes start below it.
constexpr int kSysStatusLast = kErrCancel;
