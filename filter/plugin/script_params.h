// Scripting parameters: the run written into the host's descriptor at
// finish and read back at start, as the scripting record's text under one key.
#pragma once

#include "filter/settings/script_record.h"

int WriteScriptParameters();
int ReadScriptParameters();
