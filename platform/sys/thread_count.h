// How many threads the work of one image may use, for every module at once:
// the filtering pass, the SXF coder and the host's readers and writers. The
// environment variable VALLO_THREADS sets it for the process (default: the
// processors the system offers); plughost's -t N sets it from the command
// line. Standard C++ only, so that the codec can link it.
#pragma once

// The thread count now, at least 1.
int PlatformThreadCount();
// Sets the thread count for the process; 0 or less goes back to
// VALLO_THREADS or, without it, the processors.
void PlatformSetThreadCount(int count);
