// Helpers shared by the platform's sources.
#pragma once

#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace platform {

// The Win32 error code that stands for a C library error number.
DWORD ErrorFromErrno(int errnoValue);

namespace detail {

// Text from elsewhere made safe to write to a terminal: control characters (but line breaks and
// tabs when kept) are shown as '?'.
std::string ForTerminal(std::string_view text, bool keepLineBreaks);

}  // namespace detail
}  // namespace platform
