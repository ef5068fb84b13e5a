// The texts of error numbers: the system's own wording of a system error code, and the
// message table's wording of the HRESULTs and Win32 error codes we produce and of HRESULTs
// made from C library error numbers.
#pragma once

#include <string>

#include "platform/wintypes.h"

inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

namespace platform {

// The text of a system error code ("No such file or directory"), as the system words it.
QDW_PLATFORM_API std::string SystemMessage(DWORD code);

// An HRESULT for a C library error number (customer bit set, facility 0x0FE); its text is
// the C library's. 0 gives S_OK.
QDW_PLATFORM_API HRESULT HResultFromErrno(int error);

// The message-table role: with FORMAT_MESSAGE_FROM_SYSTEM, writes the text of `id` (an
// HRESULT or a Win32 error code) ending in "\r\n" as the system's texts do, null-terminated,
// into buffer (size characters) and returns its length without the terminator; 0 with
// ERROR_MR_MID_NOT_FOUND for an unknown number, ERROR_INSUFFICIENT_BUFFER when it does not fit.
// Other sources and allocation by the callee are not offered (ERROR_INVALID_PARAMETER).
QDW_PLATFORM_API DWORD FormatMessageA(DWORD flags, const void* source, DWORD id, DWORD languageId,
                                      LPSTR buffer, DWORD size, void* arguments);
// The same text without the line end; empty when unknown.
QDW_PLATFORM_API std::string ErrorText(HRESULT id);

}  // namespace platform
