// Font names of the drawing mapped to the graphics system's text font options.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace scene {

// Face used when the graphics system does not accept a text's own font.
inline constexpr const char* kFallbackFontName = "(Century Gothic,Century Gothic-gdi-vector)";

// Longest text font option string the style code sends (the rest of a 1024-byte buffer).
inline constexpr std::size_t kMaxFontSpecLength = 1023;

struct MappedFont {
  std::string name;   // the face name the graphics system knows
  double sizeFactor;  // scales the text height to that face's capital height
};

// The SHX stroke fonts the drawings name have stroked counterparts under other names and with
// a smaller capital height; any other name stays as it is.
MappedFont MapFontName(std::string_view fileFontName);

// The value of "name=" for a face: "(name,name-gdi-vector)" for a GDI vector font, "stroked"
// otherwise. Names that would not read back as one plain list item (structural characters,
// quotes, control characters, odd blanks, a leading "no ") are quoted so that a font name can
// never add, drop or alter other options; empty when no quoting can hold the name.
std::optional<std::string> FontNameValue(std::string_view mappedName, bool gdiFont);

// "transforms=off, name=<value>, rotation=follow path, size=<size> oru"; the fallback face
// stands in when value is empty or the whole string would not fit kMaxFontSpecLength.
std::string TextFontSpec(const std::optional<std::string>& nameValue, double size);
std::string FallbackTextFontSpec(double size);

}  // namespace scene
