// Fallback for the generated resource tables of the test modules when the
// platform layer does not provide this header: the table types live in sys.h.
#pragma once
#include "platform/sys/sys.h"
