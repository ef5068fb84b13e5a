/*
 * Queues the host command that loads the partial menu. LoadMenuIfNeeded asks whether the menu
 * group is present, and if not, MenuPath finds the file and MenuLoadExpression wraps its path as
 * an AutoLISP string.
 */
#include "menu.h"

#include <cstdio>

#include "autocad/host/api/arx.h"
#include "platform/files.h"
#include "platform/modules.h"

namespace acad {

std::string LispString(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Unsigned, so bytes from 0x80 up pass through unchanged and are not taken for control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char escape[8];
      // Always three octal digits, so a digit following in the text cannot join the escape: a line
      // feed becomes \012.
      std::snprintf(escape, sizeof escape, "\\%03o", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

std::string MenuLoadExpression(std::string_view menuPath) {
  return "(command \"_.menuload\" \"" + LispString(menuPath) + "\")\n";
}

std::string MenuPath() {
  // Linux paths may be longer than the Windows limit.
  char path[4096];
  if (!platform::GetModuleFileNameA(platform::GetModuleHandleA(kModuleFileName), path, sizeof path)) return kMenuFile;
  const std::string menu = platform::SplitPath(path).folder + kMenuFile;
  const DWORD attributes = platform::GetFileAttributesA(menu.c_str());
  // A directory of that name counts as missing, and the bare name then leaves the search to the
  // host.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return kMenuFile;
  return menu;
}

void LoadMenuIfNeeded() {
  if (acedIsMenuGroupLoaded(kMenuGroup)) return;
  // The expression runs later, not during this call, so the group is not loaded yet on return.
  ads_queueexpr(MenuLoadExpression(MenuPath()).c_str());
}

}  // namespace acad
