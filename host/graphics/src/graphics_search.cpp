// The graphics interface: segment searches by pattern, their results handed out one by one.
#include "host/graphics/graphics.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/thread_mode.h"
#include "host/graphics/options.h"
#include "host/graphics/segment_path.h"

namespace qdw::host {
namespace {
// Matches name, read in lower case, against a lower-case pattern where "*" is any run.
bool Glob(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    const char c = name[n] >= 'A' && name[n] <= 'Z' ? static_cast<char>(name[n] + 32) : name[n];
    if (p < pattern.size() && pattern[p] != '*' && pattern[p] == c) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

void Graphics::BeginSegmentSearch(const char* specText) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  static constexpr const char* kOp = "BeginSegmentSearch";
  searches_.emplace_back();  // an empty search even on error, so End pairs with Begin
  std::vector<SegmentRef> found;
  if (!specText) {
    Error(kOp, "no search pattern");
    return;
  }
  const SegmentPath path(specText);
  if (path.problem() == SegmentPath::Problem::kEmpty) {
    Error(kOp, "empty search pattern");
    return;
  }
  if (path.problem() == SegmentPath::Problem::kUnknownAlias) {
    Error(kOp, path.ProblemText());
    return;
  }
  Segment* start = path.Absolute() ? tree_.Root() : Open(kOp);
  if (!start) return;
  if (path.problem() != SegmentPath::Problem::kNone) {
    Error(kOp, path.ProblemText());
    return;
  }
  // Each component in lower case and classified once, by its text (a quoted one too): the
  // walk meets millions of segments.
  using Step = SegmentPath::Kind;
  std::vector<std::string> parts;
  std::vector<Step> steps;
  for (std::size_t i = 0; !path.IsRoot() && i < path.size(); ++i) {
    const SegmentPath::Component& c = path[i];
    if (c.kind() == Step::kEmpty) {
      Error(kOp, "empty segment name in \"" + path.Expanded() + "\"");
      return;
    }
    parts.push_back(ToLower(c.Name()));
    const Step step = SegmentPath::KindOf(parts.back());
    const bool move = step == Step::kHere || step == Step::kUp || step == Step::kAnyDepth;
    steps.push_back(move ? step : Step::kName);  // a name, matched as a pattern
  }
  // A pattern with one "..." and no step back reaches each segment once; others may reach one
  // by several ways, and each is found once.
  const bool mayRepeat = std::count(steps.begin(), steps.end(), Step::kAnyDepth) > 1 ||
                         std::count(steps.begin(), steps.end(), Step::kUp) > 0;
  std::unordered_set<const Segment*> seen;
  auto add = [&](Segment* s) {
    if (!mayRepeat || seen.insert(s).second) found.emplace_back(s);
  };
  // Depth is bounded by the tree's own depth limit.
  auto match = [&](auto&& self, Segment* s, std::size_t i) -> void {
    if (i == parts.size()) {
      add(s);
      return;
    }
    const std::string& p = parts[i];
    if (steps[i] == Step::kHere) {
      self(self, s, i + 1);
    } else if (steps[i] == Step::kUp) {
      if (s->owner) self(self, s->owner, i + 1);
    } else if (steps[i] == Step::kAnyDepth) {
      const bool plainNext = i + 1 < parts.size() && steps[i + 1] == Step::kName;
      if (!plainNext) self(self, s, i + 1);
      // Depth first in creation order: a child is tried as the next component, then entered.
      for (const auto& child : s->children) {
        if (plainNext && Glob(parts[i + 1], child->name)) self(self, child.get(), i + 2);
        self(self, child.get(), i);
      }
    } else {
      for (const auto& child : s->children)
        if (Glob(p, child->name)) self(self, child.get(), i + 1);
    }
  };
  match(match, start, 0);
  // Handed out from the back, so the first found goes last.
  std::reverse(found.begin(), found.end());
  searches_.back() = std::move(found);
}

bool Graphics::FindSegment(char* out, std::size_t outSize) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  if (searches_.empty()) {
    Error("FindSegment", "no segment search is active");
    return false;
  }
  auto& results = searches_.back();
  // Segments deleted since the search began are passed over.
  while (!results.empty() && !results.back().Live(tree_)) results.pop_back();
  if (results.empty()) return false;
  CopyOut(found_.HandOut(tree_, results.back().Get()), out, outSize);
  results.pop_back();
  return true;
}

void Graphics::EndSegmentSearch() {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  if (searches_.empty()) {
    Error("EndSegmentSearch", "no segment search is active");
    return;
  }
  searches_.pop_back();
}

}  // namespace qdw::host
