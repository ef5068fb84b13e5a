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

void IdentityTable::Set(IUnknown* object, std::int32_t value) {
  ComPtr<IUnknown> identity = IdentityOf(object);
  if (!identity) return;
  auto [it, added] = index_.emplace(identity.Get(), entries_.size());
  if (added)
    entries_.emplace_back(std::move(identity), value);
  else
    entries_[it->second].second = value;
}

bool IdentityTable::Contains(IUnknown* object) const {
  return Find(object) != nullptr;
}

const std::int32_t* IdentityTable::Find(IUnknown* object) const {
  if (index_.empty()) return nullptr;  // most drawings have no hyperlink contents to look up
  ComPtr<IUnknown> identity = IdentityOf(object);
  if (!identity) return nullptr;
  auto it = index_.find(identity.Get());
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

void IdentityTable::Clear() {
  index_.clear();
  entries_.clear();
}

}  // namespace scene
