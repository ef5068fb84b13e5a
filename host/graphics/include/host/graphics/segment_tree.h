// The segment tree shared by every thread's graphics interface.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/api/graphics.h"
#include "host/fonts/fonts.h"
#include "host/graphics/options.h"
#include "host/graphics/pointer_table.h"
#include "host/graphics/segment.h"

namespace qdw::host {

constexpr int kMaxSegmentDepth = 512;
constexpr int kMaxPointCount = (1 << 24) - 1;  // a record's count has 24 bits
constexpr std::size_t kMaxImageBytes = std::size_t{1} << 28;

// Segments and geometry by key, in one table: the tree hands out keys -2, -3, ... in sequence,
// which index it directly; keys a renumbering chose are hashed.
class KeyTable {
 public:
  Segment* FindSegment(HKey key) const { return Unpack<Segment>(table_.Find(Index(key)), kSegment); }
  Geometry* FindGeometry(HKey key) const { return Unpack<Geometry>(table_.Find(Index(key)), kGeometry); }
  bool Contains(HKey key) const { return table_.Contains(Index(key)); }
  void Set(HKey key, Segment* segment) { table_.Set(Index(key), Pack(segment, kSegment)); }
  void Set(HKey key, Geometry* geometry) { table_.Set(Index(key), Pack(geometry, kGeometry)); }
  void Erase(HKey key) { table_.Erase(Index(key)); }

 private:
  static constexpr std::uintptr_t kSegment = 0, kGeometry = 1;
  static std::uint64_t Index(HKey key) {
    // -2, -3, ... to 0, 1, ...; every other key above the range of generated ones.
    return key <= -2 ? static_cast<std::uint64_t>(-(key + 2))
                     : static_cast<std::uint64_t>(key) + (std::uint64_t{1} << 63);
  }
  static void* Pack(const void* item, std::uintptr_t tag) {
    return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(item) | tag);
  }
  template <class T>
  static T* Unpack(void* entry, std::uintptr_t tag) {
    const auto bits = reinterpret_cast<std::uintptr_t>(entry);
    return entry && (bits & 1) == tag ? reinterpret_cast<T*>(bits & ~std::uintptr_t{1}) : nullptr;
  }
  IndexTable<void> table_;
};

// The database: segments, keys, defined callback names and fonts. Every graphics interface
// locks its mutex for the duration of one operation.
class SegmentTree {
 public:
  SegmentTree();
  ~SegmentTree();
  SegmentTree(const SegmentTree&) = delete;
  SegmentTree& operator=(const SegmentTree&) = delete;

  std::mutex& Mutex() { return mutex_; }
  Segment* Root() { return root_.get(); }
  const Segment* Root() const { return root_.get(); }
  FontLibrary& Fonts() { return *fonts_; }

  void DefineCallbackName(const std::string& name);
  bool CallbackDefined(std::string_view name) const;

  // Where reported errors go; stderr by default.
  void SetErrorHandler(std::function<void(const std::string&)> handler);
  void Report(const std::string& message);

  // Lookups; null when absent.
  Segment* SegmentByKey(HKey key);
  Geometry* GeometryByKey(HKey key);
  const Segment* SegmentById(std::uint64_t id) const;

  // Segment named name below owner, created when absent (null with *error when the name or
  // the depth is unusable).
  Segment* Child(Segment* owner, std::string_view name, bool create, std::string* error);
  void AddGeometry(Segment* owner, std::unique_ptr<Geometry> geometry, bool isInclude);
  // Deletes a segment with its subtree (not the root); false when a segment of it is open.
  bool Delete(Segment* segment, std::string* error);
  bool DeleteGeometry(Geometry* geometry);
  bool Renumber(HKey key, HKey newKey, std::string* error);

  std::string FullPath(const Segment* segment) const;
  // The same into *out, reusing its storage.
  void WritePath(const Segment* segment, std::string* out) const;
  // The path of child into *out, given the path WritePath gives for its owner.
  void WriteChildPath(const std::string& ownerPath, const Segment* child, std::string* out) const;
  // The segment at an absolute path ("/a/b", "?driver/a", "/'a/b'" as FullPath writes it),
  // without creating any; null if none. Names are taken as written: no step up, no pattern.
  Segment* Find(std::string_view path);

 private:
  HKey NextKey();
  void Unregister(Segment* segment);

  std::mutex mutex_;
  AttributePool pool_;  // before root_: segments release their entries into it
  std::unique_ptr<Segment> root_;
  std::unique_ptr<FontLibrary> fonts_;
  KeyTable keys_;
  IndexTable<Segment> segmentIds_;
  std::unordered_set<std::string> callbacks_;
  std::function<void(const std::string&)> errorHandler_;
  HKey nextKey_ = -2;
  // Set once a renumbering took a key of the generated range or the keys wrapped around:
  // only then can a generated key already be in use.
  bool keysMayCollide_ = false;
  std::uint64_t nextId_ = 1;
  std::uint64_t nextFront_ = 1;
  friend class Graphics;
};

}  // namespace qdw::host
