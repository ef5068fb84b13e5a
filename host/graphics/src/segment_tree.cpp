/*
 * Keeps the tree of named segments with their geometry, and finds items by path, name, key or id.
 * Each segment owns its children and geometry, while keys_ and segmentIds_ hold plain pointers to
 * them, so an item is entered there when it is added and removed before it is destroyed. Child
 * makes segments and Find only walks existing ones; both match names without regard to ASCII case,
 * through a ChildIndex once a segment has many children. Geometry and segments take their memory
 * from the small-object allocator, and equal attribute sets are shared through AttributePool by
 * use count.
 */
#include "host/graphics/segment_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/small_objects.h"
#include "host/graphics/hash.h"
#include "host/graphics/options.h"
#include "host/graphics/segment_path.h"

namespace qdw::host {

namespace {
// Below this many children a segment finds a child by looking at each.
constexpr std::size_t kIndexedChildren = 8;
}  // namespace

const Attributes SegmentAttributes::kNone;

// Puts the header, the coordinates and, for text, the characters with a closing zero into one
// block. Two points and the text "ab" need 24 + 3 bytes after the header. The count is checked
// first so that it fits the 32-bit pointCount_.
std::unique_ptr<Geometry> Geometry::Make(GeoKind kind, const float* points, std::size_t count,
                                         std::string_view text) {
  if (count > static_cast<std::size_t>(kMaxPointCount)) throw std::length_error("too many points");
  const std::size_t pointBytes = 3 * count * sizeof(float);
  const std::size_t textBytes = kind == GeoKind::kText ? text.size() + 1 : 0;
  void* memory = base::SmallObjectAllocate(sizeof(Geometry) + pointBytes + textBytes);
  if (!memory) throw std::bad_alloc();
  auto* geometry = new (memory) Geometry;
  geometry->kind = kind;
  geometry->pointCount_ = static_cast<std::uint32_t>(count);
  char* after = static_cast<char*>(memory) + sizeof(Geometry);
  // With no points the copy is skipped, so points may then be null.
  if (pointBytes) std::memcpy(after, points, pointBytes);
  if (textBytes) {
    if (!text.empty()) std::memcpy(after + pointBytes, text.data(), text.size());
    after[pointBytes + text.size()] = '\0';
  }
  return std::unique_ptr<Geometry>(geometry);
}

std::string_view Geometry::Text() const {
  if (kind != GeoKind::kText) return {};
  return reinterpret_cast<const char*>(this + 1) + 3 * pointCount_ * sizeof(float);
}

std::size_t Geometry::Bytes() const {
  const std::size_t text = kind == GeoKind::kText ? Text().size() + 1 : 0;
  // Repeats the sum that Make allocates with; a change to the layout has to be made in both
  // places.
  return sizeof(Geometry) + 3 * pointCount_ * sizeof(float) + text;
}

// A destroying delete leaves the destructor call to this function. The size has to be worked out
// first, because it is read from the object itself.
void Geometry::operator delete(Geometry* geometry, std::destroying_delete_t) {
  const std::size_t bytes = geometry->Bytes();
  geometry->~Geometry();
  base::SmallObjectFree(geometry, bytes);
}

void* Segment::operator new(std::size_t size) {
  if (void* memory = base::SmallObjectAllocate(size)) return memory;
  throw std::bad_alloc();
}

void Segment::operator delete(void* memory, std::size_t size) noexcept {
  base::SmallObjectFree(memory, size);
}

// Entries are freed whatever their use count, so nothing may call Release on them after the pool
// is gone.
AttributePool::~AttributePool() {
  for (SharedAttributes* entry : entries_) delete entry;
}

// Gives the one shared entry for a value and counts the caller as a user, to be paired with one
// Release. Empty attributes are stood for by null, which Release accepts. The value is moved into
// a probe on the stack, which becomes a heap entry only if no equal one is found.
SharedAttributes* AttributePool::Acquire(Attributes&& value) {
  static const Attributes kEmpty;
  if (value == kEmpty) return nullptr;
  SharedAttributes probe;
  probe.value = std::move(value);
  probe.hash = HashAttributes(probe.value);
  auto found = entries_.find(&probe);
  SharedAttributes* entry = nullptr;
  if (found != entries_.end()) {
    entry = *found;
  } else {
    entry = new SharedAttributes(std::move(probe));
    entry->pool = this;
    entries_.insert(entry);
  }
  ++entry->users;
  return entry;
}

void AttributePool::Release(SharedAttributes* entry) {
  if (!entry || --entry->users) return;
  // The entry leaves the set while it is still alive, since the set's look-up works on the entry
  // it is given.
  entry->pool->entries_.erase(entry);
  delete entry;
}

namespace {
// Eight bytes at once with 'A' to 'Z' made lower case.
inline std::uint64_t LowerWord(std::uint64_t w) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // Clearing the top bits first keeps each sum inside its byte. For 'A', 0x41 + 0x3F = 0x80 sets
  // the high bit and 0x41 + 0x25 = 0x66 does not, so the two differ; for '[' both are set and
  // cancel out. Bytes of 0x80 and above are masked off by ~w. The mark 0x80 shifted by two is
  // 0x20, which turns 0x41 into 0x61, 'a'.
  const std::uint64_t low7 = w & ~kHigh;
  const std::uint64_t atLeastA = low7 + 0x3F3F3F3F3F3F3F3Full;  // high bit: byte >= 'A'
  const std::uint64_t aboveZ = low7 + 0x2525252525252525ull;    // high bit: byte > 'Z'
  const std::uint64_t upper = (atLeastA ^ aboveZ) & ~w & kHigh;
  return w | (upper >> 2);
}

// Marks a slot whose child was erased. It is not null, so probing goes on past it, but it points
// at no segment and must be ruled out before a slot's child is dereferenced.
Segment* const kErased = reinterpret_cast<Segment*>(alignof(Segment));
}  // namespace

// Hashes through LowerWord, as NameEqual compares, so names that differ only in ASCII case get the
// same hash.
std::uint64_t NameHash(std::string_view name) { return Hash().Bytes(name, LowerWord).Finish(); }

bool NameEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8)
    if (LowerWord(Hash::Load(a.data() + i, 8)) != LowerWord(Hash::Load(b.data() + i, 8))) return false;
  // The last one to seven bytes are loaded as a partial word: a name of 11 characters is compared
  // as 8 and then 3.
  return i == a.size() ||
         LowerWord(Hash::Load(a.data() + i, a.size() - i)) == LowerWord(Hash::Load(b.data() + i, b.size() - i));
}

Segment* ChildIndex::Find(std::string_view name, std::uint64_t hash) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  // Linear probing from the hash's home slot; the mask works because the capacity is a power of
  // two. The loop ends because Insert always leaves some slots null.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (!slot.child) return nullptr;
    if (slot.hash == hash && slot.child != kErased && NameEqual(slot.child->name, name)) return slot.child;
  }
}

void ChildIndex::Insert(Segment* child, std::uint64_t hash) {
  // Grows before the table would pass three quarters full: with 16 slots, the 13th insertion finds
  // 13 * 4 > 48. Erased slots count in used_ too, as they lengthen the probes. An empty table also
  // grows here, which makes its first slots. The name is not looked up, so the caller must know it
  // is new.
  if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].child) i = (i + 1) & mask;
  slots_[i] = {hash, child};
  ++used_;
}

void ChildIndex::Erase(const Segment* child, std::uint64_t hash) {
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask; slots_[i].child; i = (i + 1) & mask)
    if (slots_[i].child == child) {
      // Setting the slot to null would cut off children that were placed further along the same
      // probe run.
      slots_[i].child = kErased;
      return;
    }
}

void ChildIndex::Grow() {
  std::size_t live = 0;
  for (const Slot& slot : slots_) live += slot.child && slot.child != kErased;
  // Sized by live children alone, so a table full of erased marks may keep its size and just lose
  // them. With 11 live, 12 * 8 = 96 fits 32 * 3; with 12 live, 104 does not, and the capacity
  // becomes 64. The Insert calls below therefore never grow the table again.
  std::size_t capacity = 16;
  while (capacity * 3 < (live + 1) * 8) capacity *= 2;  // at most 3/8 full after growing
  std::vector<Slot> old(capacity);
  old.swap(slots_);
  used_ = 0;
  for (const Slot& slot : old)
    if (slot.child && slot.child != kErased) Insert(slot.child, slot.hash);
}

Segment* Segment::FindChild(std::string_view childName) const {
  if (byName) return byName->Find(childName, NameHash(childName));
  for (const auto& child : children)
    if (NameEqual(child->name, childName)) return child.get();
  return nullptr;
}

std::string Segment::LowerName() const { return ToLower(name); }

// Children with frontOrder 0 come first in their stored order, then the others by rising
// frontOrder: a=2, b=0, c=1 gives b, c, a.
std::vector<const Segment*> DrawingOrder(const Segment& segment) {
  std::vector<const Segment*> order;
  order.reserve(segment.children.size());
  std::vector<const Segment*> front;
  for (const auto& child : segment.children)
    (child->frontOrder ? front : order).push_back(child.get());
  std::sort(front.begin(), front.end(),
            [](const Segment* a, const Segment* b) { return a->frontOrder < b->frontOrder; });
  order.insert(order.end(), front.begin(), front.end());
  return order;
}

SegmentTree::SegmentTree() : root_(std::make_unique<Segment>()), fonts_(std::make_unique<FontLibrary>()) {
  root_->id = nextId_++;
  root_->key = NextKey();
  keys_.Set(root_->key, root_.get());
  // Ids start from the root and go up by one, so the table is indexed by id - 1; SegmentById
  // treats id 0 as no segment.
  segmentIds_.Set(root_->id - 1, root_.get());
  // The renderers draw these host callbacks.
  DefineCallbackName("KVDrawFontPolyline");
  DefineCallbackName("KVUnderlineText");
}

SegmentTree::~SegmentTree() = default;

void SegmentTree::DefineCallbackName(const std::string& name) { callbacks_.insert(ToLower(name)); }

bool SegmentTree::CallbackDefined(std::string_view name) const {
  return callbacks_.count(ToLower(name)) != 0;
}

void SegmentTree::SetErrorHandler(std::function<void(const std::string&)> handler) {
  errorHandler_ = std::move(handler);
}

void SegmentTree::Report(const std::string& message) {
  if (errorHandler_) errorHandler_(message);
  else std::fprintf(stderr, "graphics: %s\n", message.c_str());
}

HKey SegmentTree::NextKey() {
  // Generated keys are negative; skip any that a renumbering has taken.
  for (;;) {
    HKey key = nextKey_;
    // Starting again at -2 passes over -1, the invalid key. Keys handed out earlier may still be
    // in use from then on, so each candidate is checked.
    if (nextKey_ <= -0x7FFFFFF0) {
      nextKey_ = -2;
      keysMayCollide_ = true;
    } else {
      nextKey_ = nextKey_ - 1;
    }
    if (!keysMayCollide_ || !keys_.Contains(key)) return key;
  }
}

Segment* SegmentTree::SegmentByKey(HKey key) { return keys_.FindSegment(key); }

Geometry* SegmentTree::GeometryByKey(HKey key) { return keys_.FindGeometry(key); }

const Segment* SegmentTree::SegmentById(std::uint64_t id) const {
  return id ? segmentIds_.Find(id - 1) : nullptr;
}

// Finds a child by name or, with create set, makes it and enters it in the key and id tables. A
// null result comes with a message in error, which must not be null.
Segment* SegmentTree::Child(Segment* owner, std::string_view name, bool create,
                            std::string* error) {
  // The name's hash serves both the look-up and the insertion.
  const std::uint64_t hash = owner->byName ? NameHash(name) : 0;
  if (Segment* found = owner->byName ? owner->byName->Find(name, hash) : owner->FindChild(name))
    return found;
  if (!create) {
    *error = "no segment \"" + std::string(name) + "\" in " + FullPath(owner);
    return nullptr;
  }
  if (owner->depth + 1 > kMaxSegmentDepth) {
    *error = "segments nested too deeply";
    return nullptr;
  }
  auto segment = std::make_unique<Segment>();
  segment->name = std::string(name);
  segment->owner = owner;
  segment->depth = owner->depth + 1;
  segment->id = nextId_++;
  segment->key = NextKey();
  Segment* raw = segment.get();
  keys_.Set(raw->key, raw);
  segmentIds_.Set(raw->id - 1, raw);
  owner->children.push_back(std::move(segment));
  if (owner->byName) {
    owner->byName->Insert(raw, hash);
  } else if (owner->children.size() > kIndexedChildren) {
    owner->byName = std::make_unique<ChildIndex>();
    // The ninth child brings the index into being. The new child is already in the list, so this
    // loop covers it too, and the separate Insert is only for an index that existed before.
    for (const auto& child : owner->children) owner->byName->Insert(child.get(), NameHash(child->name));
  }
  return raw;
}

void SegmentTree::AddGeometry(Segment* owner, std::unique_ptr<Geometry> geometry, bool isInclude) {
  geometry->owner = owner;
  geometry->key = NextKey();
  keys_.Set(geometry->key, geometry.get());
  (isInclude ? owner->includes : owner->geometry).push_back(std::move(geometry));
}

namespace {
bool AnyOpen(const Segment* segment) {
  if (segment->openCount) return true;
  for (const auto& child : segment->children)
    if (AnyOpen(child.get())) return true;
  return false;
}
}  // namespace

// Takes a whole subtree out of the key and id tables without destroying anything.
void SegmentTree::Unregister(Segment* segment) {
  for (auto& child : segment->children) Unregister(child.get());
  for (auto& g : segment->geometry) keys_.Erase(g->key);
  for (auto& g : segment->includes) keys_.Erase(g->key);
  keys_.Erase(segment->key);
  segmentIds_.Erase(segment->id - 1);
}

bool SegmentTree::Delete(Segment* segment, std::string* error) {
  if (segment == root_.get()) {
    *error = "the root segment cannot be deleted";
    return false;
  }
  if (AnyOpen(segment)) {
    *error = "segment " + FullPath(segment) + " or one below it is open";
    return false;
  }
  // The tables and the name index are cleared while the segment is alive, since both steps read
  // its key, id or name. Erasing it from its owner's list then destroys it with everything below
  // it.
  Unregister(segment);
  Segment* owner = segment->owner;
  if (owner->byName) owner->byName->Erase(segment, NameHash(segment->name));
  auto& siblings = owner->children;
  siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                              [segment](const auto& s) { return s.get() == segment; }));
  return true;
}

bool SegmentTree::DeleteGeometry(Geometry* geometry) {
  Segment* owner = geometry->owner;
  for (auto* list : {&owner->geometry, &owner->includes}) {
    auto it = std::find_if(list->begin(), list->end(),
                           [geometry](const auto& g) { return g.get() == geometry; });
    if (it != list->end()) {
      // The key goes first, because erasing the list entry destroys the geometry.
      keys_.Erase(geometry->key);
      list->erase(it);
      return true;
    }
  }
  return false;
}

bool SegmentTree::Renumber(HKey key, HKey newKey, std::string* error) {
  if (newKey == host_api::kInvalidKey) {
    *error = "-1 is not a usable key";
    return false;
  }
  Segment* segment = SegmentByKey(key);
  Geometry* geometry = segment ? nullptr : GeometryByKey(key);
  if (!segment && !geometry) {
    *error = "no item with key " + std::to_string(key);
    return false;
  }
  // Has to come before the test for a taken key, which would find the item itself and refuse.
  if (newKey == key) return true;
  if (keys_.Contains(newKey)) {
    *error = "key " + std::to_string(newKey) + " is already in use";
    return false;
  }
  // Generated keys run downwards from this range, so NextKey must check its candidates from now
  // on. Keys of zero and above cannot meet them.
  if (newKey <= -2) keysMayCollide_ = true;
  if (segment) {
    keys_.Erase(key);
    segment->key = newKey;
    keys_.Set(newKey, segment);
  } else {
    keys_.Erase(key);
    geometry->key = newKey;
    keys_.Set(newKey, geometry);
  }
  return true;
}

std::string SegmentTree::FullPath(const Segment* segment) const {
  std::string path;
  WritePath(segment, &path);
  return path;
}

namespace {

// A path component: "/" and the name in lower case, quoted when it holds a slash.
bool NeedsQuotes(const std::string& name) { return name.find('/') != std::string::npos; }
std::size_t ComponentSize(const std::string& name) { return 1 + name.size() + (NeedsQuotes(name) ? 2 : 0); }
// Writes the component of name to end just before end; gives where it starts.
char* ComponentBefore(char* end, const std::string& name) {
  // Works backwards: closing quote, name, opening quote, slash. "A/b" becomes /'a/b', the 1 + 3 +
  // 2 characters that ComponentSize counts.
  const bool quoted = NeedsQuotes(name);
  if (quoted) *--end = '\'';
  end -= name.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    end[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  if (quoted) *--end = '\'';
  *--end = '/';
  return end;
}

}  // namespace

void SegmentTree::WritePath(const Segment* segment, std::string* out) const {
  if (!segment->owner) {
    out->assign("/");
    return;
  }
  // Sized first, then written from the end back, so the text is built in place.
  std::size_t size = 0;
  for (const Segment* s = segment; s->owner; s = s->owner) size += ComponentSize(s->name);
  out->resize(size);
  char* end = out->data() + size;
  for (const Segment* s = segment; s->owner; s = s->owner) end = ComponentBefore(end, s->name);
}

void SegmentTree::WriteChildPath(const std::string& ownerPath, const Segment* child,
                                 std::string* out) const {
  // The root's own "/" is left out, as the component brings its slash: "/" and "B" give "/b", and
  // "/a" and "B" give "/a/b".
  const std::size_t base = ownerPath == "/" ? 0 : ownerPath.size();
  out->resize(base + ComponentSize(child->name));
  std::memcpy(out->data(), ownerPath.data(), base);
  ComponentBefore(out->data() + out->size(), child->name);
}

// Looks up an absolute path from the root and gives null for a relative or faulty path or a
// missing segment. "/" has a single empty component and so gives the root.
Segment* SegmentTree::Find(std::string_view pathText) {
  const SegmentPath path(pathText);
  if (path.problem() != SegmentPath::Problem::kNone || !path.Absolute()) return nullptr;
  Segment* current = root_.get();
  for (std::size_t i = 0; current && i < path.size(); ++i) {
    // Empty components and "." stay where they are; any other names a child, as written.
    const SegmentPath::Component& c = path[i];
    if (c.kind() != SegmentPath::Kind::kEmpty && c.kind() != SegmentPath::Kind::kHere)
      current = current->FindChild(c.Name());
  }
  return current;
}

}  // namespace qdw::host
