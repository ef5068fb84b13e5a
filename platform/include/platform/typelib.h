// Type libraries, kept as readable text descriptions. Registration records the library under
// HKEY_CLASSES_ROOT\TypeLib\{LIBID}\<major>.<minor>: the help string as default value, "0\win32"
// naming the file that holds the library, "FLAGS" = "0" and "HELPDIR".
#pragma once

#include <string>
#include <string_view>

#include "platform/com_runtime.h"

namespace platform {
QDW_PLATFORM_API HRESULT QDW_STDCALL RegisterTypeLibText(const char* description, std::size_t size,
                                                         LPCWSTR libraryPath, LPCWSTR helpDir);
QDW_PLATFORM_API HRESULT QDW_STDCALL UnRegisterTypeLib(REFGUID libid, USHORT major, USHORT minor, LCID lcid,
                                                       int syskind);
}  // namespace platform

namespace platform {

// The first line "library NAME {LIBID} MAJOR.MINOR "help string"" of a description.
struct TypeLibHeader {
  std::string name;
  GUID libid{};
  USHORT major = 0;
  USHORT minor = 0;
  std::string helpString;
};
QDW_PLATFORM_API bool ParseTypeLibHeader(std::string_view description, TypeLibHeader& header);

}  // namespace platform
