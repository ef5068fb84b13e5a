// The segment tree's records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <array>
#include <vector>

#include "host/api/graphics.h"
#include "host/graphics/attributes.h"

namespace qdw::host {

using host_api::HKey;

enum class GeoKind : std::uint8_t { kPolyline, kPolygon, kCircularArc, kMarker, kText, kShell, kImage, kInclude };

struct Segment;

// Hashing and comparison of names without regard to ASCII case, eight bytes at a time.
std::uint64_t NameHash(std::string_view name);
bool NameEqual(std::string_view a, std::string_view b);

// An image's bytes. Blocks that are all zero are left as the system's zero pages of a zeroed
// allocation: a blank image (the text measuring window is a million pixels) costs no memory.
class ImageBytes {
 public:
  void assign(const std::uint8_t* first, const std::uint8_t* last) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    bytes_.reset(n ? static_cast<std::uint8_t*>(std::calloc(n, 1)) : nullptr);
    if (n && !bytes_) throw std::bad_alloc();
    size_ = n;
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < n; at += kBlock) {
      const std::size_t length = std::min(kBlock, n - at);
      const std::uint8_t* block = first + at;
      if (std::any_of(block, block + length, [](std::uint8_t b) { return b != 0; }))
        std::memcpy(bytes_.get() + at, block, length);
    }
  }
  std::size_t size() const { return size_; }
  const std::uint8_t* data() const { return bytes_.get(); }
  const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t[], Free> bytes_;
  std::size_t size_ = 0;
};

struct GeometryExtra {
  std::vector<int> faceList;    // shells: count, indices...; a negative count starts a hole
  std::vector<float> normals;   // shells: one triple per point, or empty
  std::string format;           // images: "rgb", "rgba", "grayscale"
  int width = 0, height = 0;    // images
  ImageBytes pixels;
  std::uint64_t target = 0;     // includes: the included segment's id
};

// A geometry's x, y, z triples, as stored right after its record.
class PointArray {
 public:
  PointArray(const float* data, std::uint32_t size) : data_(data), size_(size) {}
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const float* data() const { return data_; }
  const float* begin() const { return data_; }
  const float* end() const { return data_ + size_; }
  const float& operator[](std::size_t i) const { return data_[i]; }

 private:
  const float* data_;
  std::uint32_t size_;
};

// A geometry record: 24 bytes, followed in the same allocation by its points and, for a
// text, its characters (a drawing has millions of records, most of them two-point lines).
struct Geometry {
  // A record with count points (at most kMaxPointCount) copied from points, and for a text a
  // copy of text (which holds no NUL).
  static std::unique_ptr<Geometry> Make(GeoKind kind, const float* points, std::size_t count,
                                        std::string_view text = {});
  // Records and their points come from the small-object slabs: no per-block header, and
  // records made one after another lie side by side.
  static void operator delete(Geometry* geometry, std::destroying_delete_t);

  PointArray Points() const {
    return {reinterpret_cast<const float*>(this + 1), static_cast<std::uint32_t>(3 * pointCount_)};
  }
  // A text's characters (empty for other kinds).
  std::string_view Text() const;

  GeoKind kind : 8;

 private:
  std::uint32_t pointCount_ : 24 = 0;

 public:
  HKey key = host_api::kInvalidKey;
  Segment* owner = nullptr;
  std::unique_ptr<GeometryExtra> extra;  // shells, images, includes

 private:
  Geometry() : kind(GeoKind::kPolyline) {}
  std::size_t Bytes() const;
};
static_assert(sizeof(Geometry) == 24);

// Distinct attribute sets of one tree, each kept once and counted by the segments that use it:
// a drawing has millions of segments but few distinct colours, weights and fonts.
class AttributePool;
struct SharedAttributes {
  Attributes value;
  std::size_t hash = 0;
  std::size_t users = 0;
  AttributePool* pool = nullptr;
};

class AttributePool {
 public:
  AttributePool() = default;
  AttributePool(const AttributePool&) = delete;
  AttributePool& operator=(const AttributePool&) = delete;
  ~AttributePool();
  // The entry equal to value, with one more user; null for the empty set.
  SharedAttributes* Acquire(Attributes&& value);
  // One more user of entry (which may be null, the empty set).
  static void Retain(SharedAttributes* entry) {
    if (entry) ++entry->users;
  }
  static void Release(SharedAttributes* entry);
  std::size_t Size() const { return entries_.size(); }

 private:
  struct Hash {
    std::size_t operator()(const SharedAttributes* e) const { return e->hash; }
  };
  struct Equal {
    bool operator()(const SharedAttributes* a, const SharedAttributes* b) const {
      return a->hash == b->hash && a->value == b->value;
    }
  };
  std::unordered_set<SharedAttributes*, Hash, Equal> entries_;
};

// A segment's own attributes: the few that vary from segment to segment in place, the rest
// shared through the tree's pool.
class SegmentAttributes {
 public:
  SegmentAttributes() = default;
  SegmentAttributes(const SegmentAttributes&) = delete;
  SegmentAttributes& operator=(const SegmentAttributes&) = delete;
  ~SegmentAttributes() { Replace(nullptr); }

  const Attributes& Shared() const { return shared_ ? shared_->value : kNone; }
  // Replaces the shared part by value, kept in pool.
  void SetShared(AttributePool& pool, Attributes&& value) { Replace(pool.Acquire(std::move(value))); }
  // The pool's entry for the shared part (null when empty), and its replacement by another.
  SharedAttributes* Entry() const { return shared_; }
  void SetEntry(SharedAttributes* entry) {
    if (entry == shared_) return;
    AttributePool::Retain(entry);
    Replace(entry);
  }

  VisibilityAttr visibility;
  std::unique_ptr<std::array<double, 3>> textPath;
  std::unique_ptr<std::array<float, 16>> modelling;

 private:
  void Replace(SharedAttributes* entry) {
    if (shared_) AttributePool::Release(shared_);
    shared_ = entry;
  }
  static const Attributes kNone;
  SharedAttributes* shared_ = nullptr;
};

// Children by name, kept only for segments with many children (a few are searched in order):
// one open-addressed array of name hashes and children.
class ChildIndex {
 public:
  Segment* Find(std::string_view name, std::uint64_t hash) const;
  void Insert(Segment* child, std::uint64_t hash);
  void Erase(const Segment* child, std::uint64_t hash);

 private:
  struct Slot {
    std::uint64_t hash = 0;
    Segment* child = nullptr;  // null: empty; kErased: a child was here
  };
  void Grow();
  std::vector<Slot> slots_;
  std::size_t used_ = 0;  // children and erased slots
};

struct Segment {
  // From the small-object slabs, as geometry records are.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory, std::size_t size) noexcept;

  std::string name;  // as created; matched without regard to case
  Segment* owner = nullptr;
  std::uint64_t id = 0;    // never reused, so a stale include can tell
  std::uint64_t frontOrder = 0;  // set by BringToFront: drawn after its siblings
  HKey key = host_api::kInvalidKey;
  int depth = 0;
  int openCount = 0;       // entries on any open-segment stack
  std::vector<std::unique_ptr<Segment>> children;  // creation order
  std::unique_ptr<ChildIndex> byName;              // keys view the children's names
  std::vector<std::unique_ptr<Geometry>> geometry;  // insertion order
  std::vector<std::unique_ptr<Geometry>> includes;
  SegmentAttributes attributes;

  // The child named name (any case), or null.
  Segment* FindChild(std::string_view name) const;
  std::string LowerName() const;
};

// Children in drawing order: creation order, then those brought to the front, most recent last.
std::vector<const Segment*> DrawingOrder(const Segment& segment);

}  // namespace qdw::host
