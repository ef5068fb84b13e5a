// Text from a drawing or a file name, made safe for a terminal or a JSON reader.
#pragma once

#include <string>
#include <string_view>

namespace qdw {

// For plain text output: control characters (C0, DEL and C1) as C-style sequences ("\n",
// "\x1b"), backslashes and double quotes escaped, and bytes that are not UTF-8 as "\xHH", so
// that nothing a file holds can move the cursor, colour the terminal or start a line.
std::string TextEscape(std::string_view text);

// The same for a message line, whose backslashes and quotes stay as they are.
std::string MessageEscape(std::string_view text);

// For a JSON string: what JSON requires escaped, C1 controls and DEL as \u sequences too,
// and bytes that are not UTF-8 as U+FFFD, so that any JSON reader takes it.
std::string JsonEscape(std::string_view text);

// A JSON number; NaN and the infinities, which JSON cannot write, are null.
std::string JsonNumber(double value);

}  // namespace qdw
