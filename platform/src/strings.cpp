// UTF-16 <-> the 8-bit system code page (UTF-8). Invalid input is replaced, never rejected.
#include <cstring>

#include "base/utf8.h"
#include "platform/system.h"

namespace platform {

std::string Narrow(std::u16string_view wide) { return base::Utf8FromUtf16(wide); }
std::u16string Widen(std::string_view narrow) { return base::Utf16FromUtf8(narrow); }

// Counts UTF-16 units, so a surrogate pair counts as two. Null gives 0, the same as an empty
// string.
std::size_t WideLength(LPCWSTR s) {
  std::size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// The copy comes from the COM task allocator, so whoever receives it frees it with CoTaskMemFree;
// null means the allocation failed. The extra unit is for the terminator, which a view need not
// have: three units take 8 bytes.
LPWSTR TaskMemWideCopy(std::u16string_view s) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(WCHAR)));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(WCHAR));
  p[s.size()] = 0;
  return p;
}

}  // namespace platform

namespace platform {

int QDW_STDCALL WideCharToMultiByte(unsigned, DWORD, LPCWSTR wide, int wideChars, LPSTR multi, int multiBytes,
                                    LPCSTR, BOOL* usedDefault) {
  if (usedDefault) *usedDefault = FALSE;
  if (!wide || wideChars < -1 || multiBytes < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is converted and counted too, so u"ab" gives 3. An explicit length
  // converts just those units and adds no terminator.
  std::size_t n = wideChars == -1 ? platform::WideLength(wide) + 1 : static_cast<std::size_t>(wideChars);
  std::string s = platform::Narrow(std::u16string_view(wide, n));
  // A zero-sized buffer asks for the needed size, so multi may be null here.
  if (multiBytes == 0) return static_cast<int>(s.size());
  if (s.size() > static_cast<std::size_t>(multiBytes)) {
    SetLastError(122 /* ERROR_INSUFFICIENT_BUFFER */);
    return 0;
  }
  std::memcpy(multi, s.data(), s.size());
  return static_cast<int>(s.size());
}

int QDW_STDCALL MultiByteToWideChar(unsigned, DWORD, LPCSTR multi, int multiBytes, LPWSTR wide, int wideChars) {
  if (!multi || multiBytes < -1 || wideChars < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t n = multiBytes == -1 ? std::strlen(multi) + 1 : static_cast<std::size_t>(multiBytes);
  std::u16string w = platform::Widen(std::string_view(multi, n));
  if (wideChars == 0) return static_cast<int>(w.size());
  // Checked before the copy, so a buffer that is too short stays untouched.
  if (w.size() > static_cast<std::size_t>(wideChars)) {
    SetLastError(122);
    return 0;
  }
  std::memcpy(wide, w.data(), w.size() * sizeof(WCHAR));
  return static_cast<int>(w.size());
}

}  // namespace platform
