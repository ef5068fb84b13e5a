// Opening files and addresses the way the desktop does, and finding the program that opens a
// file. Programs are always started from an argument vector, never through a shell. A hook
// installed by a host (or a test) sees each argument vector instead of it being started.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/system.h"

inline constexpr INT SW_HIDE = 0;
inline constexpr INT SW_SHOWNORMAL = 1;

// ShellExecute and FindExecutable answer a value above 32 on success, else one of these.
inline constexpr INT SE_ERR_FNF = 2;
inline constexpr INT SE_ERR_PNF = 3;
inline constexpr INT SE_ERR_ACCESSDENIED = 5;
inline constexpr INT SE_ERR_OOM = 8;
inline constexpr INT SE_ERR_NOASSOC = 31;

namespace platform {

// Sees the argument vector of every program ShellExecuteA would start; returns S_OK when it was
// "started", else the failure.
using ShellStartHook = std::function<HRESULT(const std::vector<std::string>& arguments)>;
QDW_PLATFORM_API ShellStartHook SetShellStartHook(ShellStartHook hook);

// verb "open" (or null). An address ("scheme:...") or a file that is not a program is handed to
// the desktop's opener (xdg-open) as its one argument; a program (a path, or a name found in
// PATH, that may be run) is started with `parameters` split as a command line. directory:
// the working folder of the program (null: the caller's). The result is a value above 32 on
// success, else an SE_ERR_ code.
QDW_PLATFORM_API INT ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                                   INT show);
// The program the desktop opens `file` with (relative to directory when given): its type and
// default application from xdg-mime, the program from that application's desktop entry
// (XDG_DATA_HOME, XDG_DATA_DIRS). Writes the program's path into result (MAX_PATH characters).
// SE_ERR_FNF when the file is missing, SE_ERR_NOASSOC when nothing is registered for it.
QDW_PLATFORM_API INT FindExecutableA(LPCSTR file, LPCSTR directory, LPSTR result);

// Runs a program from an argument vector and gives its standard output (at most maxBytes),
// waiting at most timeoutMs; a program still running then is ended. False when it could not
// be started, did not end in time or did not exit with 0.
QDW_PLATFORM_API bool RunForOutput(const std::vector<std::string>& arguments, DWORD timeoutMs, std::size_t maxBytes,
                                   std::string* output);

}  // namespace platform
