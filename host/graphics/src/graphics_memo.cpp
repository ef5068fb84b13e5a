/*
 * Remembers the results of earlier lookups, parses and formatting so that repeated requests can
 * skip the work. Remembered segments are checked with Live against the tree before they are
 * reused, while shared attribute entries are kept through pool reference counts. For walks,
 * Graphics::Walk calls Resume first, reports each further segment with Walked, and closes with
 * Finish.
 */
#include "host/graphics/graphics_memo.h"

namespace qdw::host {

PathWalkMemo::Start PathWalkMemo::Resume(const SegmentTree& tree, const SegmentPath& path) {
  const std::string_view text = path.Text();
  std::size_t same = 0;
  while (same < text.size() && same < text_.size() && text[same] == text_[same]) ++same;
  // Only the deepest step shared whole is tried: a walk from there is what a walk from the
  // root would give, since segments are never renamed or moved.
  Start start;
  for (std::size_t i = steps_.size(); i-- > 0;) {
    const Step& step = steps_[i];
    // A step must end at a whole name. After "/a/b", the text "/a/bc" shares four characters, but
    // the step for "b" is followed by "c", so the one for "a" is tried.
    if (step.end <= same && (step.end == text.size() || text[step.end] == '/')) {
      if (Segment* segment = step.segment.Live(tree)) start = {segment, i + 1};
      break;
    }
  }
  steps_.resize(start.components);
  return start;
}

const std::string& FoundPathMemo::HandOut(const SegmentTree& tree, Segment* result) {
  found_ = SegmentRef(result);
  // Segments are never renamed or moved, and ids are never reused: while the owner lives
  // under its id, its path stands.
  Segment* owner = result->owner;
  // Results with the same owner reuse its stored path and add only the child's name. A result
  // without an owner always takes the full route.
  if (owner && owner == owner_.Live(tree)) {
    tree.WriteChildPath(ownerPath_, result, &path_);
  } else {
    tree.WritePath(result, &path_);
    owner_ = SegmentRef(owner);
    if (owner) tree.WritePath(owner, &ownerPath_);
  }
  return path_;
}

void AttributeChangeMemo::Slot::Remember(const char* operation, SharedAttributes* from,
                                         std::string_view change, SharedAttributes* to) {
  AttributePool::Release(from_);
  AttributePool::Release(to_);
  operation_ = operation;
  from_ = from;
  to_ = to;
  AttributePool::Retain(to_);
  change_.assign(change);
}

void AttributeChangeMemo::Slot::Clear() {
  AttributePool::Release(from_);
  AttributePool::Release(to_);
  *this = Slot();
}

const TextFontAttr* FontSpecMemo::Parts(const std::string& spec, std::string* error) {
  auto known = specs_.find(spec);
  if (known == specs_.end()) {
    TextFontAttr parts;
    if (!ApplyTextFontSpec(spec, &parts, error)) return nullptr;
    // Clearing the full map ends the life of every pointer returned earlier, so callers must not
    // keep one across calls.
    if (specs_.size() >= kMaxSpecs) specs_.clear();
    known = specs_.emplace(spec, std::move(parts)).first;
  }
  return &known->second;
}

const std::string& ShownFontMemo::Remember(Slot& slot, SharedAttributes* entry) {
  // Retaining before releasing keeps the entry alive when the slot already holds the same one.
  AttributePool::Retain(entry);
  AttributePool::Release(slot.entry);
  slot.entry = entry;
  slot.text = FormatTextFont(*entry->value.textFont);
  return slot.text;
}

void ShownFontMemo::Clear() {
  for (Slot& slot : slots_) {
    AttributePool::Release(slot.entry);
    slot = Slot();
  }
}

const ExistenceFilterMemo::Filter& ExistenceFilterMemo::For(std::string_view text,
                                                            Existence (*classify)(const Option&)) {
  // Only the text is compared, so all calls on one memo must pass the same classify function.
  if (!parsedOnce_ || text_ != text) {
    parsedOnce_ = true;
    text_.assign(text);
    filter_.parsed = ParseOptions(text);
    filter_.counts.clear();
    for (const Option& option : filter_.parsed.options) filter_.counts.push_back(classify(option));
  }
  return filter_;
}

}  // namespace qdw::host
