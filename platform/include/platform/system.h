// System services in the shape the components use them: files and temporary files, the
// 8-bit system code page (UTF-8 here), modules and their resources, the last error.
#pragma once

#include <string>
#include <string_view>

#include "platform/com_runtime.h"

using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = HMODULE;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD MAX_PATH = 260;
inline constexpr unsigned CP_ACP = 0;
inline constexpr unsigned CP_UTF8 = 65001;
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
inline constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
inline constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

namespace platform {
QDW_PLATFORM_API DWORD QDW_STDCALL GetLastError();
QDW_PLATFORM_API void QDW_STDCALL SetLastError(DWORD error);

// Files. Names are in the system code page.
QDW_PLATFORM_API HANDLE QDW_STDCALL CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security,
                                                DWORD disposition, DWORD flags, HANDLE templateFile);
QDW_PLATFORM_API BOOL QDW_STDCALL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
QDW_PLATFORM_API BOOL QDW_STDCALL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written,
                                            void* overlapped);
// Moves the file position; distanceHigh may be null. Returns the low 32 bits of the new position.
QDW_PLATFORM_API DWORD QDW_STDCALL SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
QDW_PLATFORM_API DWORD QDW_STDCALL GetFileSize(HANDLE file, DWORD* sizeHigh);
QDW_PLATFORM_API BOOL QDW_STDCALL FlushFileBuffers(HANDLE file);
// Ends the file at its current position.
QDW_PLATFORM_API BOOL QDW_STDCALL SetEndOfFile(HANDLE file);
QDW_PLATFORM_API BOOL QDW_STDCALL CloseHandle(HANDLE handle);
QDW_PLATFORM_API BOOL QDW_STDCALL DeleteFileA(LPCSTR name);
QDW_PLATFORM_API BOOL QDW_STDCALL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
// The temporary directory with a trailing separator; returns its length (0 on failure).
QDW_PLATFORM_API DWORD QDW_STDCALL GetTempPathA(DWORD bufferChars, LPSTR buffer);
// With unique 0: creates a new empty file "<dir>/<prefix up to 3 chars><hex>.tmp" exclusively and
// names it in buffer (MAX_PATH chars). Returns the number used, 0 on failure.
QDW_PLATFORM_API unsigned QDW_STDCALL GetTempFileNameA(LPCSTR dir, LPCSTR prefix, unsigned unique, LPSTR buffer);

// Code pages: CP_ACP and CP_UTF8 are both UTF-8 here. Invalid input is replaced with U+FFFD
// (or '?'), never rejected. With a zero-sized destination, returns the size needed.
QDW_PLATFORM_API int QDW_STDCALL WideCharToMultiByte(unsigned codePage, DWORD flags, LPCWSTR wide, int wideChars,
                                                     LPSTR multi, int multiBytes, LPCSTR defaultChar,
                                                     BOOL* usedDefault);
QDW_PLATFORM_API int QDW_STDCALL MultiByteToWideChar(unsigned codePage, DWORD flags, LPCSTR multi, int multiBytes,
                                                     LPWSTR wide, int wideChars);

// Modules.
QDW_PLATFORM_API HMODULE QDW_STDCALL LoadLibraryA(LPCSTR name);
QDW_PLATFORM_API void* QDW_STDCALL GetProcAddress(HMODULE module, LPCSTR name);
QDW_PLATFORM_API BOOL QDW_STDCALL FreeLibrary(HMODULE module);
// Full path of the module that contains addressInModule (a module's own code address).
QDW_PLATFORM_API DWORD QDW_STDCALL GetModuleFileNameFromAddress(const void* addressInModule, LPSTR buffer,
                                                                DWORD bufferChars);
}  // namespace platform

namespace platform {

// Conversions between UTF-16 and the system code page, replacing invalid sequences.
QDW_PLATFORM_API std::string Narrow(std::u16string_view wide);
QDW_PLATFORM_API std::u16string Widen(std::string_view narrow);

// System error codes beyond the common ones (the values of the Win32 codes of these names).
inline constexpr DWORD kErrorTooManyOpenFiles = 4;
inline constexpr DWORD kErrorInvalidData = 13;
inline constexpr DWORD kErrorNotSameDevice = 17;
inline constexpr DWORD kErrorWriteProtect = 19;
inline constexpr DWORD kErrorGenFailure = 31;
inline constexpr DWORD kErrorSharingViolation = 32;
inline constexpr DWORD kErrorNotSupported = 50;
inline constexpr DWORD kErrorDeviceNotExist = 55;
inline constexpr DWORD kErrorBrokenPipe = 109;
inline constexpr DWORD kErrorDiskFull = 112;
inline constexpr DWORD kErrorInsufficientBuffer = 122;
inline constexpr DWORD kErrorDirNotEmpty = 145;
inline constexpr DWORD kErrorBusy = 170;
inline constexpr DWORD kErrorFilenameTooLong = 206;
inline constexpr DWORD kErrorBadFileType = 222;  // here: not a regular file
inline constexpr DWORD kErrorFileTooLarge = 223;
inline constexpr DWORD kErrorDiskQuotaExceeded = 1295;
inline constexpr DWORD kErrorIoDevice = 1117;
inline constexpr DWORD kErrorFileCorrupt = 1392;
inline constexpr DWORD kErrorNotEnoughQuota = 1816;
inline constexpr DWORD kErrorCantResolveFilename = 1921;

// A flag of CreateFileA: a link at the name itself is opened as such (so refused), never
// followed to what it points to.
inline constexpr DWORD kFileFlagOpenReparsePoint = 0x00200000;

// What an open handle reaches. Opening never waits for a peer (a FIFO opens at once), so
// that a caller can refuse what is not a disk file before reading it.
inline constexpr DWORD kFileTypeUnknown = 0;
inline constexpr DWORD kFileTypeDisk = 1;  // a regular file
inline constexpr DWORD kFileTypeChar = 2;  // a character device
inline constexpr DWORD kFileTypePipe = 3;  // a FIFO or a socket
QDW_PLATFORM_API DWORD GetFileType(HANDLE file);

// A new empty file for reading and writing in the temporary folder that no name reaches:
// the system removes it when its last handle closes, however the process ends.
// INVALID_HANDLE_VALUE with the last error on failure.
QDW_PLATFORM_API HANDLE CreateUnnamedTemporaryFile();

// Length of a null-terminated UTF-16 string, and a copy in task memory (null on no memory).
QDW_PLATFORM_API std::size_t WideLength(LPCWSTR s);
QDW_PLATFORM_API LPWSTR TaskMemWideCopy(std::u16string_view s);

// Creates a new empty file "<dir>/<prefix><random hex>.<extension>" exclusively, readable and
// writable by this user only, and names it in *name. Never opens a file that exists.
QDW_PLATFORM_API bool CreateUniqueFile(const std::string& dir, std::string_view prefix, std::string_view extension,
                                       std::string* name);

// Full path of the running program's file; 0 when it cannot be had.
QDW_PLATFORM_API DWORD GetProgramFileName(LPSTR buffer, DWORD bufferChars);
// The same as a string; empty when it cannot be had.
QDW_PLATFORM_API std::string ProgramFileName();

// A standard stream of this process (STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE);
// the handle lives as long as the process and is not to be closed.
QDW_PLATFORM_API HANDLE GetStdHandle(DWORD which);
// TRUE when the handle is an interactive terminal (a console), with its mode in *mode.
QDW_PLATFORM_API BOOL GetConsoleMode(HANDLE console, DWORD* mode);

// Large heaps in huge pages: where the C library backs its heap by huge pages only when told
// so at start-up (glibc's "glibc.malloc.hugetlb" tunable), starts this program over once with
// that tunable added to its environment, with the same arguments. Returns (doing nothing)
// where there is no such tunable, when the user set it already, or when the restart fails.
QDW_PLATFORM_API void RestartWithHugePageHeap(char** argv);

// Module resources: each module compiles a table of its resources (strings, registry scripts,
// its type library description) and finds them by type and id.
struct Resource {
  const char* type;  // "STRING", "REGISTRY", "TYPELIB", ...
  int id;
  const char* data;  // UTF-8 text
  std::size_t size;
};
struct ResourceTable {
  const Resource* entries;
  std::size_t count;
  const Resource* Find(std::string_view type, int id) const {
    for (std::size_t i = 0; i < count; ++i)
      if (entries[i].id == id && type == entries[i].type) return &entries[i];
    return nullptr;
  }
};

}  // namespace platform
