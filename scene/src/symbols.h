// Drawing symbol codes ("<GTOL-FLAT>") and the characters of the symbol font "tcgdt" that
// stand for them.
#pragma once

#include <string_view>

namespace scene {

// The font the symbol characters are drawn in.
inline constexpr const char* kSymbolFont = "tcgdt";

// Length of the symbol code that text begins with (the first match in table order), or 0
// when it begins with none; *outCharacter receives the symbol font's character (a byte).
std::size_t MatchSymbolCode(std::string_view text, unsigned char* outCharacter);

}  // namespace scene
