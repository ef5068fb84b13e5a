// UTF-8 and UTF-16: one code point at a time, whole texts with what is invalid replaced by
// U+FFFD, and byte strings (file names) carried in UTF-16 without losing a byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/export.h"

namespace base {

QDW_BASE_API void AppendUtf8(std::string& out, char32_t c);
QDW_BASE_API void AppendUtf16(std::u16string& out, char32_t c);

// The length in bytes of the UTF-8 sequence at text[at] (at < text.size()), with its code
// point in *code; 0 when no valid sequence starts there.
QDW_BASE_API std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t* code);

// Whole texts; invalid sequences and lone surrogates become U+FFFD.
QDW_BASE_API std::string Utf8FromUtf16(std::u16string_view text);
QDW_BASE_API std::u16string Utf16FromUtf8(std::string_view text);

// File names are bytes; interfaces carry them as UTF-16 without losing any. Valid UTF-8
// converts as text, and each byte of an invalid sequence becomes a lone surrogate
// U+DC80..U+DCFF, which converts back to that byte.
QDW_BASE_API std::u16string WidenFileName(std::string_view name);
QDW_BASE_API std::string NarrowFileName(std::u16string_view name);

}  // namespace base
