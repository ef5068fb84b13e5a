// The module's resources: strings, the registry script of its classes, its type library.
#pragma once

#include <string_view>

#include "platform/system.h"

namespace com {

inline constexpr int kProjectNameString = 100;  // "OrvexQDW"
inline constexpr int kFilterString = 101;       // the add-in's file filter

const platform::ResourceTable& ModuleResources();
std::string_view ModuleString(int id);
// The registry script shared by every class, with {{ProgID}}, {{Description}} and {{CLSID}}
// standing for the class's own values.
std::string_view ClassScriptTemplate();
std::string_view TypeLibraryText();

}  // namespace com
