/*
 * Replaces characters that a terminal or JSON reader would misread and copies the rest unchanged.
 * Rewrite walks the text one UTF-8 sequence at a time and asks a callback for each replacement;
 * the three escape functions differ just in that callback, and the two for terminals share
 * CEscape. An empty answer means keep, so a callback must answer a byte outside UTF-8 with some
 * text.
 */
#include "text_escape.h"

#include <cmath>
#include <cstdio>

#include "base/utf8.h"
#include "platform/system.h"

namespace qdw {
namespace {

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string Hex(const char* format, unsigned value) {
  char out[8];
  std::snprintf(out, sizeof out, format, value);
  return out;
}

// Rewrites text character by character: escape gives what replaces a character (its code
// point, or -1 for a byte that begins no UTF-8 sequence, then that byte), or "" to keep it.
template <class Escape>
std::string Rewrite(std::string_view text, Escape&& escape) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t length = base::Utf8SequenceAt(text, i, &c);
    const std::string replacement = length ? escape(static_cast<long>(c)) : escape(-1L, static_cast<unsigned char>(text[i]));
    if (replacement.empty()) out.append(text, i, length);
    else out += replacement;
    // A byte outside UTF-8 advances by one, so decoding resumes at the very next byte.
    i += length ? length : 1;
  }
  return out;
}

std::string CEscape(long c, bool quoted, unsigned char byte = 0) {
  switch (c) {
    case -1: return Hex("\\x%02x", byte);
    case '\\': return quoted ? "\\\\" : "";
    case '"': return quoted ? "\\\"" : "";
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    default:
      if (!IsControl(static_cast<char32_t>(c))) return "";
      return Hex(c < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(c));
  }
}

}  // namespace

std::string TextEscape(std::string_view text) {
  return Rewrite(text, [](long c, unsigned char byte = 0) { return CEscape(c, true, byte); });
}

std::string MessageEscape(std::string_view text) {
  return Rewrite(text, [](long c, unsigned char byte = 0) { return CEscape(c, false, byte); });
}

std::string JsonEscape(std::string_view text) {
  return Rewrite(text, [](long c, unsigned char = 0) -> std::string {
    if (c < 0) return "\\ufffd";
    if (c == '"' || c == '\\') return std::string("\\") + static_cast<char>(c);
    return IsControl(static_cast<char32_t>(c)) ? Hex("\\u%04x", static_cast<unsigned>(c)) : "";
  });
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char out[32];
  // Nine significant digits: 1234567890 is written as 1.23456789e+09.
  std::snprintf(out, sizeof out, "%.9g", value);
  return out;
}

}  // namespace qdw
