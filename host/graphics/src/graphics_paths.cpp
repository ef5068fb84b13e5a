// The graphics interface: the segment a path names, found or made.
#include "host/graphics/graphics.h"

#include <string>

#include "host/graphics/segment_path.h"

namespace qdw::host {

Segment* Graphics::Resolve(const char* operation, const char* pathText, bool create) {
  if (!pathText) {
    Error(operation, "no segment name");
    return nullptr;
  }
  // The path of the search result handed out last, as given: that segment, if it still lives.
  if (Segment* found = found_.Find(tree_, pathText)) return found;
  const SegmentPath path(pathText);
  if (path.problem() == SegmentPath::Problem::kEmpty) {
    Error(operation, "empty segment name");
    return nullptr;
  }
  if (path.problem() == SegmentPath::Problem::kUnknownAlias) {
    Error(operation, path.ProblemText());
    return nullptr;
  }
  Segment* current = path.Absolute() ? tree_.Root() : Open(operation);
  if (!current) return nullptr;
  if (path.problem() != SegmentPath::Problem::kNone) {
    Error(operation, path.ProblemText());
    return nullptr;
  }
  if (path.IsRoot()) return current;
  // Check the whole path before creating any of it: names, dots and a trailing "/".
  for (std::size_t i = 0; !path.AllNames() && i < path.size(); ++i) {
    const SegmentPath::Component& c = path[i];
    const bool trailing = i + 1 == path.size() && i > 0;
    if ((c.kind() == SegmentPath::Kind::kEmpty && !trailing) || (c.Quoted() && c.Name().empty()) ||
        c.kind() == SegmentPath::Kind::kPattern || c.kind() == SegmentPath::Kind::kAnyDepth) {
      Error(operation, "bad segment path \"" + path.Expanded() + "\"");
      return nullptr;
    }
  }
  if (!path.Absolute() && path.size() == 1 && path[0].kind() == SegmentPath::Kind::kName)
    return OpenChild(operation, current, path[0].Name(), create);
  return Walk(operation, path, current, create);
}

Segment* Graphics::OpenChild(const char* operation, Segment* owner, std::string_view name,
                             bool create) {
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

Segment* Graphics::Walk(const char* operation, const SegmentPath& path, Segment* current,
                        bool create) {
  // A path of names from the root goes on from where it last parted from the one before.
  const bool remembered = path.Absolute() && path.AllNames();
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
        if (!current->owner) {
          Error(operation, "the root has no owner");
          return nullptr;
        }
        current = current->owner;
        break;
      default:
        current = tree_.Child(current, c.Name(), create, &error);
        if (current && remembered) walks_.Walked(c.End(), current);
        break;
    }
  }
  if (remembered) walks_.Finish(path);
  if (!current) Error(operation, error);
  return current;
}

}  // namespace qdw::host
