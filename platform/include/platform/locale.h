// The user's language as a language identifier: primary language in the low 10 bits,
// sublanguage above them.
#pragma once

#include <string_view>

#include "platform/wintypes.h"

using LANGID = WORD;

constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }
constexpr WORD PRIMARYLANGID(LANGID id) { return id & 0x3FF; }
constexpr WORD SUBLANGID(LANGID id) { return id >> 10; }

namespace platform {

// From the locale the environment chooses for messages (LC_ALL, LC_MESSAGES, LANG, first set),
// "language[_TERRITORY][.codeset][@modifier]"; English (United States) when none is set or
// the language is not known.
QDW_PLATFORM_API LANGID GetUserDefaultLangID();
QDW_PLATFORM_API LANGID LangIdFromLocaleName(std::string_view locale);

}  // namespace platform
