// What a HANDLE of this platform points to: an open file descriptor, and for a process the
// state its waits learn. Shared by the files and the processes.
#pragma once

#include "platform/system.h"

namespace platform {

struct FileHandle {
  int fd;
  // Processes: the descriptor is a process descriptor of a child.
  bool isProcess = false;
  bool ended = false;  // reaped; exitCode holds how it ended
  DWORD exitCode = 0;
  bool terminated = false;  // ended by TerminateProcess, which gives terminateCode
  DWORD terminateCode = 0;
};

// A new handle owning fd (closed when the handle cannot be made); INVALID_HANDLE_VALUE with
// the last error set on failure.
HANDLE NewHandle(int fd);
// The handle's object, or null with the last error set for an unusable handle.
FileHandle* AsFile(HANDLE h);
// Sets the last error from errno and gives FALSE.
BOOL FailWithErrno();

}  // namespace platform
