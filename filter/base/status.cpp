// Lookups generated from the status list, so a code, its message and its
// host result can never disagree.
#include "filter/base/status.h"

namespace {
// A code that the platform or the filter defines but the list above forgot
// would show the unknown-error message; the build refuses it instead.
constexpr bool Listed(int status) {
  switch (status) {
#define VALLO_STATUS_LISTED(name, message, result) \
  case name: return true;
    VALLO_STATUS_LIST(VALLO_STATUS_LISTED)
#undef VALLO_STATUS_LISTED
    default: return false;
  }
}
#define VALLO_STATUS_CHECK(code, name) static_assert(Listed(name), #name " has no message");
VALLO_SYS_STATUS_LIST(VALLO_STATUS_CHECK)
VALLO_FILTER_STATUS_LIST(VALLO_STATUS_CHECK)
#undef VALLO_STATUS_CHECK
static_assert(kErrTimeout == kSysStatusLast - 1, "the filter's codes continue the platform's");
}  // namespace

int StatusMessageId(int status) {
  switch (status) {
#define VALLO_STATUS_MESSAGE(name, message, result) \
  case name: return message;
    VALLO_STATUS_LIST(VALLO_STATUS_MESSAGE)
#undef VALLO_STATUS_MESSAGE
    default: return kStrUnknownStatus;
  }
}

int16_t StatusHostResult(int status) {
  switch (status) {
#define VALLO_STATUS_RESULT(name, message, result) \
  case name: return result;
    VALLO_STATUS_LIST(VALLO_STATUS_RESULT)
#undef VALLO_STATUS_RESULT
    default: return StatusHostResult(kErrParam);
  }
}

const char* StatusName(int status) {
  switch (status) {
#define VALLO_STATUS_NAME(name, message, result) \
  case name: return #name;
    VALLO_STATUS_LIST(VALLO_STATUS_NAME)
#undef VALLO_STATUS_NAME
    default: return "unknown";
  }
}
