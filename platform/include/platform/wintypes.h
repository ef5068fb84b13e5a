// Fixed-size types and result codes of the component binary interface. They keep the sizes
// a 32-bit Windows client expects: HRESULT, LONG, ULONG, BOOL and int are 32 bits, SHORT is
// 16 bits, and wide strings are UTF-16 code units.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#define QDW_STDCALL __stdcall
// The extern "C" part leaves the exported name unmangled, so an entry point can be looked up by
// its plain name.
#define QDW_EXPORT extern "C" __declspec(dllexport)
#else
#define QDW_STDCALL
// Default visibility keeps the symbol in the module's dynamic symbol table even when the rest is
// built with hidden visibility.
#define QDW_EXPORT extern "C" __attribute__((visibility("default")))
#endif
// An override must have the same calling convention as the method it overrides, so implementations
// of interface methods need this macro too.
#define STDMETHODCALLTYPE QDW_STDCALL
// What the platform library exports.
#define QDW_PLATFORM_API __attribute__((visibility("default")))

using HRESULT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LCID = DWORD;

// These widths are part of the binary contract: a compiler or a changed alias that breaks one
// stops the build here instead of shifting vtable arguments or wire data at run time.
static_assert(sizeof(HRESULT) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4);
static_assert(sizeof(BOOL) == 4 && sizeof(int) == 4 && sizeof(SHORT) == 2 && sizeof(WCHAR) == 2);

#ifndef TRUE
// A BOOL is a 32-bit integer in which every nonzero value counts as true, so test it against FALSE
// or directly; comparing with TRUE misses a value such as -1.
#define TRUE 1
#define FALSE 0
#endif

// The top bit of a result code marks failure, so the sign alone decides. S_FALSE (1) counts as
// success, which means that comparing with S_OK is a stricter test than this one.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Failure codes have the top bit set and do not fit a positive int32, hence the unsigned parameter
// and the cast: 0x80004005 becomes -2147467259 with the same bits.
constexpr HRESULT MakeHResult(std::uint32_t value) { return static_cast<HRESULT>(value); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
inline constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
// The 0x8007xxxx codes are wrapped Win32 errors: this one equals
// HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED). E_OUTOFMEMORY wraps 14, though, so it differs from the
// converted ERROR_NOT_ENOUGH_MEMORY (8), and a caller that checks for one does not catch the
// other.
inline constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005u);
inline constexpr HRESULT E_HANDLE = MakeHResult(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
inline constexpr HRESULT REGDB_E_READREGDB = MakeHResult(0x80040150u);
inline constexpr HRESULT REGDB_E_WRITEREGDB = MakeHResult(0x80040151u);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9u);
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = MakeHResult(0x8002801Cu);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = MakeHResult(0x80029C4Au);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHResult(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000Bu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHResult(0x8002000Fu);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHResult(0x8002802Bu);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHResult(0x80040200u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHResult(0x80040202u);
inline constexpr HRESULT CO_E_OBJNOTREG = MakeHResult(0x800401FBu);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = MakeHResult(0x800401FDu);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = MakeHResult(0x80080005u);
inline constexpr HRESULT RPC_E_INVALID_DATA = MakeHResult(0x8001000Fu);
inline constexpr HRESULT RPC_E_DISCONNECTED = MakeHResult(0x80010108u);
inline constexpr HRESULT RPC_E_WRONG_THREAD = MakeHResult(0x8001010Eu);
inline constexpr HRESULT RPC_E_TIMEOUT = MakeHResult(0x8001011Fu);

// Win32 error codes and their HRESULT form.
inline constexpr LONG ERROR_SUCCESS = 0;
// The raw error codes here are positive, so FAILED() is false for them. Convert them with
// HRESULT_FROM_WIN32 before returning them as an HRESULT.
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_BAD_FORMAT = 11;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_READ_FAULT = 30;
inline constexpr LONG ERROR_FILE_EXISTS = 80;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr LONG ERROR_INVALID_THREAD_ID = 1444;
inline constexpr LONG ERROR_NOT_ENOUGH_QUOTA = 1816;
inline constexpr LONG ERROR_MR_MID_NOT_FOUND = 317;
inline constexpr LONG ERROR_TIMEOUT = 1460;

// Zero and negative input pass unchanged, so ERROR_SUCCESS becomes S_OK and a failed HRESULT can
// go through twice without harm. A positive success code cannot: S_FALSE would turn into the
// failure 0x80070001.
constexpr HRESULT HRESULT_FROM_WIN32(LONG error) {
  // Only the low 16 bits of the error are kept, so it cannot spill into the facility bits above
  // them: 2 gives 0x80070002 and 1460 (0x5B4) gives 0x800705B4.
  return error <= 0 ? error : MakeHResult((static_cast<std::uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}

namespace platform {

// Known result codes by name, for messages meant for people.
QDW_PLATFORM_API const char* HResultName(HRESULT hr);

}  // namespace platform
