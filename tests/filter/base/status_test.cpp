// The status list: every code's message and host result, and what a code
// outside the list becomes.
#include <gtest/gtest.h>

#include "filter/base/status.h"
#include "platform/pluginapi/pluginapi.h"

// Every code of the list plus kErrTimeout, and codes beyond it (-12, -999, the positive 7) that
// all map to "unknown" with message 6010. kOk and kErrCancel have no message (0), so kErrTimeout
// takes 6009 right after kErrUnsupported's 6008.
TEST(Status, EachCodeHasItsMessageAndHostResult) {
  const struct {
    int status;
    const char* name;
    int messageId;
    int16_t result;
  } cases[] = {
      {kOk, "kOk", 0, noErr},
      {kErrParam, "kErrParam", 6000, filterBadParameters},
      {kErrSystem, "kErrSystem", 6001, filterBadParameters},
      {kErrMemory, "kErrMemory", 6002, memFullErr},
      {kErrOpen, "kErrOpen", 6003, filterBadParameters},
      {kErrRead, "kErrRead", 6004, filterBadParameters},
      {kErrWrite, "kErrWrite", 6005, filterBadParameters},
      {kErrNotFound, "kErrNotFound", 6006, filterBadParameters},
      {kErrFormat, "kErrFormat", 6007, filterBadParameters},
      {kErrUnsupported, "kErrUnsupported", 6008, errPlugInHostInsufficient},
      {kErrCancel, "kErrCancel", 0, userCanceledErr},
      {kErrTimeout, "kErrTimeout", 6009, filterBadParameters},
      {-12, "unknown", 6010, filterBadParameters},
      {-999, "unknown", 6010, filterBadParameters},
      {7, "unknown", 6010, filterBadParameters},
  };
  for (const auto& c : cases) {
    // A failure names the status code it came from.
    SCOPED_TRACE(c.status);
    EXPECT_STREQ(StatusName(c.status), c.name);
    EXPECT_EQ(StatusMessageId(c.status), c.messageId);
    // Only kErrMemory, kErrUnsupported and kErrCancel get their own host results; every other
    // failure reports filterBadParameters.
    EXPECT_EQ(StatusHostResult(c.status), c.result);
  }
  // The numbers other code and stored files rely on.
  EXPECT_EQ(kErrNotFound, -7);
  EXPECT_EQ(kErrFormat, -8);
  EXPECT_EQ(kErrCancel, -10);
}
