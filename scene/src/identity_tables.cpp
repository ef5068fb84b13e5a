/*
 * Maps COM objects to 32-bit values by identity, the IUnknown an object answers with, so that
 * different interface pointers to one object meet in one entry. Set only appends to entries_; the
 * next Find settles the new entries into the hash index and then probes it. A null identity marks
 * a free slot, which is why objects without one are not stored. Require turns a null pointer into
 * a BuildError.
 */
#include "scene/identity_tables.h"

#include "scene/scene_builder.h"

namespace scene {

ComPtr<IUnknown> IdentityOf(IUnknown* object) {
  ComPtr<IUnknown> identity;
  if (object) object->QueryInterface(platform::IidOf<IUnknown>(), identity.PutVoid());
  return identity;
}

void Require(const void* pointer) {
  if (!pointer) throw BuildError{E_POINTER};
}

std::size_t IdentityTable::FirstSlot(IUnknown* identity) const {
  return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(identity) * 0x9E3779B97F4A7C15ull) >> 32) &
         (index_.size() - 1);
}

// Gives the slot holding identity, or the free slot where it belongs. The probe ends only because
// Grow leaves free slots.
std::size_t IdentityTable::Slot(IUnknown* identity) const {
  const std::size_t mask = index_.size() - 1;
  std::size_t i = FirstSlot(identity);
  while (index_[i].identity && index_[i].identity != identity) i = (i + 1) & mask;
  return i;
}

// Keeps the index at most half full and its size a power of two, as the masks need: 33 entries
// make 66 > 64, so 64 becomes 128.
void IdentityTable::Grow() const {
  std::size_t size = index_.empty() ? 64 : index_.size();
  while (entries_.size() * 2 > size) size *= 2;
  if (size == index_.size()) return;
  index_.assign(size, IndexSlot{});
  for (std::size_t e = 0; e < indexed_; ++e) {
    IUnknown* identity = entries_[e].first.Get();
    index_[Slot(identity)] = {identity, static_cast<std::uint32_t>(e)};
  }
}

void IdentityTable::Settle() const {
  if (indexed_ == entries_.size()) return;
  Grow();
  // Entries that repeat an object already indexed hand over their value and are dropped.
  std::size_t kept = indexed_;
  constexpr std::size_t kAhead = 8;  // slots fetched ahead: each probe is a cache miss otherwise
  for (std::size_t e = indexed_; e < entries_.size(); ++e) {
    if (e + kAhead < entries_.size()) __builtin_prefetch(&index_[FirstSlot(entries_[e + kAhead].first.Get())]);
    IUnknown* identity = entries_[e].first.Get();
    const std::size_t slot = Slot(identity);
    if (index_[slot].identity) {
      // The later Set wins.
      entries_[index_[slot].entry].second = entries_[e].second;
      continue;
    }
    index_[slot] = {identity, static_cast<std::uint32_t>(kept)};
    if (kept != e) entries_[kept] = std::move(entries_[e]);
    ++kept;
  }
  entries_.resize(kept);
  indexed_ = kept;
}

void IdentityTable::Set(IUnknown* object, std::int32_t value) {
  ComPtr<IUnknown> identity = IdentityOf(object);
  if (!identity) return;
  entries_.emplace_back(std::move(identity), value);
}

bool IdentityTable::Contains(IUnknown* object) const {
  return Find(object) != nullptr;
}

const std::int32_t* IdentityTable::Find(IUnknown* object) const {
  if (entries_.empty()) return nullptr;  // most drawings have no hyperlink contents to look up
  Settle();
  ComPtr<IUnknown> identity = IdentityOf(object);
  if (!identity) return nullptr;
  const std::size_t slot = Slot(identity.Get());
  // The pointer leads into entries_, so a later Set or Clear can invalidate it.
  return index_[slot].identity ? &entries_[index_[slot].entry].second : nullptr;
}

void IdentityTable::Clear() {
  index_.clear();
  entries_.clear();
  indexed_ = 0;
}

}  // namespace scene
