/*
 * Turns option strings into trees of named options, and supplies the case and number helpers used
 * with them. ParseOptions runs a Parser in which a list reads options, an option reads its name,
 * and a value in parentheses reads a list again. These steps share one position that only moves
 * forward. They return false on failure, and the first message recorded is reported with the
 * offset reached. The parser only views the caller's text, but the options own copies.
 */
#include "host/graphics/options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/number_text.h"

namespace qdw::host {
namespace {

// Limits the recursion of List, One and Value. The top level is depth 0, so 16 nested lists with
// contents are accepted and a 17th is refused.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxOptionText = 1 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  bool Run(std::vector<Option>* out, std::string* error) {
    if (s_.size() > kMaxOptionText) return Fail("option string too long", error);
    SkipBlanks();
    if (pos_ == s_.size()) return true;  // an empty string sets nothing
    if (!List(out, 0)) return Fail(error_, error);
    SkipBlanks();
    if (pos_ != s_.size()) return Fail("unexpected '" + std::string(1, s_[pos_]) + "'", error);
    return true;
  }

 private:
  bool Fail(const std::string& what, std::string* error) {
    *error = what + " at offset " + std::to_string(pos_);
    return false;
  }
  bool Error(const std::string& what) {
    // The first message is kept, since it was recorded closest to the failure.
    if (error_.empty()) error_ = what;
    return false;
  }
  void SkipBlanks() {
    while (pos_ < s_.size() && IsBlank(s_[pos_])) ++pos_;
  }
  bool AtEnd() const { return pos_ >= s_.size(); }
  // The '\0' at the end matches no structural character, so callers can compare without a bounds
  // test.
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }

  // Reads one blank-delimited word (stops at the structural characters).
  std::string_view Word() {
    const std::size_t start = pos_;
    while (!AtEnd() && !IsBlank(s_[pos_]) && s_[pos_] != ',' && s_[pos_] != '=' &&
           s_[pos_] != '(' && s_[pos_] != ')')
      ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // True when the text at the position is "word [word...] =" (the start of a new option).
  bool StartsOption() const {
    std::size_t p = pos_;
    bool sawWord = false;
    while (p < s_.size()) {
      char c = s_[p];
      if (c == '=') return sawWord;
      if (c == ',' || c == '(' || c == ')' || c == '\'' || c == '"' || c == '`') return false;
      if (!IsBlank(c)) sawWord = true;
      ++p;
    }
    return false;
  }

  bool Quoted(std::string* out) {
    // The caller has already seen a quote here. Only the same character closes the string and
    // there are no escapes, so "it's" works in double quotes.
    const char quote = s_[pos_++];
    while (!AtEnd() && s_[pos_] != quote) out->push_back(s_[pos_++]);
    if (AtEnd()) return Error("unterminated quoted string");
    ++pos_;
    return true;
  }

  bool List(std::vector<Option>* out, int depth) {
    if (depth > kMaxDepth) return Error("options nested too deeply");
    for (;;) {
      Option option;
      if (!One(&option, depth)) return false;
      out->push_back(std::move(option));
      SkipBlanks();
      // A comma demands another option, so "a," fails with a missing option name.
      if (Peek() == ',') {
        ++pos_;
        SkipBlanks();
        continue;
      }
      // Inside a list, "r=1 g=0 b=0" separates options by blanks alone.
      if (depth > 0 && !AtEnd() && Peek() != ')' && StartsOption()) continue;
      return true;
    }
  }

  bool One(Option* option, int depth) {
    SkipBlanks();
    std::vector<std::string> words;
    if (Peek() == '\'' || Peek() == '"' || Peek() == '`') {
      std::string quoted;
      if (!Quoted(&quoted)) return false;
      words.push_back(quoted);
    } else {
      for (;;) {
        SkipBlanks();
        std::string_view w = Word();
        if (w.empty()) break;
        words.emplace_back(w);
      }
    }
    if (words.empty()) return Error("missing option name");
    // "no lines" becomes a negated "lines". A lone "no" is an ordinary name, and so is a quoted
    // 'no lines', which counts as one word.
    if (words.size() > 1 && EqualsNoCase(words[0], "no")) {
      option->negated = true;
      words.erase(words.begin());
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i) option->rawName += ' ';
      option->rawName += words[i];
    }
    // Lookups use the lower-case name, while rawName keeps the caller's spelling for messages.
    option->name = ToLower(option->rawName);
    SkipBlanks();
    if (Peek() != '=') return true;
    ++pos_;
    SkipBlanks();
    if (option->negated) return Error("a \"no\" option takes no value");
    return Value(&option->value, depth);
  }

  bool Value(OptionValue* value, int depth) {
    value->present = true;
    if (Peek() == '(') {
      ++pos_;
      value->isList = true;
      SkipBlanks();
      // Empty parentheses are valid and give a list that is present but has no items.
      if (Peek() != ')' && !List(&value->items, depth + 1)) return false;
      SkipBlanks();
      if (Peek() != ')') return Error("missing ')'");
      ++pos_;
      return true;
    }
    // A quoted value may be empty, whereas an unquoted one must have a word.
    if (Peek() == '\'' || Peek() == '"' || Peek() == '`') return Quoted(&value->text);
    // Words up to a comma, a parenthesis, the end, or the start of the next option.
    for (;;) {
      SkipBlanks();
      if (AtEnd() || Peek() == ',' || Peek() == ')') break;
      if (Peek() == '(' || Peek() == '=') return Error("unexpected '" + std::string(1, Peek()) + "'");
      // In "(r=1 g=0)" the value of r stops at "1" because "g=" starts an option. At the top level
      // "r=1 g=0" is an error at the second "=", so commas are required there.
      if (!value->text.empty() && depth > 0 && StartsOption()) break;
      std::string_view w = Word();
      if (!value->text.empty()) value->text += ' ';
      value->text += w;
    }
    if (value->text.empty()) return Error("missing value");
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

ParseResult ParseOptions(std::string_view text) {
  ParseResult result;
  Parser parser(text);
  result.ok = parser.Run(&result.options, &result.error);
  // Options read before the error are dropped, so callers never see a partial result.
  if (!result.ok) result.options.clear();
  return result;
}

std::string ToLower(std::string_view text) {
  std::string out(text);
  // The cast is needed because std::tolower is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Accepts text only if all of it is one finite number, so "1.5x" fails. On failure *out is left
// unchanged.
bool ParseNumber(std::string_view text, double* out) {
  if (text.empty() || text.size() > 64) return false;
  char s[65];
  // A string_view need not end in '\0', so the text is copied and terminated. The limit of 64
  // characters leaves room for the terminator in s.
  std::memcpy(s, text.data(), text.size());
  s[text.size()] = '\0';
  const char* end = nullptr;
  const double v = base::ParseNumber<double>(s, &end);
  if (end != s + text.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

}  // namespace qdw::host
