/*
 * Gives the exporters a uniform view of the object model: objects compared and numbered by their
 * IUnknown, and UTF-16 strings as code points or UTF-8.
 */
#include "model_access.h"

#include "base/utf8.h"

namespace qdwexport {

IUnknown* Identity(IUnknown* object) {
  if (!object) return nullptr;
  IUnknown* identity = nullptr;
  // An object that does not yield its IUnknown stands for itself.
  if (FAILED(object->QueryInterface(platform::IidOf<IUnknown>(), reinterpret_cast<void**>(&identity))) || !identity)
    return object;
  identity->Release();  // the object is held by the caller; its identity lives as long
  return identity;
}

std::u32string CodePoints(const WCHAR* text) {
  std::u32string out;
  for (const WCHAR* p = text; *p; ++p) {
    const char32_t c = *p;
    // Looking at p[1] stays within the string, as the terminator is no low surrogate. D83D DE00
    // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      out += 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
      ++p;
    } else {
      out += c >= 0xD800 && c < 0xE000 ? U'\uFFFD' : c;
    }
  }
  return out;
}

std::string Utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) base::AppendUtf8(out, c);
  return out;
}

std::vector<ComPtr<IGeometry>> ItemsOf(IGeoBlock* block) {
  ComPtr<IEnumGeometry> parts;
  if (block) block->EnumParts(parts.Put());
  return Elements(parts.Get());
}

std::pair<std::size_t, bool> ObjectIndex::Add(IUnknown* object) {
  IUnknown* identity = Identity(object);
  // The number offered is the next position in held_, so numbers_ and held_ must grow together for
  // At to work.
  auto [it, added] = numbers_.try_emplace(identity, held_.size());
  if (added) held_.emplace_back(identity);
  return {it->second, added};
}

std::ptrdiff_t ObjectIndex::Find(IUnknown* object) const {
  auto it = numbers_.find(Identity(object));
  return it == numbers_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

}  // namespace qdwexport
