// Opening files to read them: never blocking on a FIFO or a device that
// does not answer, and only when the path names a regular file (symbolic
// links followed). Every reader of the modules and of plughost opens through
// here, so a pipe, socket, device or folder given where a file belongs is
// refused at once with one message naming it, instead of hanging the run or
// reading without end.
#pragma once

#include <cstdio>
#include <string>

enum SysFileKind : int {
  kSysFileRegular = 0,
  kSysFileMissing = 1,  // or unreachable: the open failed, errno says why
  kSysFileFolder = 2,
  kSysFileFifo = 3,
  kSysFileSocket = 4,
  kSysFileDevice = 5,
  kSysFileOther = 6,
};

// Opens path for reading (forUpdate: reading and writing) with O_CLOEXEC and
// returns the descriptor, blocking again, when it is a regular file. Else
// -1, with *kind (may be null) saying what it is and *message (may be null)
// a one-line reason that names the file. errno is kept from the failure.
int SysOpenRegularFile(const char* path, bool forUpdate, int* kind, std::string* message);

// The same as a stdio stream; mode "rb" or "r+b". Null when refused.
FILE* SysFopenRegularFile(const char* path, const char* mode, int* kind, std::string* message);

// What path names now (links followed), without opening it: for outputs
// that are about to be written, where only a regular file or nothing may
// stand. kSysFileMissing when nothing is there.
int SysFileKindOf(const char* path);

// "PATH: a folder, not a regular file" and the like; for kSysFileMissing the
// system's reason for errorNumber.
std::string SysFileRefusal(const char* path, int kind, int errorNumber);
