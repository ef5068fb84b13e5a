// The partial menu: loaded into the host once, through a queued AutoLISP expression, when the
// first drawing is loaded.
#pragma once

#include <string>
#include <string_view>

namespace acad {

inline constexpr char kModuleFileName[] = "QDWAutoCAD2006.arx";
inline constexpr char kMenuGroup[] = "QDWPUBLISHER";
inline constexpr char kMenuFile[] = "qdw.mns";

// The text as the inside of an AutoLISP string: backslashes and double quotes escaped, control
// characters as octal escapes, so that no text can end the string and add an expression.
std::string LispString(std::string_view text);
// (command "_.menuload" "<path>") and a line end.
std::string MenuLoadExpression(std::string_view menuPath);
// The menu file beside this module (found by the module's file name, else beside the host
// program); the bare file name when it is not there.
std::string MenuPath();
// Queues the menu's loading unless its group is loaded already.
void LoadMenuIfNeeded();

}  // namespace acad
