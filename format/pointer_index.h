// A map from object pointer to number, for the objects a file has saved. Saving looks up every
// reference (an object, its layer, its attribute set...), so this is a flat open-addressing
// table: one probe in the common case and no allocation per entry.
#pragma once

#include <cstdint>
#include <vector>

namespace format {

class PointerIndex {
 public:
  // The number stored for p, or -1.
  std::int32_t Find(const void* p) const {
    if (slots_.empty()) return -1;
    for (std::size_t i = Hash(p) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i].key == p) return slots_[i].value;
      if (!slots_[i].key) return -1;
    }
  }

  // Stores value for p (replacing an earlier one). p must not be null.
  void Set(const void* p, std::int32_t value) {
    if ((size_ + 1) * 4 > slots_.size() * 3) Grow();
    std::size_t i = Hash(p) & mask_;
    while (slots_[i].key && slots_[i].key != p) i = (i + 1) & mask_;
    if (!slots_[i].key) ++size_;
    slots_[i] = {p, value};
  }

  void Clear() {
    slots_.clear();
    size_ = 0;
    mask_ = 0;
  }

 private:
  struct Slot {
    const void* key;
    std::int32_t value;
  };
  // Objects are saved in about the order they were allocated, so the hash keeps neighbours
  // together: the 4 KiB page of an address picks a pseudo-random start and the offset within
  // the page runs on from there. Consecutive saves then touch consecutive slots instead of a
  // cache line anywhere in a table of millions, and the pages still spread over the table.
  static std::size_t Hash(const void* p) {
    auto v = reinterpret_cast<std::uintptr_t>(p);
    std::size_t page = static_cast<std::size_t>((v >> 12) * 0x9E3779B97F4A7C15ull >> 20);
    return page + ((v >> 4) & 0xFF);
  }
  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{nullptr, 0});
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (const Slot& s : old)
      if (s.key) Set(s.key, s.value);
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace format
