// One implementation for every enumerator of the object model. An enumerator walks its
// owner's live array by position, so it sees elements added later; a position past the end
// simply yields nothing, whatever the array did meanwhile.
#pragma once

#include <type_traits>
#include <vector>

#include "orvexqdw/enumerators.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace format {

// Interface-pointer elements are kept as counted pointers, values as themselves.
template <class T>
struct EnumStorage {
  using type = T;
};
template <class T>
struct EnumStorage<T*> {
  using type = ComPtr<T>;
};

template <class IEnum, class Container = std::vector<typename EnumStorage<typename IEnum::ElementType>::type>>
class Enumerator final : public platform::ComObject<Enumerator<IEnum, Container>, IEnum> {
  using Element = typename IEnum::ElementType;

 public:
  // An enumerator over items (owned by the caller, who must outlive it unless owner keeps
  // it alive), starting at the first element. owner may be null.
  static HRESULT Make(const Container* items, IUnknown* owner, IEnum** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IEnum> e;
    HRESULT hr = Enumerator::Instantiate(nullptr, platform::IidOf<IEnum>(), e.PutVoid());
    if (FAILED(hr)) return hr;
    auto* self = static_cast<Enumerator*>(e.Get());
    self->items_ = items;
    self->owner_ = owner;
    *out = e.Detach();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE RemoteNext(ULONG celt, Element* rgelt, ULONG* fetched) override {
    if (!rgelt || (celt != 1 && !fetched)) return E_POINTER;
    if (!items_) return E_FAIL;
    ULONG n = 0;
    while (n < celt && position_ < items_->size()) {
      const auto& item = *std::next(items_->begin(), static_cast<std::ptrdiff_t>(position_));
      if constexpr (std::is_pointer_v<Element>) {
        rgelt[n] = item.Get();
        if (rgelt[n]) rgelt[n]->AddRef();
      } else {
        rgelt[n] = item;
      }
      ++n;
      ++position_;
    }
    if (fetched) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
    if (celt == 0) return S_OK;
    std::size_t size = items_ ? items_->size() : 0;
    for (ULONG i = 0; i < celt; ++i) {
      if (position_ >= size) return S_FALSE;
      ++position_;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Reset() override {
    if (!items_) return E_FAIL;
    position_ = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IEnum** ppenum) override {
    if (!ppenum) return E_POINTER;
    *ppenum = nullptr;
    HRESULT hr = Make(items_, owner_.Get(), ppenum);
    if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : E_OUTOFMEMORY;
    static_cast<Enumerator*>(*ppenum)->position_ = position_;
    return S_OK;
  }

 private:
  const Container* items_ = nullptr;
  ComPtr<IUnknown> owner_;
  std::size_t position_ = 0;
};

}  // namespace format
