// The system error code of an errno value.
#pragma once

#include "platform/system.h"

namespace platform {

DWORD ErrorFromErrno(int errnoValue);

}  // namespace platform
