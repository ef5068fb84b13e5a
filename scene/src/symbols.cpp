/*
 * Recognises a symbol code at the start of a text and gives its length together with the one-byte
 * character that replaces it. Both public functions go through the same template, one for byte
 * text and one for UTF-16, so they share one table and one matching rule. The search looks at the
 * beginning of the text alone; a caller scanning a longer text passes the remainder at each
 * position. There is no state besides the constant table.
 */
#include "symbols.h"

#include <cstdint>

#include "scene/text.h"

namespace scene {
namespace {

struct SymbolCode {
  std::string_view code;
  // Unsigned because many entries lie above 127, such as 231.
  unsigned char character;
};

// Tried in this order; the first code the text begins with wins.
constexpr SymbolCode kCodes[] = {
    {"<MOD-MMC>", 'm'},        {"<MOD-FMC>", 's'},        {"<MOD-LMC>", 'l'},
    {"<MOD-PTZ>", 'p'},        {"<MOD-DIAM>", 'n'},       {"<GTOL-SYMMETRY>", 'i'},
    {"<GTOL-STRAIGHT>", 'u'},  {"<GTOL-FLAT>", 'c'},      {"<GTOL-CIRC>", 'e'},
    {"<GTOL-CYL>", 'g'},       {"<GTOL-LPROF>", 'k'},     {"<GTOL-SPROF>", 'd'},
    {"<GTOL-ANGULAR>", 'a'},   {"<GTOL-PERP>", 'b'},      {"<GTOL-PARA>", 'f'},
    {"<GTOL-POSI>", 'j'},      {"<GTOL-CONC>", 'r'},      {"<GTOL-SORUN>", 'h'},
    {"<GTOL-TORUN>", 't'},     {"<MOD-DEG>", '~'},        {"<MOD-PM>", 177},
    {"<HOLE-SPOT>", 'v'},      {"<HOLE-SINK>", 'w'},      {"<HOLE-DEPTH>", 'x'},
    {"<MOD-CL>", 'q'},         {"<MOD-SLP1>", 'z'},       {"<AWLD-FILL>", 163},
    {"<AWLD-GBVL>", 164},      {"<AWLD-GV>", 165},        {"<AWLD-SQR>", 170},
    {"<AWLD-GFLV>", 178},      {"<AWLD-GFLB>", 179},      {"<AWLD-BACK>", 180},
    {"<AWLD-SURF>", 182},      {"<AWLD-MELT>", 187},      {"<WELD-BUSJ>", 188},
    {"<WELD-BUSB>", 189},      {"<WELD-BUSQ>", 190},      {"<WELD-BUSBR>", 191},
    {"<WELD-BUSU>", 192},      {"<WELD-BUSV>", 193},      {"<WELD-BUSVBR>", 194},
    {"<WELD-BUTT>", 195},      {"<WLDSA-CNC>", 196},      {"<WLDSA-CNV>", 197},
    {"<WLDSA-FCNV>", 198},     {"<WLDSA-FCNC>", 199},     {"<WLDSA-FFLT>", 200},
    {"<GGTOL-LONG>", 201},     {"<GGTOL-AXIS>", 202},     {"<GTOL-BETW>", 207},
    {"<GTOL-SRUN>", 104},      {"<GTOL-TRUN>", 116},      {"<MOD-SLP2>", 214},
    {"<MOD-SLP3>", 215},       {"<MOD-SLP4>", 216},       {"<MOD-BOX>", 217},
    {"<MOD-BOX2>", 218},       {"<MOD-FREES>", 219},      {"<MOD-EP>", 220},
    {"<MOD-TANP>", 221},       {"<MOD-STT>", 222},        {"<GWLD-CSTG>", 223},
    {"<GWLD-KSTG>", 224},      {"<GWLD-HEAT>", 225},      {"<GWLD-NAA>", 226},
    {"<GWLD-NUM>", 227},       {"<GWLD-SMOO>", 228},      {"<MOD-FLT>", 231},
    {"<IGTOL-SYMMETRY>", 'i'}, {"<IGTOL-STRAIGHT>", 'u'}, {"<IGTOL-FLAT>", 'c'},
    {"<IGTOL-CIRC>", 'e'},     {"<IGTOL-CYL>", 'g'},      {"<IGTOL-LPROF>", 'k'},
    {"<IGTOL-SPROF>", 'd'},    {"<IGTOL-ANGULAR>", 'a'},  {"<IGTOL-PERP>", 'b'},
    {"<IGTOL-PARA>", 'f'},     {"<IGTOL-POSI>", 'j'},     {"<IGTOL-CONC>", 'r'},
    {"<IGTOL-SRUN>", 208},     {"<IGTOL-TRUN>", 209},
};

// Compares a code (ASCII) with the start of text in any character width.
template <class Char>
bool BeginsWith(std::basic_string_view<Char> text, std::string_view code) {
  // Must come first: the loop below indexes the text by the code's length.
  if (text.size() < code.size()) return false;
  // Comparing as 32-bit values keeps wide characters whole, so U+013C is not mistaken for '<'
  // (0x3C) by its low byte.
  for (std::size_t i = 0; i < code.size(); ++i)
    if (static_cast<std::uint32_t>(text[i]) != static_cast<unsigned char>(code[i])) return false;
  return true;
}

template <class Char>
std::size_t Match(std::basic_string_view<Char> text, unsigned char* outCharacter) {
  // All codes in the table begin with '<', so ordinary text is turned away without a search. A
  // code added with another first character would never be found.
  if (text.empty() || text[0] != Char('<')) return 0;
  for (const SymbolCode& entry : kCodes)
    if (BeginsWith(text, entry.code)) {
      // Null is allowed for callers that need just the length, as TokenizeText does when looking
      // for the end of a run.
      if (outCharacter) *outCharacter = entry.character;
      return entry.code.size();
    }
  // Without a match the output character is left as it was.
  return 0;
}

}  // namespace

std::size_t MatchSymbolCode(std::string_view text, unsigned char* outCharacter) {
  return Match(text, outCharacter);
}

// Match writes a byte, so the character goes through a local and is widened on success. For
// "<MOD-DEG>45" the result is 9 and the character '~'; with no match the result is 0 and the
// output is untouched.
int LookUpSymbolCode(std::u16string_view textAtPosition, char16_t* outCharacter) {
  unsigned char character = 0;
  const std::size_t length = Match(textAtPosition, &character);
  if (length && outCharacter) *outCharacter = character;
  return static_cast<int>(length);
}

}  // namespace scene
