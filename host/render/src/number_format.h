// Numbers as the vector writers put them in their files, formatted in integer arithmetic:
// far quicker than formatting the doubles themselves.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "host/render/canvas.h"

namespace qdw::host {

// Rounds value * scale to the nearest whole number, halves away from zero (as llround does,
// without its call): the fraction left by truncation is exact below 2^52. Numbers that are
// not finite count as 0; large ones are held to +-1e12 (before scaling).
// The rounding itself has no branch: its direction is as good as random.
inline long long ScaledRound(double value, double scale) {
  if (!(std::fabs(value) <= 1e12)) {
    if (!std::isfinite(value)) return 0;
    value = value > 0 ? 1e12 : -1e12;
  }
  value *= scale;
  const long long n = static_cast<long long>(value);
  const double rest = value - static_cast<double>(n);
  return n + (rest >= 0.5) - (rest <= -0.5);
}

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of u so that they end just before end; gives where they start.
inline char* DigitsBefore(char* end, unsigned long long u) {
  char* p = end;
  while (u >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (u % 100), 2);
    u /= 100;
  }
  if (u >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * u, 2);
  } else {
    *--p = static_cast<char>('0' + u);
  }
  return p;
}

// Writes n / 10^decimals with exactly that many decimals; trim drops trailing zeros (and a
// bare point).
inline char* AppendFixed(char* out, long long n, int decimals, bool trim) {
  if (n < 0) *out++ = '-';
  unsigned long long u = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  char digits[32];
  char* p = digits + sizeof digits;
  for (int i = 0; i < decimals; ++i) {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  }
  if (decimals) *--p = '.';
  p = DigitsBefore(p, u);
  std::size_t size = static_cast<std::size_t>(digits + sizeof digits - p);
  if (trim && decimals) {
    while (p[size - 1] == '0') --size;
    if (p[size - 1] == '.') --size;
  }
  std::memcpy(out, p, size);
  return out + size;
}

// Hundredths as the SVG writes its page coordinates, written in place (the digits are
// counted first): a copy of a few bytes of varying size would cost a library call.
inline char* AppendHundredths(char* out, long long n) {
  if (n < 0) *out++ = '-';
  const unsigned long long u = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  const unsigned long long whole = u / 100;
  int digits = 1;
  for (unsigned long long limit = 10; digits < 20 && whole >= limit; limit *= 10) ++digits;
  char* const point = out + digits;
  DigitsBefore(point, whole);
  *point = '.';
  std::memcpy(point + 1, kDigitPairs + 2 * (u % 100), 2);
  return point + 3;
}

// "x y" of a point already in hundredths.
inline char* AppendHundredthsPair(char* out, long long x, long long y) {
  out = AppendHundredths(out, x);
  *out++ = ' ';
  return AppendHundredths(out, y);
}

// value in hundredths, as page coordinates are written.
inline char* AppendHundredthsOf(char* out, double value) { return AppendHundredths(out, ScaledRound(value, 100)); }

// Six significant digits, whatever the size (the linear part of a text's transform).
inline char* AppendScale(char* out, double value) {
  return std::to_chars(out, out + 32, value, std::chars_format::general, 6).ptr;
}

// About six significant digits without an exponent, which PDF numbers cannot have: values
// below a millionth are written as 0 and huge ones held to +-1e12.
inline char* AppendPlainScale(char* out, double value) {
  const double size = std::fabs(value);
  if (!(size >= 1e-6)) {
    *out++ = '0';
    return out;
  }
  const int decimals = std::clamp(5 - static_cast<int>(std::floor(std::log10(size))), 0, 11);
  return AppendFixed(out, ScaledRound(value, std::pow(10.0, decimals)), decimals, true);
}

// Hands each point to write(x, y, first) in hundredths, leaving out those that come out the
// same as the one before once rounded (small text outlines have runs of them); gives how many
// it handed on.
template <class Write>
std::size_t ForEachRoundedPoint(const DPoint* points, std::size_t count, Write write) {
  std::size_t written = 0;
  long long lastX = 0, lastY = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const long long x = ScaledRound(points[i].x, 100), y = ScaledRound(points[i].y, 100);
    if (written && x == lastX && y == lastY) continue;
    write(x, y, written++ == 0);
    lastX = x, lastY = y;
  }
  return written;
}

}  // namespace qdw::host
