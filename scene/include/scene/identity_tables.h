// Tables keyed by COM identity, and the enumerator and pointer helpers of the scene walk.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "orvexqdw/model.h"
#include "platform/com_ptr.h"

namespace scene {

struct BuildError;

// The object's IUnknown, which is the same for every interface pointer of one object; null
// for null.
ComPtr<IUnknown> IdentityOf(IUnknown* object);

// Throws BuildError{E_POINTER} when a pointer the walk requires is missing.
void Require(const void* pointer);

// Maps objects, by identity, to 32-bit values in insertion order. Holds a reference on every
// key so that no address is reused while the table lives.
class IdentityTable {
 public:
  // Adds or replaces the value of object; a null object is ignored.
  void Set(IUnknown* object, std::int32_t value);
  bool Contains(IUnknown* object) const;
  // The value of object, or nullptr when it is not in the table.
  const std::int32_t* Find(IUnknown* object) const;
  std::size_t Size() const {
    Settle();
    return entries_.size();
  }
  void Clear();

  // Entries in insertion order.
  const std::vector<std::pair<ComPtr<IUnknown>, std::int32_t>>& Entries() const {
    Settle();
    return entries_;
  }

 private:
  // Open addressing over entry positions, kept at most half full: a build adds an entry for
  // every text and block of a drawing.
  std::size_t Slot(IUnknown* identity) const;
  std::size_t FirstSlot(IUnknown* identity) const;
  // Indexes the entries Set appended since, in order: a later value of an object replaces the
  // earlier one in its place. A build sets millions of values and looks up few, often none,
  // so each Set only appends, and the index's scattered writes happen here in one sweep.
  void Settle() const;
  void Grow() const;
  // A slot holds the identity it stands for, so that probing does not visit the entries.
  struct IndexSlot {
    IUnknown* identity = nullptr;  // null: empty
    std::uint32_t entry = 0;       // position in entries_
  };
  mutable std::vector<std::pair<ComPtr<IUnknown>, std::int32_t>> entries_;
  mutable std::vector<IndexSlot> index_;
  mutable std::size_t indexed_ = 0;  // entries_ before this are in index_
};

// The next element of an enumerator of interface pointers: false when nothing was fetched.
// A fetched null element is given as null.
template <class Enum, class T>
bool NextItem(Enum* e, ComPtr<T>* out) {
  typename Enum::ElementType item = nullptr;
  ULONG fetched = 0;
  if (FAILED(e->RemoteNext(1, &item, &fetched)) || fetched == 0) {
    if (item) item->Release();
    return false;
  }
  *out = ComPtr<T>::Attach(item);
  return true;
}

// The next element of an enumerator of values.
template <class Enum>
bool NextValue(Enum* e, typename Enum::ElementType* out) {
  ULONG fetched = 0;
  return SUCCEEDED(e->RemoteNext(1, out, &fetched)) && fetched != 0;
}

}  // namespace scene
