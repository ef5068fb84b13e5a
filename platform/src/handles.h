// What a HANDLE of this platform points to: an open file descriptor.
#pragma once

#include "platform/system.h"

namespace platform {

struct FileHandle {
  int fd;
};

// A new handle owning fd (closed when the handle cannot be made); INVALID_HANDLE_VALUE with
// the last error set on failure.
HANDLE NewHandle(int fd);
// The handle's object, or null with the last error set for an unusable handle.
FileHandle* AsFile(HANDLE h);
// Sets the last error from errno and gives FALSE.
BOOL FailWithErrno();

}  // namespace platform
