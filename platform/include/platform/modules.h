// Loaded modules by name, their file names, and the resources a module carries.
#pragma once

#include <string>

#include "platform/system.h"

// The export through which a module hands out its resource table (a module's resources are
// compiled into it; see platform::ResourceTable).
#define QDW_MODULE_RESOURCES_EXPORT "QdwModuleResources"
using ModuleResourcesFn = const platform::ResourceTable* (*)();

namespace platform {

// The loaded module whose file name (without folder) is `name`; null: this program. Null
// with ERROR_MOD_NOT_FOUND when no such module is loaded. No reference is added.
QDW_PLATFORM_API HMODULE GetModuleHandleA(LPCSTR name);
// The full path of a loaded module (null: this program). Returns its length, or 0 with
// ERROR_INSUFFICIENT_BUFFER when it does not fit with its 0.
QDW_PLATFORM_API DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// The resource (type, id) of the module file at path, through its resource export.
QDW_PLATFORM_API bool ReadModuleResource(LPCSTR path, std::string_view type, int id, std::string* data);

inline constexpr LONG ERROR_MOD_NOT_FOUND = 126;

}  // namespace platform
