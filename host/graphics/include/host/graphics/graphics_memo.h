// What one graphics interface remembers between calls, a class for each thing remembered. A
// builder makes millions of calls that repeat a few names, paths, changes and questions; each
// memo makes a repeat one look-up. Segments are checked by their ids, which are never reused,
// so a deleted segment is never handed back; attribute sets are held while remembered, so their
// addresses are not reused. Memos that hold sets are cleared by their owner under the tree's lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/graphics/hash.h"
#include "host/graphics/options.h"
#include "host/graphics/segment_path.h"
#include "host/graphics/segment_tree.h"

namespace qdw::host {

// A segment as it was when remembered: still that segment while the tree knows its id by it.
class SegmentRef {
 public:
  SegmentRef() = default;
  explicit SegmentRef(Segment* segment) : segment_(segment), id_(segment ? segment->id : 0) {}
  // The segment, or null when it is gone.
  Segment* Live(const SegmentTree& tree) const {
    return segment_ && tree.SegmentById(id_) == segment_ ? segment_ : nullptr;
  }
  Segment* Get() const { return segment_; }

 private:
  Segment* segment_ = nullptr;
  std::uint64_t id_ = 0;
};

// Children found by name, by their owner and the name exactly as written, in a slot chosen by
// both: a builder opens the same few attribute segments below each owner over and over.
class ChildMemo {
 public:
  class Slot {
   public:
    // The child this slot remembers for owner and name, if it does and the child lives.
    Segment* Find(const SegmentTree& tree, const Segment* owner, std::string_view name) const {
      return owner_ == owner && name_ == name ? child_.Live(tree) : nullptr;
    }
    void Remember(const Segment* owner, std::string_view name, Segment* child) {
      owner_ = owner;
      name_.assign(name);
      child_ = SegmentRef(child);
    }

   private:
    const Segment* owner_ = nullptr;
    std::string name_;
    SegmentRef child_;
  };
  Slot& For(const Segment* owner, std::string_view name) {
    return slots_[Hash().Pointer(owner).Bytes(name).Finish() % slots_.size()];
  }

 private:
  std::array<Slot, 512> slots_;
};

// The last absolute path of names walked, with the segment at the end of each of its
// components: a builder opens the same driver path over and over, and a search hands out paths
// in tree order, each sharing most of the one before.
class PathWalkMemo {
 public:
  struct Start {
    Segment* segment = nullptr;  // null: from the root
    std::size_t components = 0;  // how many of the path's components that segment ends
  };
  // Where a walk of path may start: after the deepest component it shares whole with the last
  // walk, if that segment still lives. What was remembered after it is forgotten.
  Start Resume(const SegmentTree& tree, const SegmentPath& path);
  // Each component walked, in order (whose end in the path's text is end), then the path.
  void Walked(std::size_t end, Segment* segment) { steps_.push_back({end, SegmentRef(segment)}); }
  void Finish(const SegmentPath& path) {
    text_.assign(path.Text().substr(0, steps_.empty() ? 0 : steps_.back().end));
  }

 private:
  struct Step {
    std::size_t end;
    SegmentRef segment;
  };
  std::string text_;  // the text of the path up to the end of the last step
  std::vector<Step> steps_;
};

// The search result handed out last, with the path it was handed out by, and the path of its
// owner: a caller opens a result next by that very path, and a search's results are mostly
// siblings, whose paths differ in their last name only.
class FoundPathMemo {
 public:
  // The result handed out last, if path is the one it was handed out by and it still lives.
  Segment* Find(const SegmentTree& tree, const char* path) const {
    return found_.Get() && path_ == path ? found_.Live(tree) : nullptr;
  }
  // Remembers a live result as handed out now, and gives its path.
  const std::string& HandOut(const SegmentTree& tree, Segment* result);

 private:
  SegmentRef found_;
  std::string path_;
  SegmentRef owner_;
  std::string ownerPath_;
};

// Attribute changes made before: the set a segment had, the change (the operation and its
// arguments as bytes), and the set it gave. A builder makes the same few changes to millions of
// segments, and sets are shared, so a repeat is one look-up. Each slot holds a use of both sets.
class AttributeChangeMemo {
 public:
  class Slot {
   public:
    bool Holds(const char* operation, const SharedAttributes* from, std::string_view change) const {
      return operation_ == operation && from_ == from && change_ == change;
    }
    SharedAttributes* To() const { return to_; }
    // Remembers a change, taking over the use of from that the caller holds, and taking one of to.
    void Remember(const char* operation, SharedAttributes* from, std::string_view change,
                  SharedAttributes* to);
    void Clear();

   private:
    const char* operation_ = nullptr;
    SharedAttributes* from_ = nullptr;
    SharedAttributes* to_ = nullptr;
    std::string change_;
  };
  Slot& For(const char* operation, const SharedAttributes* from, std::string_view change) {
    return slots_[Hash().Pointer(from).Pointer(operation).Bytes(change).Finish() % slots_.size()];
  }
  void Clear() {
    for (Slot& slot : slots_) slot.Clear();
  }

 private:
  std::array<Slot, 256> slots_;
};

// Text font specs met before, as the parts of a font each sets: a drawing's text segments share
// a few of them.
class FontSpecMemo {
 public:
  // The parts spec sets, parsed when first met; null with *error when it does not parse.
  const TextFontAttr* Parts(const std::string& spec, std::string* error);

 private:
  static constexpr std::size_t kMaxSpecs = 256;
  struct HashText {
    std::size_t operator()(const std::string& text) const { return Hash().Bytes(text).Finish(); }
  };
  std::unordered_map<std::string, TextFontAttr, HashText> specs_;
};

// Text fonts as last shown, by the attribute set that holds them (a use of which is held).
class ShownFontMemo {
 public:
  // The text of the font of entry, which has one.
  const std::string& Text(SharedAttributes* entry) {
    Slot& slot = slots_[Hash().Pointer(entry).Finish() % slots_.size()];
    return slot.entry == entry ? slot.text : Remember(slot, entry);
  }
  void Clear();

 private:
  struct Slot {
    SharedAttributes* entry = nullptr;
    std::string text;
  };
  const std::string& Remember(Slot& slot, SharedAttributes* entry);
  std::array<Slot, 16> slots_;
};

// The face found last for a text's font names: faces live as long as the process.
class MeasuredFaceMemo {
 public:
  const Face* For(FontLibrary& fonts, const std::vector<std::string>& names) {
    if (!face_ || names_ != names) {
      face_ = fonts.Resolve(names);
      names_ = names;
    }
    return face_;
  }

 private:
  const Face* face_ = nullptr;
  std::vector<std::string> names_;
};

// What ShowExistence counts for a filter name; its values are the query's own.
enum class Existence : std::uint8_t;

// The filter ShowExistence was given last, parsed, with what each of its options counts: a
// caller asks the same question of many segments.
class ExistenceFilterMemo {
 public:
  struct Filter {
    ParseResult parsed;
    std::vector<Existence> counts;  // one for each option parsed
  };
  const Filter& For(std::string_view text, Existence (*classify)(const Option&));

 private:
  bool parsedOnce_ = false;
  std::string text_;
  Filter filter_;
};

}  // namespace qdw::host
