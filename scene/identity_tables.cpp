/*
 * Maps COM objects to 32-bit values through a hash index laid over a vector of entries. Set and
 * Find first reduce an object to its IUnknown, so that different interface pointers of it meet in
 * one entry, then probe the index for its position. Set grows the index before probing, because
 * only a match or an empty slot ends a probe.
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

// Needs a non-empty index with a power-of-two size, as the mask replaces a modulo: with 64 slots,
// slot 63 is followed by 0.
std::size_t IdentityTable::Slot(IUnknown* identity) const {
  const std::size_t mask = index_.size() - 1;
  std::size_t i = static_cast<std::size_t>(
      (reinterpret_cast<std::uintptr_t>(identity) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (index_[i].identity && index_[i].identity != identity) i = (i + 1) & mask;
  return i;
}

void IdentityTable::Grow() {
  index_.assign(index_.empty() ? 64 : index_.size() * 2, IndexSlot{});
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    IUnknown* identity = entries_[e].first.Get();
    index_[Slot(identity)] = {identity, static_cast<std::uint32_t>(e)};
  }
}

void IdentityTable::Set(IUnknown* object, std::int32_t value) {
  ComPtr<IUnknown> identity = IdentityOf(object);
  if (!identity) return;
  // 64 slots take 32 entries; for the 33rd, 66 exceeds 64 and the index doubles.
  if ((entries_.size() + 1) * 2 > index_.size()) Grow();
  const std::size_t slot = Slot(identity.Get());
  if (index_[slot].identity) {
    entries_[index_[slot].entry].second = value;
    return;
  }
  index_[slot] = {identity.Get(), static_cast<std::uint32_t>(entries_.size())};
  entries_.emplace_back(std::move(identity), value);
}

bool IdentityTable::Contains(IUnknown* object) const {
  return Find(object) != nullptr;
}

const std::int32_t* IdentityTable::Find(IUnknown* object) const {
  if (entries_.empty()) return nullptr;  // most drawings have no hyperlink contents to look up
  ComPtr<IUnknown> identity = IdentityOf(object);
  if (!identity) return nullptr;
  const std::size_t slot = Slot(identity.Get());
  return index_[slot].identity ? &entries_[index_[slot].entry].second : nullptr;
}

void IdentityTable::Clear() {
  index_.clear();
  entries_.clear();
}

}  // namespace scene
