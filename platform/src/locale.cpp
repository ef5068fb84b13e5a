// Language identifiers from locale names.
#include "platform/locale.h"

#include <cstdlib>

namespace platform {

namespace {

struct Language {
  std::string_view code;
  WORD primary;
};
// Codes are compared exactly, so they must be lower case here and in the locale name. Two codes
// may share one identifier, as "nb" and "no" do.
constexpr Language kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D},
    {"th", 0x1E}, {"tr", 0x1F}, {"uk", 0x22}, {"sl", 0x24}, {"vi", 0x2A},
};

// Territories whose sublanguage is not the language's default (1).
struct Territory {
  WORD primary;
  std::string_view code;
  WORD sub;
};
// A pair that is absent here gets sublanguage 1. The same territory can appear under several
// languages, so both fields have to match: "CH" is 2 with 0x07 but 4 with 0x0C.
constexpr Territory kTerritories[] = {
    {0x04, "TW", 1}, {0x04, "CN", 2}, {0x04, "HK", 3}, {0x04, "SG", 4}, {0x04, "MO", 5},
    {0x07, "CH", 2}, {0x07, "AT", 3}, {0x09, "GB", 2}, {0x09, "AU", 3}, {0x09, "CA", 4},
    {0x0A, "MX", 2}, {0x0C, "BE", 2}, {0x0C, "CA", 3}, {0x0C, "CH", 4}, {0x10, "CH", 2},
    {0x13, "BE", 2}, {0x16, "BR", 1}, {0x16, "PT", 2},
};

}  // namespace

// For "de_CH.UTF-8" the encoding is cut off, "de" gives primary 0x07 and "CH" gives sublanguage 2,
// which combine to 0x0807. A language that is not in the table, such as "C", gives US English.
LANGID LangIdFromLocaleName(std::string_view locale) {
  constexpr LANGID kEnglishUs = MAKELANGID(0x09, 1);
  locale = locale.substr(0, locale.find_first_of(".@"));
  // Accepts both the POSIX form "de_CH" and the tag form "de-CH".
  const std::size_t sep = locale.find_first_of("_-");
  const std::string_view language = locale.substr(0, sep);
  const std::string_view territory = sep == std::string_view::npos ? std::string_view() : locale.substr(sep + 1);
  for (const Language& l : kLanguages) {
    if (l.code != language) continue;
    // Chinese without a territory is taken as simplified, its most common form.
    WORD sub = l.primary == 0x04 && territory.empty() ? 2 : 1;
    for (const Territory& t : kTerritories)
      if (t.primary == l.primary && t.code == territory) sub = t.sub;
    return MAKELANGID(l.primary, sub);
  }
  return kEnglishUs;
}

// Follows the POSIX order of precedence. An empty variable counts as unset, but the first
// non-empty one decides, even if its language is unknown.
LANGID GetUserDefaultLangID() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(name); value && *value) return LangIdFromLocaleName(value);
  return LangIdFromLocaleName("");
}

}  // namespace platform
