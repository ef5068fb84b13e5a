// A map from object pointer to number, for the objects a file has saved. Saving looks up every
// reference (an object, its layer, its attribute set...), so this is a flat open-addressing
// table: one probe in the common case and no allocation per entry. A slot holds the position
// (plus one) in the caller's table of objects, which already holds the pointers, and 32 bits of
// the pointer, so that probing past other entries rarely reads that table: eight bytes a slot
// keep the table small for drawings of millions of objects.
#pragma once

#include <cstdint>
#include <vector>

#include "base/small_objects.h"

namespace format {

class PointerIndex {
 public:
  // The position stored for p, or -1. keyOf(position) gives the pointer at a position.
  template <class KeyOf>
  std::int32_t Find(const void* p, KeyOf&& keyOf) const {
    if (slots_.empty()) return -1;
    const std::uint32_t tag = Tag(p);
    for (std::size_t i = Hash(p) & mask_;; i = (i + 1) & mask_) {
      const Slot slot = slots_[i];
      if (!slot.position) return -1;
      if (slot.tag == tag && keyOf(static_cast<std::int32_t>(slot.position - 1)) == p)
        return static_cast<std::int32_t>(slot.position - 1);
    }
  }

  // Stores position for p, replacing an earlier position of p. p must not be null and
  // keyOf(position) must already give p.
  template <class KeyOf>
  void Set(const void* p, std::int32_t position, KeyOf&& keyOf) {
    if ((size_ + 1) * 4 > slots_.size() * 3) Grow();
    const std::uint32_t tag = Tag(p);
    std::size_t i = Hash(p) & mask_;
    while (slots_[i].position &&
           !(slots_[i].tag == tag && keyOf(static_cast<std::int32_t>(slots_[i].position - 1)) == p))
      i = (i + 1) & mask_;
    if (!slots_[i].position) ++size_;
    slots_[i] = {tag, static_cast<std::uint32_t>(position) + 1};
  }

  void Clear() {
    slots_ = {};
    size_ = 0;
    mask_ = 0;
  }

 private:
  // Objects are saved in about the order they were allocated, so the hash keeps neighbours
  // together: the 4 KiB page of an address picks a pseudo-random start and the offset within
  // the page runs on from there. Consecutive saves then touch consecutive slots instead of a
  // cache line anywhere in a table of millions, and the pages still spread over the table.
  static std::size_t Hash(const void* p) { return HashOfTag(Tag(p)); }
  static std::size_t HashOfTag(std::uint32_t tag) {
    std::size_t page = static_cast<std::size_t>((std::uint64_t{tag} >> 8) * 0x9E3779B97F4A7C15ull >> 20);
    return page + (tag & 0xFF);
  }
  static std::uint32_t Tag(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p) >> 4);
  }
  // The slot of an entry follows from its tag alone: the hash uses only the address bits the
  // tag keeps (4 to 35), so growing needs no look-up of the pointers.
  void Grow() {
    decltype(slots_) old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{0, 0});
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (!slot.position) continue;
      std::size_t i = HashOfTag(slot.tag) & mask_;
      while (slots_[i].position) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  struct Slot {
    std::uint32_t tag;
    std::uint32_t position;  // plus one; 0 marks an empty slot
  };
  std::vector<Slot, base::LargeArrayAllocator<Slot>> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace format
