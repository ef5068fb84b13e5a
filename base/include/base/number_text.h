// Numbers as printf writes them and as strtod reads them, for the paths that name segments
// and pass option strings once per text of a drawing. std::to_chars gives the very characters
// printf gives in the "C" locale, and std::from_chars the value strtod finds, without parsing
// a format or consulting the locale; anything they do not cover goes to the C library.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

namespace base {

// snprintf(out, size, "%f", value): the length of the full text, at most size - 1 characters
// stored, always terminated when size > 0.
inline int FormatFixed(char* out, std::size_t size, double value) {
  if (size > 1) {
    const auto r = std::to_chars(out, out + size - 1, value, std::chars_format::fixed, 6);
    if (r.ec == std::errc{}) {
      *r.ptr = '\0';
      return static_cast<int>(r.ptr - out);
    }
  }
  return std::snprintf(out, size, "%f", value);
}

// snprintf(out, size, "%.*g", precision, value), likewise.
inline int FormatGeneral(char* out, std::size_t size, double value, int precision) {
  if (size > 1 && precision > 0) {
    const auto r = std::to_chars(out, out + size - 1, value, std::chars_format::general, precision);
    if (r.ec == std::errc{}) {
      *r.ptr = '\0';
      return static_cast<int>(r.ptr - out);
    }
  }
  return std::snprintf(out, size, "%.*g", precision, value);
}

// Appends value as "%f" writes it.
inline void AppendFixed(std::string& out, double value) {
  char text[352];  // any double in "%f": 309 digits, a sign, a point and six decimals
  const int n = FormatFixed(text, sizeof text, value);
  out.append(text, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Appends the decimal digits of value, as "%lld" writes them.
inline void AppendInteger(std::string& out, long long value) {
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
}

// strtod(text, &end) for a terminated text (strtof(text, &end) for a float): the value, and
// in *end where reading stopped (text itself when no number starts there). Plain decimals, the
// common case, are read by from_chars; blanks, a plus sign, hexadecimal and the spelled-out
// forms go to the C library.
template <class T>
T ParseNumber(const char* text, const char** end) {
  const char* digits = text[0] == '-' ? text + 1 : text;
  const bool plain = (digits[0] >= '0' && digits[0] <= '9') || digits[0] == '.';
  // "0x" opens a hexadecimal number, which from_chars would stop short of.
  if (plain && !(digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))) {
    T value = 0;
    const auto r = std::from_chars(text, text + std::strlen(text), value);
    if (r.ec == std::errc{}) {
      *end = r.ptr;
      return value;
    }
  }
  char* stop = nullptr;
  T value;
  if constexpr (std::is_same_v<T, float>) value = std::strtof(text, &stop);
  else value = std::strtod(text, &stop);
  *end = stop;
  return value;
}

}  // namespace base
