// Status codes of the filter module: the platform's list (platform/sys/
// status.h) extended by the filter's own codes, with the message each code
// shows and the host result it becomes, all generated from the lists below.
// Every operation of the module returns one of these (0 success, negative
// failure); nothing is thrown across a subsystem boundary.
#pragma once

#include <cstdint>

#include "filter/resources/string_ids.h"
#include "platform/pluginapi/pluginapi.h"
#include "platform/sys/status.h"

// The filter's own codes, numbered on below the platform's. X(code, name)
#define VALLO_FILTER_STATUS_LIST(X) X(-11, kErrTimeout)

enum : int {
#define VALLO_FILTER_STATUS_ENUM(code, name) name = code,
  VALLO_FILTER_STATUS_LIST(VALLO_FILTER_STATUS_ENUM)
#undef VALLO_FILTER_STATUS_ENUM
};

// Every code of both lists: X(name, message string id, host result).
// A message id of 0 means the code shows no message.
#define VALLO_STATUS_LIST(X)                                        \
  X(kOk, 0, noErr)                                                  \
  X(kErrParam, kStrErrParam, filterBadParameters)                   \
  X(kErrSystem, kStrErrSystem, filterBadParameters)                 \
  X(kErrMemory, kStrErrMemory, memFullErr)                          \
  X(kErrOpen, kStrErrOpen, filterBadParameters)                     \
  X(kErrRead, kStrErrRead, filterBadParameters)                     \
  X(kErrWrite, kStrErrWrite, filterBadParameters)                   \
  X(kErrNotFound, kStrErrNotFound, filterBadParameters)             \
  X(kErrFormat, kStrErrFormat, filterBadParameters)                 \
  X(kErrUnsupported, kStrErrUnsupported, errPlugInHostInsufficient) \
  X(kErrCancel, 0, userCanceledErr)                                 \
  X(kErrTimeout, kStrErrTimeout, filterBadParameters)

// The string id of the message a status shows: 0 for success and for a
// cancel (never reported), kStrUnknownStatus for a code not in the list.
int StatusMessageId(int status);
// The host result a status ends a host call with; a code not in the list is
// treated as a bad parameter.
int16_t StatusHostResult(int status);
// "kErrFormat" and so on, for logs; "unknown" for a code not in the list.
const char* StatusName(int status);
