// A message queue per thread and lightweight window objects that receive its messages:
// post, get, peek, translate, dispatch, quit, timers. The queue also serves the thread's
// other event sources (the COM channel's connections) while GetMessage or PeekMessage waits,
// so a loop of GetMessage is a real message loop that answers incoming calls.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

struct HWND__;
using HWND = HWND__*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

using WNDPROC = LRESULT(QDW_STDCALL*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void(QDW_STDCALL*)(HWND, UINT, UINT_PTR, DWORD);

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

inline constexpr WPARAM VK_BACK = 0x08;
inline constexpr WPARAM VK_TAB = 0x09;
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_ESCAPE = 0x1B;
inline constexpr WPARAM VK_SPACE = 0x20;

namespace platform {

// This thread's id as PostThreadMessage takes it.
QDW_PLATFORM_API DWORD GetCurrentThreadId();

// A window object owned by the calling thread: it has a procedure, user data and a parent,
// and no pixels. DestroyWindow sends WM_DESTROY to it first.
QDW_PLATFORM_API HWND CreateMessageWindow(WNDPROC proc, void* userData = nullptr,
                                          HWND parent = nullptr);
QDW_PLATFORM_API BOOL DestroyWindow(HWND window);
QDW_PLATFORM_API BOOL IsWindow(HWND window);
QDW_PLATFORM_API HWND GetParent(HWND window);
QDW_PLATFORM_API void* GetWindowUserData(HWND window);
QDW_PLATFORM_API void SetWindowUserData(HWND window, void* userData);

// Queues a message for the window's thread (null window: the calling thread). A queue holds
// at most 10000 posted messages; past that posting fails with ERROR_NOT_ENOUGH_QUOTA.
QDW_PLATFORM_API BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QDW_PLATFORM_API BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure directly; only for windows of the calling thread (else 0 with
// ERROR_INVALID_THREAD_ID).
QDW_PLATFORM_API LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Waits for a message for `window` (null: any) within [first, last] (both 0: any), serving
// the thread's event sources meanwhile. Returns FALSE for WM_QUIT, -1 on a bad argument.
// Posted messages come first, then the quit request, then due timers.
QDW_PLATFORM_API BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
// As GetMessage without waiting; PM_REMOVE takes the message off the queue.
QDW_PLATFORM_API BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// Posts WM_CHAR for a key-down of a character key (letters as lower case, digits, space,
// enter, backspace, tab, escape). Returns TRUE for a key-down.
QDW_PLATFORM_API BOOL TranslateMessage(const MSG* msg);
// Hands the message to its window's procedure; a WM_TIMER with a timer procedure calls it.
QDW_PLATFORM_API LRESULT DispatchMessage(const MSG* msg);
// Asks the calling thread's loop to end: GetMessage returns FALSE with wParam = exitCode
// once the posted messages before it are taken.
QDW_PLATFORM_API void PostQuitMessage(int exitCode);
// Blocks until a message is posted to the calling thread (event sources are served meanwhile).
QDW_PLATFORM_API BOOL WaitMessage();

// A timer of the calling thread: WM_TIMER for `window` (wParam = id, lParam = proc) every
// elapseMs while the queue has nothing else. A null window gets a fresh id.
QDW_PLATFORM_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
QDW_PLATFORM_API BOOL KillTimer(HWND window, UINT_PTR id);

}  // namespace platform
