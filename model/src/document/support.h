// Small helpers the document, view, model and attribute classes share: [out] values and
// strings, stored fields narrowed to one byte or to single precision, and removal by COM
// identity from a list of counted pointers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/system.h"

namespace model {

// Hands out a copy of a value through an [out] pointer.
template <class T>
HRESULT CopyOut(const T& value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// Hands out a fresh task-memory copy of a string; the caller frees it.
inline HRESULT CopyOut(const std::u16string& value, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = platform::TaskMemWideCopy(value);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Copies an [in] string; a null pointer stands for the empty string.
inline void CopyIn(LPCWSTR in, std::u16string& value) {
  if (in)
    value.assign(in);
  else
    value.clear();
}

// A field held wider than it is stored: written as its low byte; reading sets the whole
// value to the byte.
template <class Io, class T>
void TransferLowByte(Io& io, const char* name, T& value) {
  auto byte = static_cast<std::uint8_t>(value);
  io.Byte(name, byte);
  if constexpr (Io::kLoading) value = static_cast<T>(byte);
}

// A single-precision field through the float32 encoding.
template <class Io>
void TransferFloat(Io& io, const char* name, float& value) {
  double wide = value;
  io.Float32(name, wide);
  if constexpr (Io::kLoading) value = static_cast<float>(wide);
}

// Appends a counted reference (null accepted).
template <class I>
HRESULT Append(std::vector<ComPtr<I>>& list, I* item) {
  try {
    list.emplace_back(item);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The position of the first entry that is the same COM object as item (compared through
// IUnknown; a null item finds the first null entry), or -1.
template <class I>
int IndexOfSame(const std::vector<ComPtr<I>>& list, IUnknown* item) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (platform::SameObject(list[i].Get(), item)) return static_cast<int>(i);
  return -1;
}

// Removes the first entry that is the same COM object as item (compared through IUnknown).
// The entry is moved out before it is released, so a release that reaches back into the
// owner finds the list already consistent.
template <class I>
void RemoveFirstSame(std::vector<ComPtr<I>>& list, IUnknown* item) {
  auto it = std::find_if(list.begin(), list.end(), [item](const ComPtr<I>& entry) {
    return platform::SameObject(entry.Get(), item);
  });
  if (it == list.end()) return;
  ComPtr<I> removed = std::move(*it);
  list.erase(it);
}

// Empties a field or list of counted pointers, releasing after the member is already empty.
template <class T>
void ReleaseField(T& field) {
  T released = std::move(field);
  field = T();
}

}  // namespace model
