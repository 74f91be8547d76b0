// Status codes of the filter module: one list, from which the names, the
// message each code shows and the host result it becomes are all generated.
// Every operation of the module returns one of these (0 success, negative
// failure); nothing is thrown across a subsystem boundary.
#pragma once

#include <cstdint>

// X(code, name, message string id, host result)
// The message ids are the module's string resources; 0 means no message.
// Host results: 0 noErr, -128 userCanceledErr, -108 memFullErr,
// -30900 errPlugInHostInsufficient, -30100 filterBadParameters.
#define VALLO_STATUS_LIST(X)                 \
  X(0, kOk, 0, 0)                            \
  X(-1, kErrParam, 6000, -30100)             \
  X(-2, kErrSystem, 6001, -30100)            \
  X(-3, kErrMemory, 6002, -108)              \
  X(-4, kErrOpen, 6003, -30100)              \
  X(-5, kErrRead, 6004, -30100)              \
  X(-6, kErrWrite, 6005, -30100)             \
  X(-7, kErrNotFound, 6006, -30100)          \
  X(-8, kErrFormat, 6007, -30100)            \
  X(-9, kErrUnsupported, 6008, -30900)       \
  X(-10, kErrCancel, 0, -128)                \
  X(-11, kErrTimeout, 6009, -30100)

enum : int {
#define VALLO_STATUS_ENUM(code, name, message, result) name = code,
  VALLO_STATUS_LIST(VALLO_STATUS_ENUM)
#undef VALLO_STATUS_ENUM
};

// Message for a code not in the list ("an unknown error occurred").
constexpr int kStrUnknownStatus = 6010;

// The string id of the message a status shows: 0 for success and for a
// cancel (never reported), kStrUnknownStatus for a code not in the list.
int StatusMessageId(int status);
// The host result a status ends a host call with; a code not in the list is
// treated as a bad parameter.
int16_t StatusHostResult(int status);
// "kErrFormat" and so on, for logs; "unknown" for a code not in the list.
const char* StatusName(int status);
