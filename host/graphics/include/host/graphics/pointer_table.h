// Keys to pointers in one open-addressed array: no allocation per entry, which counts when a
// tree holds millions of geometry items, each with its key.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace qdw::host {

template <class Key, class Value>
class PointerTable {
 public:
  // The pointer stored for key, or null.
  Value* Find(Key key) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.state == kEmpty) return nullptr;
      if (slot.state == kFull && slot.key == key) return slot.value;
    }
  }
  bool Contains(Key key) const { return Find(key) != nullptr; }

  // Stores value (never null) for key, replacing what key had.
  void Set(Key key, Value* value) {
    if ((size_ + deleted_ + 1) * 4 > slots_.size() * 3) Grow();
    Slot* reuse = nullptr;
    for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.state == kFull && slot.key == key) {
        slot.value = value;
        return;
      }
      if (slot.state == kDeleted && !reuse) reuse = &slot;
      if (slot.state == kEmpty) {
        if (reuse) --deleted_;
        Slot& target = reuse ? *reuse : slot;
        target = {key, value, kFull};
        ++size_;
        return;
      }
    }
  }

  void Erase(Key key) {
    if (slots_.empty()) return;
    for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.state == kEmpty) return;
      if (slot.state == kFull && slot.key == key) {
        slot.state = kDeleted;
        slot.value = nullptr;
        --size_;
        ++deleted_;
        return;
      }
    }
  }

  std::size_t Size() const { return size_; }

 private:
  enum State : std::uint8_t { kEmpty, kFull, kDeleted };
  struct Slot {
    Key key{};
    Value* value = nullptr;
    State state = kEmpty;
  };

  std::size_t Home(Key key) const {
    // Fibonacci hashing spreads the consecutive keys the tree hands out.
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >>
                                    shift_);
  }

  // Doubles the array, or only sweeps out deleted slots when they are what fills it.
  void Grow() {
    std::size_t capacity = slots_.empty() ? 64 : slots_.size();
    while ((size_ + 1) * 2 > capacity) capacity *= 2;
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    mask_ = capacity - 1;
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
    size_ = 0;
    deleted_ = 0;
    for (const Slot& slot : old)
      if (slot.state == kFull) Set(slot.key, slot.value);
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  int shift_ = 64;  // 64 - log2(capacity): the top bits of the product choose the slot
  std::size_t size_ = 0;
  std::size_t deleted_ = 0;
};

}  // namespace qdw::host

namespace qdw::host {

// Pointers by a 64-bit index that is mostly small and handed out in sequence (segment ids,
// generated keys): such indexes address chunks of a directory straight away, so storing the
// next one writes next to the last; a chunk goes when its last entry does. Any index beyond
// the directory's reach lives in a hash table.
template <class Value>
class IndexTable {
 public:
  Value* Find(std::uint64_t index) const {
    if (index < kDenseLimit) {
      const std::size_t c = static_cast<std::size_t>(index >> kChunkBits);
      if (c >= chunks_.size() || !chunks_[c]) return nullptr;
      return chunks_[c]->entries[index & kChunkMask];
    }
    return sparse_.Find(index);
  }
  bool Contains(std::uint64_t index) const { return Find(index) != nullptr; }

  // Stores value (never null) for index, replacing what it had.
  void Set(std::uint64_t index, Value* value) {
    if (index >= kDenseLimit) {
      if (!sparse_.Contains(index)) ++size_;
      sparse_.Set(index, value);
      return;
    }
    const std::size_t c = static_cast<std::size_t>(index >> kChunkBits);
    if (c >= chunks_.size()) chunks_.resize(std::max(c + 1, chunks_.size() * 2));
    if (!chunks_[c]) chunks_[c] = std::make_unique<Chunk>();
    Value*& entry = chunks_[c]->entries[index & kChunkMask];
    if (!entry) ++chunks_[c]->live, ++size_;
    entry = value;
  }

  void Erase(std::uint64_t index) {
    if (index >= kDenseLimit) {
      if (sparse_.Contains(index)) --size_;
      sparse_.Erase(index);
      return;
    }
    const std::size_t c = static_cast<std::size_t>(index >> kChunkBits);
    if (c >= chunks_.size() || !chunks_[c]) return;
    Value*& entry = chunks_[c]->entries[index & kChunkMask];
    if (!entry) return;
    entry = nullptr;
    --size_;
    if (--chunks_[c]->live == 0) chunks_[c].reset();
  }

  std::size_t Size() const { return size_; }

 private:
  static constexpr int kChunkBits = 12;
  static constexpr std::uint64_t kChunkMask = (std::uint64_t{1} << kChunkBits) - 1;
  // The directory never needs more than 4 MiB of chunk pointers.
  static constexpr std::uint64_t kDenseLimit = std::uint64_t{1} << 31;
  struct Chunk {
    Value* entries[std::size_t{1} << kChunkBits] = {};
    std::uint32_t live = 0;
  };
  std::vector<std::unique_ptr<Chunk>> chunks_;
  PointerTable<std::uint64_t, Value> sparse_;
  std::size_t size_ = 0;
};

}  // namespace qdw::host
