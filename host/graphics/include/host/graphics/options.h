// The one parser of the graphics system's option strings.
//
//   options := option { "," option }         (inside parentheses a blank may also separate
//   option  := ["no"] name ["=" value]         options when the next one is "name = ...")
//   value   := "(" options ")" | quoted | words
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qdw::host {

struct Option;

struct OptionValue {
  bool present = false;
  bool isList = false;
  std::string text;            // words as written (trimmed, inner blanks collapsed), or the quoted text
  std::vector<Option> items;   // for a parenthesised list
};

struct Option {
  std::string name;     // lower case, blanks collapsed to one
  std::string rawName;  // as written, trimmed, blanks collapsed (font and callback names keep case)
  bool negated = false;  // "no name"
  OptionValue value;
};

struct ParseResult {
  bool ok = false;
  std::string error;
  std::vector<Option> options;
};

ParseResult ParseOptions(std::string_view text);

// Text without the spaces and tabs around it.
inline std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}
// Lower-case ASCII copy.
std::string ToLower(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Parses a whole string as a finite double.
bool ParseNumber(std::string_view text, double* out);

}  // namespace qdw::host
