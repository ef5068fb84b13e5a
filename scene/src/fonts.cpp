#include "fonts.h"

#include "base/number_text.h"

namespace scene {
namespace {

struct FontEntry {
  std::string_view fileName;
  std::string_view faceName;
};

constexpr FontEntry kShxFonts[] = {
    {"romanc.shx", "RomanC"}, {"romand.shx", "RomanD"},   {"romans.shx", "RomanS"},
    {"romant.shx", "RomanT"}, {"simplex.shx", "simplex"},
};
constexpr double kShxSizeFactor = 0.61;

bool IsPlainCharacter(unsigned char c) {
  if (c >= 0x80) return true;  // bytes of multi-byte characters
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c == '.' || c == '_' || c == '-' || c == ' ' || c == '+' || c == '&' || c == '#';
}

// True when the option parser reads name back exactly as one unquoted list item.
bool ReadsBackPlain(std::string_view name) {
  if (name.empty()) return true;
  if (name.front() == ' ' || name.back() == ' ') return false;
  if (name.find("  ") != std::string_view::npos) return false;
  if (name.size() > 3 && (name[0] == 'n' || name[0] == 'N') && (name[1] == 'o' || name[1] == 'O') &&
      name[2] == ' ')
    return false;  // would read as the negation of an option
  for (char c : name)
    if (!IsPlainCharacter(static_cast<unsigned char>(c))) return false;
  return true;
}

// The name as one list item: plain, or in the first quote character it does not contain (the
// option grammar has no escapes inside quotes).
std::optional<std::string> ListItem(std::string_view name) {
  if (ReadsBackPlain(name)) return std::string(name);
  for (char quote : {'\'', '"', '`'})
    if (name.find(quote) == std::string_view::npos)
      return std::string(1, quote) + std::string(name) + quote;
  return std::nullopt;
}

std::string FormatSpec(std::string_view nameValue, double size) {
  std::string spec = "transforms=off, name=";
  spec += nameValue;
  spec += ", rotation=follow path, size=";
  base::AppendFixed(spec, size);
  spec += " oru";
  return spec;
}

}  // namespace

MappedFont MapFontName(std::string_view fileFontName) {
  for (const FontEntry& entry : kShxFonts)
    if (fileFontName == entry.fileName) return {std::string(entry.faceName), kShxSizeFactor};
  return {std::string(fileFontName), 1.0};
}

std::optional<std::string> FontNameValue(std::string_view mappedName, bool gdiFont) {
  if (!gdiFont) return std::string("stroked");
  std::optional<std::string> face = ListItem(mappedName);
  std::optional<std::string> vector = ListItem(std::string(mappedName) + "-gdi-vector");
  if (!face || !vector) return std::nullopt;
  return "(" + *face + "," + *vector + ")";
}

std::string FallbackTextFontSpec(double size) {
  return FormatSpec(kFallbackFontName, size);
}

std::string TextFontSpec(const std::optional<std::string>& nameValue, double size) {
  if (!nameValue) return FallbackTextFontSpec(size);
  std::string spec = FormatSpec(*nameValue, size);
  if (spec.size() > kMaxFontSpecLength) return FallbackTextFontSpec(size);
  return spec;
}

}  // namespace scene
