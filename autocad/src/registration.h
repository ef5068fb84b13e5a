// The module as a COM in-process server: its state, its (empty) class table, its resources and
// the registration of its type library.
#pragma once

#include <string>
#include <string_view>

#include "platform/system.h"
#include "platform/unknown.h"

namespace acad {

inline constexpr GUID kTypeLibraryId = platform::Guid("{68F0D5AB-4A9C-11D3-AEC2-00C04F610D45}");
inline constexpr USHORT kTypeLibraryMajor = 1;
inline constexpr USHORT kTypeLibraryMinor = 0;

// TYPELIB 1 (the type library's text) and VERSION 1 ("key=value" lines).
const platform::ResourceTable& ModuleResources();

// The module state: set up when a process loads the module, released when it unloads it.
void AttachModule(HMODULE module);
void DetachModule();
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
bool CanUnloadNow();

// Registers the type library of the module file at modulePath: from the module's TYPELIB
// resource, else from the ".tlb" file beside it (the path's extension replaced), under the path
// it was loaded from. A path longer than MAX_PATH - 1 fails with the insufficient-buffer result.
HRESULT RegisterTypeLibraryOf(std::string_view modulePath);
// The same for this module's own file.
HRESULT RegisterTypeLibrary();
HRESULT UnregisterTypeLibrary();

}  // namespace acad
