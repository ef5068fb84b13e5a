/*
 * Reads one command form from left to right by cutting what it has read off the front of a string
 * view, gathering the unescaped strings and stopping with a reason at the first thing that does
 * not fit.
 */
#include "autolisp.h"

namespace cad_host {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void SkipSpace(std::string_view& s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// A string literal at the front of s (which starts with the opening quote).
bool ReadString(std::string_view& s, std::string& out, std::string* error) {
  s.remove_prefix(1);
  while (!s.empty()) {
    const char c = s.front();
    s.remove_prefix(1);
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character has nothing to escape, so the string counts as
    // unterminated.
    if (s.empty()) break;
    const char e = s.front();
    s.remove_prefix(1);
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'e': out += '\x1b'; break;
      default:
        // \101 gives 64 + 0 + 1 = 65, the letter A. With fewer than three octal digits the first
        // stands for itself.
        if (IsOctal(e) && s.size() >= 2 && IsOctal(s[0]) && IsOctal(s[1])) {
          out += static_cast<char>(((e - '0') << 6) | ((s[0] - '0') << 3) | (s[1] - '0'));
          s.remove_prefix(2);
        } else {
          out += e;  // \\, \" and any other escaped character stand for themselves
        }
    }
  }
  *error = "unterminated string";
  return false;
}

}  // namespace

bool ReadCommandForm(std::string_view s, std::vector<std::string>* strings, std::string* error) {
  strings->clear();
  SkipSpace(s);
  if (!s.starts_with("(command")) return *error = "not a (command ...) form", false;
  s.remove_prefix(8);
  for (;;) {
    const std::size_t before = s.size();
    SkipSpace(s);
    if (s.empty()) return *error = "unbalanced parentheses", false;
    if (s.front() == ')') {
      s.remove_prefix(1);
      break;
    }
    // An unchanged size means no white space was skipped, so "a""b" is refused; each string needs
    // space before it.
    if (s.front() != '"' || before == s.size()) return *error = "unexpected text in form", false;
    std::string value;
    if (!ReadString(s, value, error)) return false;
    strings->push_back(std::move(value));
  }
  SkipSpace(s);
  if (!s.empty()) return *error = "text after the form", false;
  return true;
}

}  // namespace cad_host
