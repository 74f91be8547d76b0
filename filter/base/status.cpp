// Lookups generated from the status list, so a code, its message and its
// host result can never disagree.
#include "filter/base/status.h"

int StatusMessageId(int status) {
  switch (status) {
#define VALLO_STATUS_MESSAGE(code, name, message, result) \
  case code: return message;
    VALLO_STATUS_LIST(VALLO_STATUS_MESSAGE)
#undef VALLO_STATUS_MESSAGE
    default: return kStrUnknownStatus;
  }
}

int16_t StatusHostResult(int status) {
  switch (status) {
#define VALLO_STATUS_RESULT(code, name, message, result) \
  case code: return result;
    VALLO_STATUS_LIST(VALLO_STATUS_RESULT)
#undef VALLO_STATUS_RESULT
    default: return StatusHostResult(kErrParam);
  }
}

const char* StatusName(int status) {
  switch (status) {
#define VALLO_STATUS_NAME(code, name, message, result) \
  case code: return #name;
    VALLO_STATUS_LIST(VALLO_STATUS_NAME)
#undef VALLO_STATUS_NAME
    default: return "unknown";
  }
}
