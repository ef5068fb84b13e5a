// Reading a drawing through the object model's interfaces: enumerators, strings, identity.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvexqdw/model.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"

namespace qdwexport {

// The interface I of object, or null.
template <class I>
ComPtr<I> Ask(IUnknown* object) {
  ComPtr<I> result;
  if (object) object->QueryInterface(platform::IidOf<I>(), result.PutVoid());
  return result;
}

// The IUnknown of object, which names it whatever interface it was reached through.
IUnknown* Identity(IUnknown* object);

// Every element of an enumerator of interface pointers (nulls included), in order. The
// walk stops at limit elements: a hostile enumerator cannot make it run for ever.
template <class Enum>
std::vector<ComPtr<std::remove_pointer_t<typename Enum::ElementType>>> Elements(Enum* e, std::size_t limit = SIZE_MAX) {
  using Element = std::remove_pointer_t<typename Enum::ElementType>;
  std::vector<ComPtr<Element>> out;
  if (!e) return out;
  while (out.size() < limit) {
    Element* item = nullptr;
    ULONG fetched = 0;
    if (FAILED(e->RemoteNext(1, &item, &fetched)) || fetched == 0) {
      if (item) item->Release();
      break;
    }
    out.push_back(ComPtr<Element>::Attach(item));
  }
  return out;
}

// Every value of an enumerator of values, at most limit of them.
template <class Enum>
std::vector<typename Enum::ElementType> Values(Enum* e, std::size_t limit = SIZE_MAX) {
  std::vector<typename Enum::ElementType> out;
  if (!e) return out;
  typename Enum::ElementType value{};
  ULONG fetched = 0;
  while (out.size() < limit && SUCCEEDED(e->RemoteNext(1, &value, &fetched)) && fetched != 0) out.push_back(value);
  return out;
}

// UTF-16 to code points; an unpaired surrogate becomes U+FFFD.
std::u32string CodePoints(const WCHAR* text);
std::string Utf8(std::u32string_view text);

// A string handed out by the model ([out] LPWSTR from the task allocator) as code points; empty
// when the call failed.
template <class Object, class Getter>
std::u32string StringOf(Object* object, Getter getter) {
  LPWSTR text = nullptr;
  std::u32string result;
  if (object && SUCCEEDED((object->*getter)(&text)) && text) result = CodePoints(text);
  if (text) platform::CoTaskMemFree(text);
  return result;
}

// The items of a block, in order.
std::vector<ComPtr<IGeometry>> ItemsOf(IGeoBlock* block);

// Numbers objects by identity in the order they are first met; holds each, so that no address
// is reused while it is known.
class ObjectIndex {
 public:
  // The object's number, and whether it was new.
  std::pair<std::size_t, bool> Add(IUnknown* object);
  // The number of a known object, or -1.
  std::ptrdiff_t Find(IUnknown* object) const;
  std::size_t Size() const { return held_.size(); }
  IUnknown* At(std::size_t index) const { return held_[index].Get(); }

 private:
  std::unordered_map<IUnknown*, std::size_t> numbers_;
  std::vector<ComPtr<IUnknown>> held_;
};

}  // namespace qdwexport
