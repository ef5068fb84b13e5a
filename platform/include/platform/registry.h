// The registry: hives of keys with a default value and named string and 32-bit values.
// Each hive is persisted as one file in the directory named by QDW_REGISTRY_DIR (default
// $XDG_CONFIG_HOME/qdw/registry, else ~/.config/qdw/registry). A change is written to a new
// file, flushed and renamed over the old one under an exclusive file lock, so a crash never
// leaves a half-written hive and concurrent processes never lose each other's changes.
// Key names compare without regard to case and keep the case they were created with.
#pragma once

#include <cstdint>

#include "platform/com_runtime.h"
#include "platform/wintypes.h"

struct RegistryKey;
using HKEY = RegistryKey*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// All return ERROR_SUCCESS or a Win32 error code. Strings are UTF-16; REG_SZ data is the
// string with its terminating 0 unit, sizes in bytes. A null or empty value name is the
// key's default value.
namespace platform {
QDW_PLATFORM_API LONG QDW_STDCALL RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                                  DWORD options, REGSAM sam, void* security,
                                                  PHKEY result, DWORD* disposition);
QDW_PLATFORM_API LONG QDW_STDCALL RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM sam,
                                                PHKEY result);
QDW_PLATFORM_API LONG QDW_STDCALL RegCloseKey(HKEY key);
QDW_PLATFORM_API LONG QDW_STDCALL RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type,
                                                 const BYTE* data, DWORD size);
QDW_PLATFORM_API LONG QDW_STDCALL RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type,
                                                   BYTE* data, DWORD* size);
QDW_PLATFORM_API LONG QDW_STDCALL RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes a key that has no subkeys.
QDW_PLATFORM_API LONG QDW_STDCALL RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Deletes a key with everything below it (subKey null or empty: everything below key).
QDW_PLATFORM_API LONG QDW_STDCALL RegDeleteTreeW(HKEY key, LPCWSTR subKey);
QDW_PLATFORM_API LONG QDW_STDCALL RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars,
                                                DWORD* reserved, LPWSTR keyClass, DWORD* classChars,
                                                void* lastWriteTime);
QDW_PLATFORM_API LONG QDW_STDCALL RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars,
                                                DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// 8-bit forms; strings in the system code page (UTF-8 here).
QDW_PLATFORM_API LONG QDW_STDCALL RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM sam,
                                                PHKEY result);
QDW_PLATFORM_API LONG QDW_STDCALL RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass,
                                                  DWORD options, REGSAM sam, void* security,
                                                  PHKEY result, DWORD* disposition);
QDW_PLATFORM_API LONG QDW_STDCALL RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type,
                                                   BYTE* data, DWORD* size);
QDW_PLATFORM_API LONG QDW_STDCALL RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type,
                                                 const BYTE* data, DWORD size);
// Forgets every cached hive, so that the next access reads the files again (for tests that
// change the registry's files under a running process). The registry directory
// (QDW_REGISTRY_DIR) is read again on every access anyway.
QDW_PLATFORM_API void ResetRegistryForTesting();

}  // namespace platform
