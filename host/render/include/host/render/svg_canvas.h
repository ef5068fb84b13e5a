// SVG output written directly, one path element per polyline.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/render/canvas.h"

namespace qdw::host {

// Writes a file that appears at path only once Finish completes it.
std::unique_ptr<Canvas> MakeSvgCanvas(const std::string& path);
// With marks (see RenderOptions::marks), handed to sink piece by piece instead of a file;
// Finish then writes no file.
std::unique_ptr<Canvas> MakeSvgCanvas(bool marks, std::function<void(const char*, std::size_t)> sink);

// Appends a number with two decimals (the SVG's precision) to a buffer; shared with the
// benchmark's bare formatting loop.
char* AppendSvgNumber(char* out, double value);

// Text as XML character data or attribute value (control characters other than tab and line
// breaks, which XML cannot hold, become blanks); the HTML page uses it too.
std::string XmlEscaped(std::string_view text);

}  // namespace qdw::host
