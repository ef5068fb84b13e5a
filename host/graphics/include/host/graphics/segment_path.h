// A segment path as the graphics interface reads it, parsed once into its components.
//
//   path      := [ "/" | "?" alias "/" ] component { "/" component }
//   component := name | "." | ".." | "^" | "..." | pattern | quoted
//   alias     := "driver" | "include library" | "style library"   (any case: a child of the root)
//
// Blanks (space, tab) around the path and around each component are no part of it. A quote
// (' " `) at the start of a component runs to the same quote and makes a name as written, "/"
// and "*" included; what follows it up to the next "/" is added to that name. A quote elsewhere
// is a character of the name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qdw::host {

class SegmentPath {
 public:
  // What a component is by its text; a quoted component is always a name.
  enum class Kind : std::uint8_t {
    kName,
    kHere,      // "."
    kUp,        // ".." or "^"
    kAnyDepth,  // "...": any number of levels
    kPattern,   // a name with "*", which stands for any run of characters
    kEmpty,
  };
  enum class Problem : std::uint8_t { kNone, kEmpty, kUnknownAlias, kUnterminatedQuote };

  class Component {
   public:
    std::string_view Name() const { return {data_, size_}; }
    Kind kind() const { return kind_; }
    bool Quoted() const { return quoted_; }
    // Where the component ends in Text(): at a "/" or at the end.
    std::size_t End() const { return end_; }

   private:
    friend class SegmentPath;
    const char* data_;  // no initialisers: a path's components are written before they are read
    std::size_t size_;
    std::size_t end_;
    Kind kind_;
    bool quoted_;
  };

  // Parses text, which must outlive the path: names view it.
  explicit SegmentPath(std::string_view text);
  SegmentPath(const SegmentPath&) = delete;
  SegmentPath& operator=(const SegmentPath&) = delete;

  Problem problem() const { return problem_; }
  // What is wrong, for kUnknownAlias and kUnterminatedQuote (an empty path is named by the caller).
  std::string ProblemText() const;

  // The path as written, without the blanks around it.
  std::string_view Text() const { return text_; }
  // The path with its alias written as the child of the root it is, as messages quote it.
  std::string Expanded() const;
  bool Absolute() const { return absolute_; }
  // "/" alone: the root, with no component to follow.
  bool IsRoot() const {
    return absolute_ && alias_.empty() && count_ == 1 && At(0).kind_ == Kind::kEmpty;
  }
  // Nothing but names, none empty: each component a child of the one before.
  bool AllNames() const { return allNames_; }

  std::size_t size() const { return count_; }
  const Component& operator[](std::size_t i) const { return At(i); }

  static Kind KindOf(std::string_view unquoted);

 private:
  static constexpr std::size_t kInline = 16;  // deeper paths keep the rest on the heap
  const Component& At(std::size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }
  void Add(std::string_view name, std::size_t end, Kind kind, bool quoted) {
    Component& c = count_ < kInline ? inline_[count_] : More();
    c.data_ = name.data();
    c.size_ = name.size();
    c.end_ = end;
    c.kind_ = kind;
    c.quoted_ = quoted;
    ++count_;
    allNames_ = allNames_ && kind == Kind::kName && !name.empty();
  }
  Component& More() { return more_.emplace_back(); }
  void Split(std::size_t start);

  std::string_view text_;
  std::string_view alias_;  // lower case, or empty
  Problem problem_ = Problem::kNone;
  bool absolute_ = false;
  bool allNames_ = true;
  std::size_t count_ = 0;
  Component inline_[kInline];
  std::vector<Component> more_;
  std::string joined_;  // names joined from a quote and what follows it; never reallocated
};

}  // namespace qdw::host
