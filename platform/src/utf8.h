// UTF-8 encoding of one code point, shared by the code-page conversions and the registry files.
#pragma once

#include <string>

namespace platform {

void AppendUtf8(std::string& out, char32_t c);

}  // namespace platform
