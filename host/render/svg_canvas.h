// SVG output written directly, one path element per polyline.
#pragma once

#include <memory>
#include <string>

#include "render/canvas.h"

namespace qdw::host {

// Writes to path through a temporary file that is renamed into place by Finish.
std::unique_ptr<Canvas> MakeSvgCanvas(const std::string& path);

// Appends a number with two decimals (the SVG's precision) to a buffer; shared with the
// benchmark's bare formatting loop.
char* AppendSvgNumber(char* out, double value);

}  // namespace qdw::host
