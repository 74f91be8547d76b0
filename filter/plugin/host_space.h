// The working space the host describes: its monitor description when it has
// one, else the default reference space.
#pragma once

#include "filter/colour/colour.h"
#include "platform/pluginapi/pluginapi.h"

// Primaries rounded to four decimals; the result is validated.
int WorkingSpaceFromHost(const FilterRecord* record, WorkingSpace* ws);
