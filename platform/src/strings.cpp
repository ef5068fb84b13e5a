// UTF-16 <-> the 8-bit system code page (UTF-8). Invalid input is replaced, never rejected.
#include <cstring>

#include "platform/system.h"
#include "utf8.h"

namespace platform {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// Decodes one UTF-8 sequence at s[i]; advances i past it (or past one bad byte).
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  unsigned char b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra;
  char32_t c, min;
  if ((b & 0xE0) == 0xC0) {
    extra = 1, c = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, c = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, c = b & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  std::size_t j = i;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
  }
  i = j;
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
  return c;
}

}  // namespace

std::string Narrow(std::u16string_view w) {
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Widen(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) AppendUtf16(out, DecodeUtf8(s, i));
  return out;
}

std::u16string WidenFileName(std::string_view name) {
  std::u16string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t start = i;
    const char32_t c = DecodeUtf8(name, i);
    if (c != kReplacement || (i - start == 3 && name.compare(start, 3, "\xEF\xBF\xBD") == 0)) {
      AppendUtf16(out, c);
      continue;
    }
    // Not valid UTF-8: every byte of the sequence is kept apart.
    for (std::size_t k = start; k < i; ++k)
      out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(name[k]));
  }
  return out;
}

std::string NarrowFileName(std::u16string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (name[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      out += static_cast<char>(c - 0xDC00);
    } else {
      AppendUtf8(out, c >= 0xD800 && c <= 0xDFFF ? kReplacement : char32_t{c});
    }
  }
  return out;
}

std::size_t WideLength(LPCWSTR s) {
  std::size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

LPWSTR TaskMemWideCopy(std::u16string_view s) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(WCHAR)));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(WCHAR));
  p[s.size()] = 0;
  return p;
}

}  // namespace platform

extern "C" {

int QDW_STDCALL WideCharToMultiByte(unsigned, DWORD, LPCWSTR wide, int wideChars, LPSTR multi, int multiBytes,
                                    LPCSTR, BOOL* usedDefault) {
  if (usedDefault) *usedDefault = FALSE;
  if (!wide || wideChars < -1 || multiBytes < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t n = wideChars == -1 ? platform::WideLength(wide) + 1 : static_cast<std::size_t>(wideChars);
  std::string s = platform::Narrow(std::u16string_view(wide, n));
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
  if (w.size() > static_cast<std::size_t>(wideChars)) {
    SetLastError(122);
    return 0;
  }
  std::memcpy(wide, w.data(), w.size() * sizeof(WCHAR));
  return static_cast<int>(w.size());
}

}  // extern "C"
