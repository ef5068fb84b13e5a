/*
 * Implements the calls by which a client opens segments of a shared tree, sets their attributes,
 * inserts geometry into them, and searches and queries them. The public calls take the tree's lock
 * first, while helpers such as Open, Resolve, Walk, Insert and AppendMatrix run with it already
 * held. Calls without a name or key act on the innermost entry of open_, so a segment must be
 * opened first and closed afterwards. Failures go through Error, which records a message, and the
 * call then returns an empty or neutral result instead of throwing. Most attribute setters pass
 * through SetAttribute, which edits a copy of a pooled attribute set and swaps the segment's
 * entry, with memos to skip repeated work.
 */
#include "graphics/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/thread_mode.h"
#include "graphics/draw_state.h"
#include "graphics/options.h"
#include "graphics/segment_path.h"
#include "graphics/shell_optimizer.h"

namespace qdw::host {
namespace {

// In bytes as strlen counts them, without the terminator. InsertText and ComputeTextExtent share
// the limit, so a text that can be inserted is not too long to measure.
constexpr std::size_t kMaxTextLength = 1 << 16;

// Strips spaces and tabs only, so a newline stays. A blank string comes back empty.
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// Matches name, read in lower case, against a lower-case pattern where "*" is any run.
bool Glob(std::string_view pattern, std::string_view name) {
  // star is the place of the last "*" met in the pattern, and mark is where in the name the text
  // after that "*" is being tried. With "a*c" on "ABCC", the first C matches but leaves a letter
  // over, so mark moves from 2 to 3 and the second C ends the match.
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    const char c = name[n] >= 'A' && name[n] <= 'Z' ? static_cast<char>(name[n] + 32) : name[n];
    // A "*" in the pattern is kept out of the literal comparison. Otherwise a name holding a "*"
    // would use it up as a plain character and the run could no longer grow.
    if (p < pattern.size() && pattern[p] != '*' && pattern[p] == c) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last "*" swallows one more character and the rest of the pattern is
      // tried again. Going back to an earlier "*" is never needed, since its shortest run leaves
      // the most name for what follows.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end match an empty run, so "a*" matches "a". An empty pattern matches only
  // an empty name.
  return p == pattern.size();
}

// Zero values count as finite, so values is not read when count is 0.
bool AllFinite(const float* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

bool Finite(double a, double b, double c) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

}  // namespace

// Cuts the text to fit and terminates it whenever there is room for a byte: with outSize 4,
// "abcdef" gives "abc". A null or zero-sized buffer is left alone, so callers need not check
// theirs.
void CopyOut(const std::string& text, char* out, std::size_t outSize) {
  if (!out || outSize == 0) return;
  const std::size_t n = std::min(text.size(), outSize - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Each entry of open_ stands for one increment made by Push, so a segment opened twice is counted
// down twice. The memos are cleared here because they refer to attribute entries of the shared
// pool, and the members' own destructors run only after this lock is released.
Graphics::~Graphics() {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  for (Segment* s : open_) --s->openCount;
  changes_.Clear();
  shownFonts_.Clear();
}

// The length goes in before the text, so "ab" then "c" and "a" then "bc" make different keys. A
// null text is written as an all-ones length with no bytes, which keeps it apart from "".
Graphics::ChangeKey& Graphics::ChangeKey::Add(const char* text) {
  const std::size_t length = text ? std::strlen(text) : ~std::size_t{0};
  Append(&length, sizeof length);
  if (text) Append(text, length);
  return *this;
}

// The raw bytes are the key, not the numeric value: 0.0 and -0.0 give different keys.
Graphics::ChangeKey& Graphics::ChangeKey::Add(double value) {
  Append(&value, sizeof value);
  return *this;
}

// The buffer is fixed. The first piece that does not fit is dropped whole and ok_ stays false from
// then on, so a later, shorter piece cannot complete a key with a hole in it. size_ never passes
// the buffer's size, which keeps the subtraction from wrapping.
void Graphics::ChangeKey::Append(const void* data, std::size_t size) {
  if (!ok_ || size > sizeof bytes_ - size_) {
    ok_ = false;
    return;
  }
  std::memcpy(bytes_ + size_, data, size);
  size_ += size;
}

// The count and the last message are updated even with reporting off; the flag only decides
// whether the tree hears of it. The result is false in every case, so a caller can return it
// directly.
bool Graphics::Error(const char* operation, const std::string& message) {
  ++errorCount_;
  lastError_ = std::string(operation) + ": " + message;
  if (reporting_) tree_.Report(lastError_);
  return false;
}

// Gives the innermost open segment. The error is already recorded when this returns null, so
// callers just return.
Segment* Graphics::Open(const char* operation) {
  if (open_.empty()) {
    Error(operation, "no segment is open");
    return nullptr;
  }
  return open_.back();
}

// openCount is how often the segment stands on an open list. CloseSegment and the destructor undo
// the increment, and any new way of leaving open_ must do the same.
void Graphics::Push(Segment* segment) {
  open_.push_back(segment);
  ++segment->openCount;
}

// Turns a path text into a segment, creating missing names if create is set. Null means failure,
// already reported here or in a helper, so callers must not report it again.
Segment* Graphics::Resolve(const char* operation, const char* pathText, bool create) {
  if (!pathText) {
    Error(operation, "no segment name");
    return nullptr;
  }
  // The path of the search result handed out last, as given: that segment, if it still lives.
  if (Segment* found = found_.Find(tree_, pathText)) return found;
  const SegmentPath path(pathText);
  // An empty name and an unknown alias are reported before an open segment is asked for. Other
  // path problems wait until after that, so a bad relative path with nothing open reports "no
  // segment is open".
  if (path.problem() == SegmentPath::Problem::kEmpty) {
    Error(operation, "empty segment name");
    return nullptr;
  }
  if (path.problem() == SegmentPath::Problem::kUnknownAlias) {
    Error(operation, path.ProblemText());
    return nullptr;
  }
  // An absolute path starts at the root and works with nothing open; a relative one starts at the
  // innermost open segment.
  Segment* current = path.Absolute() ? tree_.Root() : Open(operation);
  if (!current) return nullptr;
  if (path.problem() != SegmentPath::Problem::kNone) {
    Error(operation, path.ProblemText());
    return nullptr;
  }
  if (path.IsRoot()) return current;
  // Check the whole path before creating any of it: names, dots and a trailing "/".
  for (std::size_t i = 0; i < path.size(); ++i) {
    const SegmentPath::Component& c = path[i];
    const bool trailing = i + 1 == path.size() && i > 0;
    // An unquoted empty component passes only in last place after another one: "a/b/" is accepted
    // and "a//b" is not. Quoted empty names and wildcards are refused anywhere, since the path
    // must lead to a single segment.
    if ((c.kind() == SegmentPath::Kind::kEmpty && !trailing) || (c.Quoted() && c.Name().empty()) ||
        c.kind() == SegmentPath::Kind::kPattern || c.kind() == SegmentPath::Kind::kAnyDepth) {
      Error(operation, "bad segment path \"" + path.Expanded() + "\"");
      return nullptr;
    }
  }
  if (!path.Absolute() && path.size() == 1 && path[0].kind() == SegmentPath::Kind::kName)
    return OpenChild(operation, current, path[0].Name(), create);
  // Absolute paths, paths of several components and a lone dot component come here. A single
  // relative name was answered above through the child memo.
  return Walk(operation, path, current, create);
}

// Finds or creates one direct child by name, through a memo slot for the owner and name. The
// slot's content is checked against the tree before use, and only successes are remembered, so a
// missing name is looked up again each time.
Segment* Graphics::OpenChild(const char* operation, Segment* owner, std::string_view name, bool create) {
  ChildMemo::Slot& slot = children_.For(owner, name);
  if (Segment* child = slot.Find(tree_, owner, name)) return child;
  std::string error;
  Segment* child = tree_.Child(owner, name, create, &error);
  if (!child) {
    Error(operation, error);
    return nullptr;
  }
  slot.Remember(owner, name, child);
  return child;
}

Segment* Graphics::Walk(const char* operation, const SegmentPath& path, Segment* current, bool create) {
  // A path of names from the root goes on from where it last parted from the one before.
  const bool remembered = path.Absolute() && path.AllNames();
  // Counts the components already covered by the memo. After a walk to "/a/b/c", a walk to
  // "/a/b/d" can start at b with first at 2 and look up only d.
  std::size_t first = 0;
  if (remembered) {
    const PathWalkMemo::Start start = walks_.Resume(tree_, path);
    if (start.segment) current = start.segment;
    first = start.components;
  }
  std::string error;
  for (std::size_t i = first; current && i < path.size(); ++i) {
    const SegmentPath::Component& c = path[i];
    switch (c.kind()) {
      case SegmentPath::Kind::kHere:
      case SegmentPath::Kind::kEmpty:  // a trailing "/"
        break;
      case SegmentPath::Kind::kUp:
        // Stepping above the root is an error here, whereas in a segment search such a step just
        // matches nothing.
        if (!current->owner) {
          Error(operation, "the root has no owner");
          return nullptr;
        }
        current = current->owner;
        break;
      default:
        // A failed lookup leaves current null, which ends the loop, and its message is reported
        // after it. Segments created for earlier components stay in the tree, since nothing here
        // removes them.
        current = tree_.Child(current, c.Name(), create, &error);
        // Each step is recorded with the end of its component, so that a later path can resume
        // after any shared leading part and not just after the whole path.
        if (current && remembered) walks_.Walked(c.End(), current);
        break;
    }
  }
  // Runs after a failed walk too, so the steps recorded before the failure are closed off under
  // this path.
  if (remembered) walks_.Finish(path);
  if (!current) Error(operation, error);
  return current;
}

// Applies one change to the open segment's shared attributes. fn edits a copy, and the segment
// changes only if fn returns true, so a spec that fails halfway leaves no trace. The lock is taken
// here, which is why the setters built on this do not take it, and fn runs under it.
template <class Fn>
void Graphics::SetAttribute(const char* operation, std::string_view change, Fn&& fn) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Open(operation);
  if (!segment) return;
  SharedAttributes* from = segment->attributes.Entry();
  AttributeChangeMemo::Slot* slot = nullptr;
  // change is the bytes of the call's arguments; an empty one turns the memo off for this call.
  if (!change.empty()) {
    slot = &changes_.For(operation, from, change);
    // The same operation with the same arguments on the same starting entry was done before, so
    // its resulting entry is put in place without parsing or comparing anything.
    if (slot->Holds(operation, from, change)) {
      segment->attributes.SetEntry(slot->To());
      return;
    }
  }
  std::string error;
  // A real copy: the entry may be shared by other segments and must not be edited in place.
  Attributes changed = segment->attributes.Shared();
  if (!fn(changed, &error)) {
    Error(operation, error);
    return;
  }
  AttributePool::Retain(from);  // kept alive for the memo, past its replacement below
  if (!(changed == segment->attributes.Shared()))
    segment->attributes.SetShared(tree_.pool_, std::move(changed));
  // With a slot, the reference taken above stays with the memo; without one it is given back. The
  // error return comes before the Retain, so it has nothing to release. If the change had no
  // effect, the entry is remembered as leading to itself, and the next such call is short too.
  if (slot) slot->Remember(operation, from, change, segment->attributes.Entry());
  else AttributePool::Release(from);
}

void Graphics::SetErrorReporting(bool flag) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  reporting_ = flag;
}

bool Graphics::GetErrorReporting() {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  return reporting_;
}

// Multiplies a matrix into the open segment's own modelling matrix. The caller holds the lock. A
// non-finite entry rejects the whole matrix before anything is stored.
void Graphics::AppendMatrix(const char* operation, const double m[16]) {
  Segment* segment = Open(operation);
  if (!segment) return;
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(m[i])) {
      Error(operation, "matrix entries must be finite");
      return;
    }
  Mat4 add;
  std::copy(m, m + 16, add.begin());
  auto& local = segment->attributes.modelling;
  // A segment without a matrix counts as having the identity. The new matrix is the right-hand
  // factor, so the order of calls matters: scaling then translating differs from translating then
  // scaling. The product is formed in double and rounded to float once, when stored.
  const Mat4 current = local ? FromFloats(local->data()) : kIdentity;
  const Mat4 product = Multiply(current, add);
  std::array<float, 16> stored;
  for (int i = 0; i < 16; ++i) stored[i] = static_cast<float>(product[i]);
  // The array is allocated on the first matrix only, so a segment that is never transformed
  // carries just a null pointer. ShowExistence counts a modelling matrix by that pointer.
  if (!local) local = std::make_unique<std::array<float, 16>>();
  *local = stored;
}

void Graphics::AppendModellingMatrix(const float matrix[16]) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  if (!matrix) {
    Error("AppendModellingMatrix", "no matrix");
    return;
  }
  // Widening float to double is exact, so this path and the double-based Scale and Translate calls
  // share AppendMatrix without loss.
  double m[16];
  for (int i = 0; i < 16; ++i) m[i] = matrix[i];
  AppendMatrix("AppendModellingMatrix", m);
}

void Graphics::ScaleObject(double x, double y, double z) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  const double m[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
  AppendMatrix("ScaleObject", m);
}

void Graphics::TranslateObject(double x, double y, double z) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // The offsets sit in elements 12 to 14. Non-finite arguments are caught by AppendMatrix, as they
  // are for ScaleObject.
  const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
  AppendMatrix("TranslateObject", m);
}

void Graphics::SetModellingMatrix(const float matrix[16]) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Open("SetModellingMatrix");
  if (!segment) return;
  if (!matrix || !AllFinite(matrix, 16)) {
    Error("SetModellingMatrix", "matrix entries must be finite");
    return;
  }
  std::array<float, 16> stored;
  std::copy(matrix, matrix + 16, stored.begin());
  // Replaces the matrix instead of multiplying into it. The modelling matrix is held by the
  // segment itself, outside the shared attribute entry, so it is written directly and not through
  // SetAttribute.
  segment->attributes.modelling = std::make_unique<std::array<float, 16>>(stored);
}

// With no open segment the error is reported and the identity is written, so the caller's array is
// filled in either case. It must have room for 16 floats.
void Graphics::ShowNetModellingMatrix(float matrix[16]) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Open("ShowNetModellingMatrix");
  const Mat4 net = segment ? NetModellingOf(*segment) : kIdentity;
  for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(net[i]);
}

// Runs the whole search at once and stacks the result for FindSegment to hand out. Segments
// created afterwards are not found. Searches nest: a second Begin hides the first until its End.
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
  // The pattern "/" gives no components, so the match below ends at once and finds the root
  // itself.
  for (std::size_t i = 0; !path.IsRoot() && i < path.size(); ++i) {
    const SegmentPath::Component& c = path[i];
    // Unlike in Resolve, an empty component is refused at the end as well, so a pattern with a
    // trailing "/" is an error.
    if (c.kind() == Step::kEmpty && !c.Quoted()) {
      Error(kOp, "empty segment name in \"" + path.Expanded() + "\"");
      return;
    }
    // Glob lowers only the name, so the pattern has to be in lower case already.
    parts.push_back(ToLower(c.Name()));
    const Step step = SegmentPath::KindOf(parts.back());
    // Names and wildcard patterns become one kind, since Glob handles both. Only the two dot steps
    // and "..." need a branch of their own.
    steps.push_back(step == Step::kHere || step == Step::kUp || step == Step::kAnyDepth ? step : Step::kName);
  }
  // A pattern with one "..." and no step back reaches each segment once; others may reach one
  // by several ways, and each is found once.
  const bool mayRepeat = std::count(steps.begin(), steps.end(), Step::kAnyDepth) > 1 ||
                         std::count(steps.begin(), steps.end(), Step::kUp) > 0;
  std::unordered_set<const Segment*> seen;
  // Repeats are dropped at the second meeting, so a segment keeps the place of its first find.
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
      // At the root a step up simply matches nothing and no error is raised.
      if (s->owner) self(self, s->owner, i + 1);
    } else if (steps[i] == Step::kAnyDepth) {
      // Joins "..." with a following name in one pass to keep depth-first order. Take a root with
      // children a and b, where a has its own child b. For "/.../b" this finds a/b and then b.
      // Matching the name on the root's children first, and descending later, would give b before
      // a/b.
      const bool plainNext = i + 1 < parts.size() && steps[i + 1] == Step::kName;
      // Lets "..." stand for no levels at all. As the last component it therefore finds the
      // starting segment itself and then everything below it.
      if (!plainNext) self(self, s, i + 1);
      // Depth first in creation order: a child is tried as the next component, then entered.
      for (const auto& child : s->children) {
        if (plainNext && Glob(parts[i + 1], child->name)) self(self, child.get(), i + 2);
        // The index stays on "...", so it goes on covering deeper levels.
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
  // Fills the slot opened at the start. The error returns above leave that slot empty, and
  // FindSegment then reports no results.
  searches_.back() = std::move(found);
}

// Returns false both at the end of the results and when no search is active, but only the second
// case records an error.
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
  // HandOut notes which segment the path belongs to, so Resolve can take the same text back
  // without walking the tree. A path cut short by a small buffer no longer matches that note.
  CopyOut(found_.HandOut(tree_, results.back().Get()), out, outSize);
  results.pop_back();
  return true;
}

// Drops the innermost search, finished or not, and the one around it becomes current again.
void Graphics::EndSegmentSearch() {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  if (searches_.empty()) {
    Error("EndSegmentSearch", "no segment search is active");
    return;
  }
  searches_.pop_back();
}

void Graphics::BringToFront(const char* name) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Resolve("BringToFront", name, false);
  // The counter only grows, so the segment brought forward last holds the highest number.
  if (segment) segment->frontOrder = tree_.nextFront_++;
}

void Graphics::CloseSegment() {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  if (open_.empty()) {
    Error("CloseSegment", "no segment is open");
    return;
  }
  // The count goes down while the segment is still on the list; after pop_back there would be no
  // pointer left to reach it by.
  --open_.back()->openCount;
  open_.pop_back();
}

// Optimises a shell held in the caller's arrays, without touching the segment tree. The output
// arrays come with no sizes, so the caller must make them large enough for the result.
void Graphics::ComputeOptimizedShell(int pointCount, const float* points, const float* normals,
                                     int faceListLength, const int* faceList, const char* spec,
                                     int* outPointCount, float* outPoints, int* outFaceListLength,
                                     int* outFaceList, int* vertexMap, int* faceMap) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  static constexpr const char* kOp = "ComputeOptimizedShell";
  // Both counts are zeroed before any check, so after an error the caller reads an empty shell and
  // not stale numbers.
  if (outPointCount) *outPointCount = 0;
  if (outFaceListLength) *outFaceListLength = 0;
  if (!outPointCount || !outPoints || !outFaceListLength || !outFaceList) {
    Error(kOp, "missing output");
    return;
  }
  if (pointCount < 0 || pointCount > kMaxPointCount || faceListLength < 0 ||
      faceListLength > kMaxPointCount * 4) {
    Error(kOp, "count out of range");
    return;
  }
  OptimizeOptions options;
  // The result is built in a local and copied out only on success, so a failure leaves the output
  // arrays untouched.
  OptimizedShell result;
  std::string error;
  if (!ParseOptimizeOptions(spec ? spec : "", &options, &error) ||
      !OptimizeShell(pointCount, points, normals, faceListLength, faceList, options, &result, &error)) {
    Error(kOp, error);
    return;
  }
  *outPointCount = static_cast<int>(result.points.size() / 3);
  std::copy(result.points.begin(), result.points.end(), outPoints);
  *outFaceListLength = static_cast<int>(result.faceList.size());
  std::copy(result.faceList.begin(), result.faceList.end(), outFaceList);
  // The two maps are optional; a null pointer just skips the copy.
  if (vertexMap) std::copy(result.vertexMap.begin(), result.vertexMap.end(), vertexMap);
  if (faceMap) std::copy(result.faceMap.begin(), result.faceMap.end(), faceMap);
}

void Graphics::ComputeTextExtent(const char* segmentName, const char* text, double* width,
                                 double* height) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // Zeroed first, so each later error return leaves an extent of zero. Either pointer may be null
  // if the caller wants only the other.
  if (width) *width = 0;
  if (height) *height = 0;
  Segment* segment = Resolve("ComputeTextExtent", segmentName, false);
  if (!segment) return;
  if (!text || std::strlen(text) > kMaxTextLength) {
    Error("ComputeTextExtent", "no text or text too long");
    return;
  }
  const TextFontInEffect font = TextFontOf(*segment);
  const Face* face = measuredFace_.For(tree_.Fonts(), *font.names);
  // Extents are fractions of a window two units across (the measuring driver's default view):
  // a size in object units spans size / 2 of it, screen-relative sizes twice that.
  double size = font.size;
  // Brings the size to object units, which the division by 2 below turns into a fraction of the
  // window. A screen-relative 0.1 becomes 0.2 and gives height 0.1; 10 pixels become 0.02 and give
  // 0.01; 72 points equal 96 pixels, become 0.192 and give 0.096.
  switch (font.unit) {
    case SizeUnit::kOru: break;
    case SizeUnit::kSru:
    case SizeUnit::kWru: size *= 2; break;
    case SizeUnit::kPixels: size *= 2.0 / 1000; break;
    case SizeUnit::kPoints: size *= 2.0 / 1000 * 96 / 72; break;
  }
  if (width) *width = face->Advance(DecodeText(text)) * size / 2;
  // Depends on the font size alone. An empty text or one with line breaks has the same height.
  if (height) *height = size / 2;
}

// The key is tried as a segment first and then as geometry. Deleting a segment can be refused with
// a message, while deleting geometry reports nothing.
void Graphics::DeleteByKey(HKey key) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  std::string error;
  if (Segment* segment = tree_.SegmentByKey(key)) {
    if (!tree_.Delete(segment, &error)) Error("DeleteByKey", error);
  } else if (Geometry* geometry = tree_.GeometryByKey(key)) {
    tree_.DeleteGeometry(geometry);
  } else {
    Error("DeleteByKey", "no item with key " + std::to_string(key));
  }
}

void Graphics::DeleteSegment(const char* name) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Resolve("DeleteSegment", name, false);
  std::string error;
  // A null segment was already reported by Resolve, so only a refusal from the tree is reported
  // here.
  if (segment && !tree_.Delete(segment, &error)) Error("DeleteSegment", error);
}

HKey Graphics::IncludeSegmentByKey(HKey key) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* owner = Open("IncludeSegmentByKey");
  if (!owner) return host_api::kInvalidKey;
  Segment* target = tree_.SegmentByKey(key);
  if (!target) {
    Error("IncludeSegmentByKey", "no segment with key " + std::to_string(key));
    return host_api::kInvalidKey;
  }
  auto geometry = Geometry::Make(GeoKind::kInclude, nullptr, 0);
  geometry->extra = std::make_unique<GeometryExtra>();
  // The include holds the target's id and not a pointer, so deleting the target leaves no dangling
  // reference. ShowExistence looks the id up and skips includes whose target is gone.
  geometry->extra->target = target->id;
  Geometry* raw = geometry.get();
  tree_.AddGeometry(owner, std::move(geometry), true);
  return raw->key;
}

// Shared last step of the insert calls. The caller holds the lock and has checked its arguments:
// points must hold 3 * count floats. With no open segment nothing is inserted, and extra is freed
// on return.
HKey Graphics::Insert(const char* operation, GeoKind kind, const float* points, int count,
                      std::unique_ptr<GeometryExtra> extra, std::string_view text) {
  Segment* owner = Open(operation);
  if (!owner) return host_api::kInvalidKey;
  auto geometry = Geometry::Make(kind, points, static_cast<std::size_t>(count), text);
  geometry->extra = std::move(extra);
  // Ownership moves to the tree in the next step, so a plain pointer is kept to read the key
  // afterwards.
  Geometry* raw = geometry.get();
  tree_.AddGeometry(owner, std::move(geometry), false);
  return raw->key;
}

HKey Graphics::InsertCircularArc(const float start[3], const float middle[3], const float end[3]) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  if (!start || !middle || !end) {
    Error("InsertCircularArc", "missing point");
    return host_api::kInvalidKey;
  }
  // Insert wants one run of coordinates, so the three points are laid end to end as start, middle,
  // end.
  const float points[9] = {start[0], start[1], start[2], middle[0], middle[1],
                           middle[2], end[0],   end[1],   end[2]};
  return Insert("InsertCircularArc", GeoKind::kCircularArc, points, 3);
}

HKey Graphics::InsertMarker(double x, double y, double z) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  const float point[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  return Insert("InsertMarker", GeoKind::kMarker, point, 1);
}

HKey Graphics::InsertPolygon(int count, const float* points) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // The limit is inclusive. A null array and a count out of range share one message.
  if (count < 3 || count > kMaxPointCount || !points) {
    Error("InsertPolygon", "a polygon needs 3 or more points");
    return host_api::kInvalidKey;
  }
  return Insert("InsertPolygon", GeoKind::kPolygon, points, count);
}

HKey Graphics::InsertPolyline(int count, const float* points) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  if (count < 2 || count > kMaxPointCount || !points) {
    Error("InsertPolyline", "a polyline needs 2 or more points");
    return host_api::kInvalidKey;
  }
  return Insert("InsertPolyline", GeoKind::kPolyline, points, count);
}

HKey Graphics::InsertText(double x, double y, double z, const char* text) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  if (!text || std::strlen(text) > kMaxTextLength) {
    Error("InsertText", "no text or text too long");
    return host_api::kInvalidKey;
  }
  const float point[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  return Insert("InsertText", GeoKind::kText, point, 1, nullptr, text);
}

HKey Graphics::KInsertImage(double x, double y, double z, const char* format, int width,
                            int height, const void* pixels) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  static constexpr const char* kOp = "KInsertImage";
  ParseResult parsed = ParseOptions(format ? format : "");
  if (!parsed.ok || parsed.options.empty()) {
    Error(kOp, "bad image format: " + (parsed.ok ? std::string("empty") : parsed.error));
    return host_api::kInvalidKey;
  }
  // The first option is the pixel format and decides the bytes per pixel; the others may only be
  // the names checked further down.
  const std::string kind = parsed.options[0].name;
  int bytes = 0;
  if (kind == "rgb") bytes = 3;
  else if (kind == "rgba") bytes = 4;
  else if (kind == "grayscale" || kind == "gray" || kind == "mapped 8") bytes = 1;
  // bytes is still 0 when no format name matched. A format given with a value is refused too,
  // since the name alone selects it.
  if (!bytes || parsed.options[0].value.present) {
    Error(kOp, "unknown image format \"" + parsed.options[0].rawName + "\"");
    return host_api::kInvalidKey;
  }
  for (std::size_t i = 1; i < parsed.options.size(); ++i) {
    const std::string& n = parsed.options[i].name;
    if (n != "texture options" && n != "name" && n != "local") {
      Error(kOp, "unknown image option \"" + parsed.options[i].rawName + "\"");
      return host_api::kInvalidKey;
    }
  }
  // The cast comes first so that the whole product is computed in size_t. As int it would overflow
  // at the largest allowed sides, 65536 by 65536.
  if (width <= 0 || height <= 0 || width > 65536 || height > 65536 ||
      static_cast<std::size_t>(width) * height * bytes > kMaxImageBytes || !pixels) {
    Error(kOp, "bad image size or no pixels");
    return host_api::kInvalidKey;
  }
  auto extra = std::make_unique<GeometryExtra>();
  extra->format = kind;
  extra->width = width;
  extra->height = height;
  const auto* p = static_cast<const std::uint8_t*>(pixels);
  // The pixels are copied, so the caller may free its buffer after the call. Rows must follow each
  // other without padding: a 10 by 4 "rgb" image is read as exactly 120 bytes.
  extra->pixels.assign(p, p + static_cast<std::size_t>(width) * height * bytes);
  const float point[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  return Insert(kOp, GeoKind::kImage, point, 1, std::move(extra));
}

HKey Graphics::KInsertShell(int pointCount, const float* points, int faceListLength,
                            const int* faceList) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  static constexpr const char* kOp = "KInsertShell";
  std::string error;
  // A shell with no points is allowed, and then points may be null.
  if (pointCount < 0 || pointCount > kMaxPointCount || (pointCount && !points) ||
      faceListLength > kMaxPointCount * 4) {
    Error(kOp, "bad point count");
    return host_api::kInvalidKey;
  }
  // The face list is checked against the point count before it is copied, so a bad list never gets
  // into the tree.
  if (!ValidFaceList(pointCount, faceList, faceListLength, &error)) {
    Error(kOp, error);
    return host_api::kInvalidKey;
  }
  auto extra = std::make_unique<GeometryExtra>();
  extra->faceList.assign(faceList, faceList + faceListLength);
  return Insert(kOp, GeoKind::kShell, points, pointCount, std::move(extra));
}

HKey Graphics::KOpenSegment(const char* name) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Resolve("KOpenSegment", name, true);
  if (!segment) return host_api::kInvalidKey;
  // Each successful open needs its own CloseSegment, even if the same segment is opened twice. A
  // failed open pushes nothing and must not be paired with a close.
  Push(segment);
  return segment->key;
}

HKey Graphics::OpenSegment(const char* name) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Resolve("OpenSegment", name, true);
  if (!segment) return host_api::kInvalidKey;
  Push(segment);
  return segment->key;
}

// Needs no open segment and never creates one, since a key can only name a segment that exists.
void Graphics::OpenSegmentByKey(HKey key) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = tree_.SegmentByKey(key);
  if (!segment) {
    Error("OpenSegmentByKey", "no segment with key " + std::to_string(key));
    return;
  }
  Push(segment);
}

void Graphics::MSetVertexNormals(HKey shell, int first, int count, const float* normals) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Geometry* geometry = tree_.GeometryByKey(shell);
  if (!geometry || geometry->kind != GeoKind::kShell) {
    Error("MSetVertexNormals", "no shell with key " + std::to_string(shell));
    return;
  }
  const int points = static_cast<int>(geometry->Points().size() / 3);
  // Written as count > points - first because first + count could overflow. For a shell of 8
  // points, first 6 with count 2 passes and count 3 fails; first 8 passes only with count 0.
  if (first < 0 || count < 0 || first > points || count > points - first || (count && !normals)) {
    Error("MSetVertexNormals", "vertex range out of the shell");
    return;
  }
  auto& stored = geometry->extra->normals;
  // The first call makes room for a normal at every point, filled with zeros, so vertices not yet
  // given one read as a zero vector. Later calls overwrite just their own range.
  if (stored.empty()) stored.assign(geometry->Points().size(), 0.0f);
  std::copy(normals, normals + 3 * static_cast<std::size_t>(count), stored.begin() + 3 * first);
}

void Graphics::RenumberKey(HKey key, HKey newKey, const char* scope) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // A null scope becomes an empty one and is refused below, so the caller has to name a scope.
  const std::string s = ToLower(Trim(scope ? scope : ""));
  // Keys are unique across the whole tree, so a local renumbering is a global one too.
  if (s != "global" && s != "g" && s != "local" && s != "l") {
    Error("RenumberKey", "unknown key scope \"" + s + "\"");
    return;
  }
  std::string error;
  if (!tree_.Renumber(key, newKey, &error)) Error("RenumberKey", error);
}

void Graphics::SetCallback(const char* spec) {
  SetAttribute("SetCallback", ChangeKey().Add(spec).View(), [&](Attributes& a, std::string* error) {
    return ApplyCallbackSpec(
        spec ? spec : "", [this](std::string_view n) { return tree_.CallbackDefined(n); },
        &a.callbacks, error);
  });
}

void Graphics::SetColor(const char* spec) {
  SetAttribute("SetColor", ChangeKey().Add(spec).View(), [&](Attributes& a, std::string* error) {
    return ApplyColorSpec(spec ? spec : "", &a.color, error);
  });
}

void Graphics::SetColorByValue(const char* which, const char* colorSpace, double r, double g,
                               double b) {
  // The key must hold every argument the function reads. One left out would let two different
  // calls share a memo slot, and the second would get the first one's colour.
  SetAttribute("SetColorByValue", ChangeKey().Add(which).Add(colorSpace).Add(r).Add(g).Add(b).View(), [&](Attributes& a, std::string* error) {
    return ApplyColorByValue(which ? which : "", colorSpace ? colorSpace : "", r, g, b, &a.color,
                             error);
  });
}

void Graphics::SetDriverOptions(const char* spec) {
  SetAttribute("SetDriverOptions", [&](Attributes& a, std::string* error) {
    return ApplyDriverSpec(spec ? spec : "", &a.driverOptions, error);
  });
}

void Graphics::SetHandedness(const char* spec) {
  SetAttribute("SetHandedness", [&](Attributes& a, std::string* error) {
    std::string value;
    if (!ParseHandedness(spec ? spec : "", &value, error)) return false;
    a.handedness = value;
    return true;
  });
}

void Graphics::SetHeuristics(const char* spec) {
  SetAttribute("SetHeuristics", ChangeKey().Add(spec).View(), [&](Attributes& a, std::string* error) {
    return ApplyHeuristicsSpec(spec ? spec : "", &a.heuristics, error);
  });
}

void Graphics::SetLinePattern(const char* spec) {
  SetAttribute("SetLinePattern", ChangeKey().Add(spec).View(), [&](Attributes& a, std::string* error) {
    std::string value;
    if (!ParseLinePattern(spec ? spec : "", &value, error)) return false;
    a.linePattern = value;
    return true;
  });
}

void Graphics::SetLineWeight(double weight) {
  SetAttribute("SetLineWeight", ChangeKey().Add(weight).View(), [&](Attributes& a, std::string* error) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(weight >= 0 && weight <= 1e4)) {
      *error = "line weight out of range";
      return false;
    }
    a.lineWeight = weight;
    return true;
  });
}

void Graphics::SetMarkerSymbol(const char* spec) {
  SetAttribute("SetMarkerSymbol", ChangeKey().Add(spec).View(), [&](Attributes& a, std::string* error) {
    std::string value;
    if (!ParseMarkerSymbol(spec ? spec : "", &value, error)) return false;
    a.markerSymbol = value;
    return true;
  });
}

void Graphics::SetRenderingOptions(const char* spec) {
  SetAttribute("SetRenderingOptions", [&](Attributes& a, std::string* error) {
    return ApplyRenderingSpec(spec ? spec : "", &a.rendering, error);
  });
}

void Graphics::SetTextAlignment(const char* spec) {
  SetAttribute("SetTextAlignment", ChangeKey().Add(spec).View(), [&](Attributes& a, std::string* error) {
    std::string value;
    if (!ParseTextAlignment(spec ? spec : "", &value, error)) return false;
    a.textAlignment = value;
    return true;
  });
}

void Graphics::SetTextFont(const char* spec) {
  SetAttribute("SetTextFont", ChangeKey().Add(spec).View(), [&](Attributes& a, std::string* error) {
    // A font string sets the same parts of a font wherever it is applied: what it sets is
    // parsed once and laid over the segment's font, as applying the string itself would.
    const TextFontAttr* known = fontSpecs_.Parts(spec ? spec : "", error);
    if (!known) return false;
    const TextFontAttr& parts = *known;
    // Starts from the segment's own font, or from an empty one. A string that sets only a size
    // therefore keeps the names, transforms and rotation set earlier.
    TextFontAttr font = a.textFont.value_or(TextFontAttr{});
    if (parts.names) font.names = parts.names;
    // The unit travels with the size, because a size kept with another string's unit would change
    // its meaning.
    if (parts.size) font.size = parts.size, font.unit = parts.unit;
    if (parts.transforms) font.transforms = parts.transforms;
    if (parts.rotation) font.rotation = parts.rotation;
    a.textFont = std::move(font);
    return true;
  });
}

void Graphics::SetTextPath(double x, double y, double z) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Open("SetTextPath");
  if (!segment) return;
  // A zero vector has no direction and is refused. Any other length is stored as given, without
  // normalising, and ShowTextPath returns it the same way.
  if (!Finite(x, y, z) || (x == 0 && y == 0 && z == 0)) {
    Error("SetTextPath", "a text path needs a finite, non-zero direction");
    return;
  }
  auto& path = segment->attributes.textPath;
  if (!path) path = std::make_unique<std::array<double, 3>>();
  *path = {x, y, z};
}

void Graphics::SetUserOptions(const char* spec) {
  SetAttribute("SetUserOptions", [&](Attributes& a, std::string* error) {
    return ApplyNamedValues(spec ? spec : "", &a.userOptions, error);
  });
}

void Graphics::SetUserValue(std::intptr_t value) {
  SetAttribute("SetUserValue", [&](Attributes& a, std::string*) {
    a.userValue = value;
    return true;
  });
}

// Visibility is held by the segment itself and not in the shared entry, so it is edited in place,
// with no copy, comparison or memo.
void Graphics::SetVisibility(const char* spec) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Open("SetVisibility");
  if (!segment) return;
  std::string error;
  if (!ApplyVisibilitySpec(spec ? spec : "", &segment->attributes.visibility, &error))
    Error("SetVisibility", error);
}

void Graphics::UnSetOneRenderingOption(const char* name) {
  SetAttribute("UnSetOneRenderingOption", [&](Attributes& a, std::string* error) {
    // Case and outer blanks do not matter in the name. Unsetting an option that was not set
    // succeeds and changes nothing.
    const std::string n = ToLower(Trim(name ? name : ""));
    if (n == "attribute lock") a.rendering.lock.reset();
    else if (n == "hsra" || n == "hidden surface removal algorithm") a.rendering.hsra.reset();
    else {
      *error = "unknown rendering option \"" + n + "\"";
      return false;
    }
    return true;
  });
}

void Graphics::SetPolygonalClipRegion(int count, const float* points, const char* spec) {
  SetAttribute("SetPolygonalClipRegion", [&](Attributes& a, std::string* error) {
    if (count < 3 || count > kMaxPointCount || !points) {
      *error = "a clip region needs 3 or more points";
      return false;
    }
    // The earlier checks on points and count must come first, since this reads 3 * count floats
    // from the array.
    if (!AllFinite(points, 3 * static_cast<std::size_t>(count))) {
      *error = "clip points must be finite";
      return false;
    }
    const std::string space = ToLower(Trim(spec ? spec : ""));
    if (space != "world" && space != "object") {
      *error = "unknown clip space \"" + space + "\"";
      return false;
    }
    // The points are copied into the region, so the caller keeps its array. A new region replaces
    // the old one whole.
    a.clip = ClipRegion{std::vector<float>(points, points + 3 * count), space};
    return true;
  });
}

// What ShowExistence counts for each filter name.
enum class Existence : std::uint8_t {
  kUnknown, kSelf, kSegments, kIncludes, kGeometry, kPolylines, kPolygons, kArcs, kMarkers,
  kText, kShells, kImages, kColor, kVisibility, kRendering, kHeuristics, kHandedness,
  kLineWeight, kLinePattern, kMarkerSymbol, kTextFont, kTextAlignment, kTextPath, kUserValue,
  kUserOptions, kCallback, kDriverOptions, kClip, kModelling,
};

namespace {

Existence ExistenceOf(const Option& option) {
  // Built once, on the first call. The keys view string literals, which live as long as the
  // program. Several names may share one value, such as "lines" and "polylines".
  static const std::unordered_map<std::string_view, Existence> kNames = {
      {"self", Existence::kSelf},
      {"segments", Existence::kSegments},
      {"subsegments", Existence::kSegments},
      {"includes", Existence::kIncludes},
      {"geometry", Existence::kGeometry},
      {"polylines", Existence::kPolylines},
      {"lines", Existence::kPolylines},
      {"polygons", Existence::kPolygons},
      {"circular arcs", Existence::kArcs},
      {"arcs", Existence::kArcs},
      {"markers", Existence::kMarkers},
      {"text", Existence::kText},
      {"shells", Existence::kShells},
      {"images", Existence::kImages},
      {"color", Existence::kColor},
      {"visibility", Existence::kVisibility},
      {"rendering options", Existence::kRendering},
      {"heuristics", Existence::kHeuristics},
      {"handedness", Existence::kHandedness},
      {"line weight", Existence::kLineWeight},
      {"line pattern", Existence::kLinePattern},
      {"marker symbol", Existence::kMarkerSymbol},
      {"text font", Existence::kTextFont},
      {"text alignment", Existence::kTextAlignment},
      {"text path", Existence::kTextPath},
      {"user value", Existence::kUserValue},
      {"user options", Existence::kUserOptions},
      {"callback", Existence::kCallback},
      {"driver options", Existence::kDriverOptions},
      {"clip region", Existence::kClip},
      {"polygonal clip region", Existence::kClip},
      {"modelling matrix", Existence::kModelling},
  };
  // A filter is a bare name. One with a value or a negation counts as unknown even if the name
  // itself is in the table.
  if (option.value.present || option.negated) return Existence::kUnknown;
  const auto it = kNames.find(option.name);
  return it == kNames.end() ? Existence::kUnknown : it->second;
}
}  // namespace

int Graphics::ShowExistence(const char* filter) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Open("ShowExistence");
  if (!segment) return 0;
  // Repeated filter texts are parsed and classified once. counts[i] belongs to options[i], and the
  // loop below relies on the two running in step.
  const ExistenceFilterMemo::Filter& known = existence_.For(filter ? filter : "", ExistenceOf);
  const ParseResult& parsed = known.parsed;
  if (!parsed.ok) {
    Error("ShowExistence", parsed.error);
    return 0;
  }
  const Attributes& a = segment->attributes.Shared();
  auto countKind = [segment](GeoKind kind) {
    return static_cast<int>(std::count_if(segment->geometry.begin(), segment->geometry.end(),
                                          [kind](const auto& g) { return g->kind == kind; }));
  };
  // The result is a sum over the filters: "color" and "segments" on a segment with a colour and
  // three children give 1 + 3 = 4. A filter named twice is counted twice.
  int total = 0;
  for (std::size_t i = 0; i < parsed.options.size(); ++i) {
    int count = 0;
    switch (known.counts[i]) {
      case Existence::kUnknown:
        Error("ShowExistence", "unknown filter \"" + parsed.options[i].rawName + "\"");
        // One unknown filter makes the whole answer 0, whatever was counted before it.
        return 0;
      case Existence::kSelf: count = 1; break;
      case Existence::kSegments: count = static_cast<int>(segment->children.size()); break;
      case Existence::kIncludes:
        for (const auto& g : segment->includes) count += tree_.SegmentById(g->extra->target) != nullptr;
        break;
      case Existence::kGeometry: count = static_cast<int>(segment->geometry.size()); break;
      case Existence::kPolylines: count = countKind(GeoKind::kPolyline); break;
      case Existence::kPolygons: count = countKind(GeoKind::kPolygon); break;
      case Existence::kArcs: count = countKind(GeoKind::kCircularArc); break;
      case Existence::kMarkers: count = countKind(GeoKind::kMarker); break;
      case Existence::kText: count = countKind(GeoKind::kText); break;
      case Existence::kShells: count = countKind(GeoKind::kShell); break;
      case Existence::kImages: count = countKind(GeoKind::kImage); break;
      // From here on the filters ask about attributes set on this segment itself, and each adds 0
      // or 1.
      case Existence::kColor: count = a.color.set != 0; break;
      case Existence::kVisibility: count = segment->attributes.visibility.set != 0; break;
      case Existence::kRendering: count = a.rendering.lock || a.rendering.hsra; break;
      // Heuristics count as set when their formatted text is not empty, so this test follows
      // whatever FormatHeuristics writes.
      case Existence::kHeuristics: count = !FormatHeuristics(a.heuristics).empty(); break;
      case Existence::kHandedness: count = a.handedness.has_value(); break;
      case Existence::kLineWeight: count = a.lineWeight.has_value(); break;
      case Existence::kLinePattern: count = a.linePattern.has_value(); break;
      case Existence::kMarkerSymbol: count = a.markerSymbol.has_value(); break;
      case Existence::kTextFont: count = a.textFont.has_value(); break;
      case Existence::kTextAlignment: count = a.textAlignment.has_value(); break;
      case Existence::kTextPath: count = segment->attributes.textPath != nullptr; break;
      case Existence::kUserValue: count = a.userValue.has_value(); break;
      case Existence::kUserOptions: count = !a.userOptions.empty(); break;
      case Existence::kCallback: count = !a.callbacks.empty(); break;
      case Existence::kDriverOptions: count = !a.driverOptions.empty(); break;
      case Existence::kClip: count = a.clip.has_value(); break;
      case Existence::kModelling: count = segment->attributes.modelling != nullptr; break;
    }
    total += count;
  }
  return total;
}

void Graphics::ShowOwner(const char* name, char* out, std::size_t outSize) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // Emptied first, so a failed call leaves "" and not the text of an earlier one.
  CopyOut("", out, outSize);
  Segment* segment = Resolve("ShowOwner", name, false);
  if (!segment) return;
  if (!segment->owner) {
    Error("ShowOwner", "the root has no owner");
    return;
  }
  CopyOut(tree_.FullPath(segment->owner), out, outSize);
}

void Graphics::ShowPathnameExpansion(const char* name, char* out, std::size_t outSize) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  CopyOut("", out, outSize);
  Segment* segment = Resolve("ShowPathnameExpansion", name, false);
  // The full path comes from the segment found, so aliases, dots and relative names are gone from
  // the result. The segment must exist; nothing is created.
  if (segment) CopyOut(tree_.FullPath(segment), out, outSize);
}

void Graphics::ShowSegment(HKey key, char* out, std::size_t outSize) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  CopyOut("", out, outSize);
  Segment* segment = tree_.SegmentByKey(key);
  if (!segment) {
    Error("ShowSegment", "no segment with key " + std::to_string(key));
    return;
  }
  CopyOut(tree_.FullPath(segment), out, outSize);
}

void Graphics::ShowTextFont(char* out, std::size_t outSize) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  CopyOut("", out, outSize);
  Segment* segment = Open("ShowTextFont");
  // A segment without a font of its own gives "" and records no error, unlike ShowTextPath, which
  // reports an unset path.
  if (!segment || !segment->attributes.Shared().textFont) return;
  // The text is looked up by attribute entry, so segments that share an entry can share the
  // formatted text.
  CopyOut(shownFonts_.Text(segment->attributes.Entry()), out, outSize);
}

void Graphics::ShowTextPath(float* x, float* y, float* z) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // This default is written out whenever no path can be read, with an error recorded, so the
  // outputs always get a usable direction.
  std::array<double, 3> path{1, 0, 0};
  Segment* segment = Open("ShowTextPath");
  if (segment && segment->attributes.textPath) path = *segment->attributes.textPath;
  else if (segment) Error("ShowTextPath", "no text path is set here");
  if (x) *x = static_cast<float>(path[0]);
  if (y) *y = static_cast<float>(path[1]);
  if (z) *z = static_cast<float>(path[2]);
}

}  // namespace qdw::host
