// How many threads the modules may work with: the processors by default,
// VALLO_THREADS when set (1 to 256), or what the host set (plughost -t N).
#pragma once

int PlatformThreadCount();
// n >= 1 sets the count for this process; n <= 0 returns to the default.
void PlatformSetThreadCount(int n);
