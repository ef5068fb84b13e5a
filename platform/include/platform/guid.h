// GUIDs: the 16-byte identifiers of classes and interfaces, their braced text form,
// and the binding of an interface type to its IID.
#pragma once

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline constexpr GUID GUID_NULL{};

namespace platform {

namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool HexRun(std::string_view s, std::size_t pos, std::size_t n, std::uint64_t& out) {
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int d = HexDigit(s[pos + i]);
    if (d < 0) return false;
    out = out * 16 + static_cast<std::uint64_t>(d);
  }
  return true;
}
}  // namespace detail

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional), any case.
constexpr std::optional<GUID> ParseGuid(std::string_view s) {
  if (s.size() == 38) {
    if (s.front() != '{' || s.back() != '}') return std::nullopt;
    s = s.substr(1, 36);
  }
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
    return std::nullopt;
  GUID g{};
  std::uint64_t v = 0;
  if (!detail::HexRun(s, 0, 8, v)) return std::nullopt;
  g.Data1 = static_cast<std::uint32_t>(v);
  if (!detail::HexRun(s, 9, 4, v)) return std::nullopt;
  g.Data2 = static_cast<std::uint16_t>(v);
  if (!detail::HexRun(s, 14, 4, v)) return std::nullopt;
  g.Data3 = static_cast<std::uint16_t>(v);
  constexpr std::size_t kByteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!detail::HexRun(s, kByteAt[i], 2, v)) return std::nullopt;
    g.Data4[i] = static_cast<std::uint8_t>(v);
  }
  return g;
}

// A GUID from a literal; a malformed literal fails to compile where used in a constant.
consteval GUID Guid(std::string_view s) {
  auto g = ParseGuid(s);
  if (!g) throw "malformed GUID literal";
  return *g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
QDW_PLATFORM_API std::string FormatGuid(REFGUID g);
QDW_PLATFORM_API std::u16string FormatGuidW(REFGUID g);

// Binds an interface type to its IID and base interface; see QDW_INTERFACE.
template <class I>
struct InterfaceTraits;

template <class I>
constexpr const IID& IidOf() {
  return InterfaceTraits<I>::iid;
}

struct GuidHash {
  std::size_t operator()(REFGUID g) const noexcept {
    std::uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<std::uint64_t>{}(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};

}  // namespace platform

// Declares the IID and base interface of an interface struct, e.g.
//   QDW_INTERFACE(IGeoBlock, IGeometry, "{...}")
// IUnknown's base is void.
#define QDW_INTERFACE(I, BaseI, iidText)                      \
  template <>                                                 \
  struct platform::InterfaceTraits<I> {                       \
    static constexpr IID iid = platform::Guid(iidText);       \
    using Base = BaseI;                                       \
  }

#define QDW_CLSID(Name, clsidText) inline constexpr CLSID CLSID_##Name = platform::Guid(clsidText)
