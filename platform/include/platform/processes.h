// Child processes in the shape the components use them: start one, wait for some to end
// (with a time limit), end one, and learn how it ended. Handles are closed with CloseHandle;
// closing the handle of a running process leaves it running.
#pragma once

#include <span>
#include <string>

#include "platform/system.h"

namespace platform {

inline constexpr DWORD kInfinite = 0xFFFFFFFFu;
inline constexpr DWORD kWaitObject0 = 0;
inline constexpr DWORD kWaitTimeout = 258;
inline constexpr DWORD kWaitFailed = 0xFFFFFFFFu;
inline constexpr DWORD kStillActive = 259;
// The exit code of a process that the system ended (a crash): this plus the signal number.
inline constexpr DWORD kExitCodeSignalled = 0xC0000000u;

// Starts application with arguments (the first is the name the program sees as its own),
// passed as they are: no shell or command line parses them. The child shares this process's
// environment and standard streams. INVALID_HANDLE_VALUE with the last error on failure.
QDW_PLATFORM_API HANDLE CreateProcess(const std::string& application, std::span<const std::string> arguments);

// Waits until one of the processes has ended or milliseconds have passed (kInfinite: no
// limit). Gives kWaitObject0 plus the index of an ended process, kWaitTimeout, or kWaitFailed
// with the last error set. Only waits for any one of them (waitAll must be FALSE).
QDW_PLATFORM_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Ends the process at once; it then reports exitCode.
QDW_PLATFORM_API BOOL TerminateProcess(HANDLE process, unsigned exitCode);

// The exit status of an ended process, kStillActive while it runs, or kExitCodeSignalled
// plus the signal that ended it.
QDW_PLATFORM_API BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);

}  // namespace platform
