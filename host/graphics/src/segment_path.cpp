/*
 * Splits the text of a segment path into components with kinds, and records a problem when the
 * text cannot be read. The constructor trims the text, resolves a leading "?" alias or "/", and
 * leaves the rest to Split, which adds one component for each stretch between slashes. The names
 * it adds are views into the caller's text, the alias table or joined_, so the text has to outlive
 * the path. Test problem() before using the components, since a path that fails midway keeps those
 * already added.
 */
#include "host/graphics/segment_path.h"

#include "host/graphics/options.h"

namespace qdw::host {
namespace {

constexpr std::string_view kAliases[] = {"driver", "include library", "style library"};

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool Quote(char c) { return c == '\'' || c == '"' || c == '`'; }

std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

// The text between "?" and the first "/", as written.
std::string_view AliasText(std::string_view path) {
  const std::size_t slash = path.find('/');
  return TrimSpaces(path.substr(1, slash == std::string_view::npos ? slash : slash - 1));
}

}  // namespace

SegmentPath::SegmentPath(std::string_view text) : text_(TrimSpaces(text)) {
  if (text_.empty()) {
    problem_ = Problem::kEmpty;
    return;
  }
  std::size_t start = 0;
  if (text_[0] == '?') {
    const std::string_view written = AliasText(text_);
    for (std::string_view alias : kAliases)
      if (EqualsNoCase(written, alias)) alias_ = alias;
    if (alias_.empty()) {
      problem_ = Problem::kUnknownAlias;
      return;
    }
    absolute_ = true;
    const std::size_t slash = text_.find('/');
    // "?Driver/x" gets "driver", in the table's spelling, as its first component, and Split goes
    // on from "x". A bare "?driver" returns just after this, so no empty component follows it.
    Add(alias_, slash == std::string_view::npos ? text_.size() : slash, Kind::kName, false);
    if (slash == std::string_view::npos) return;
    start = slash + 1;
  } else if (text_[0] == '/') {
    absolute_ = true;
    start = 1;
  }
  Split(start);
}

void SegmentPath::Split(std::size_t start) {
  const std::size_t n = text_.size();
  // Each round adds one component, even an empty one: "a//b" gives three, and "a/" gives "a" and
  // an empty one, because the end is tested before i steps over the slash.
  for (std::size_t i = start;;) {
    std::size_t first = i;
    while (first < n && Blank(text_[first])) ++first;
    if (first < n && Quote(text_[first])) {
      const std::size_t close = text_.find(text_[first], first + 1);
      if (close == std::string_view::npos) {
        problem_ = Problem::kUnterminatedQuote;
        return;
      }
      // The search starts after the closing quote, so a quoted name may hold slashes: 'a/b'c/d
      // gives a/bc and then d.
      std::size_t slash = text_.find('/', close + 1);
      if (slash == std::string_view::npos) slash = n;
      const std::string_view quoted = text_.substr(first + 1, close - first - 1);
      const std::string_view after = TrimEnd(text_.substr(close + 1, slash - close - 1));
      if (after.empty()) {
        // Quoted names bypass KindOf, so '*' or '..' in quotes is a plain name.
        Add(TrimEnd(quoted), slash, Kind::kName, true);
      } else {
        // Joined names never outgrow the text they come from, so views into them stay put.
        if (joined_.capacity() < n) joined_.reserve(n);
        const std::size_t at = joined_.size();
        joined_.append(quoted).append(after);
        Add(std::string_view(joined_).substr(at), slash, Kind::kName, true);
      }
      i = slash;
    } else {
      std::size_t slash = text_.find('/', first);
      if (slash == std::string_view::npos) slash = n;
      const std::string_view name = TrimEnd(text_.substr(first, slash - first));
      Add(name, slash, KindOf(name), false);
      i = slash;
    }
    if (i >= n) return;
    ++i;
  }
}

SegmentPath::Kind SegmentPath::KindOf(std::string_view name) {
  if (name.empty()) return Kind::kEmpty;
  if (name.size() <= 3 && (name[0] == '.' || name[0] == '^')) {
    if (name == ".") return Kind::kHere;
    if (name == ".." || name == "^") return Kind::kUp;
    if (name == "...") return Kind::kAnyDepth;
  }
  if (name.find('*') != std::string_view::npos) return Kind::kPattern;
  return Kind::kName;
}

std::string SegmentPath::Expanded() const {
  if (alias_.empty()) return std::string(text_);
  const std::size_t slash = text_.find('/');
  // The alias becomes an ordinary first component: "? Driver /x" gives "/driver/x".
  return "/" + std::string(alias_) +
         std::string(slash == std::string_view::npos ? "" : text_.substr(slash));
}

std::string SegmentPath::ProblemText() const {
  switch (problem_) {
    case Problem::kUnknownAlias:
      return "unknown alias \"?" + ToLower(AliasText(text_)) + "\"";
    case Problem::kUnterminatedQuote:
      // The components are quoted, without the "/" that makes the path absolute.
      return "unterminated quote in \"" + Expanded().substr(absolute_ ? 1 : 0) + "\"";
    case Problem::kEmpty:
      return "empty path";
    case Problem::kNone:
      break;
  }
  return "";
}

}  // namespace qdw::host
