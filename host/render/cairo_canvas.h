// PNG and PDF output through cairo.
#pragma once

#include <memory>
#include <string>

#include "render/canvas.h"

namespace qdw::host {

// Each writes a file that appears at path only once Finish completes it. A PDF holds one
// page per BeginPage; a PNG holds the first page.
std::unique_ptr<Canvas> MakePdfCanvas(const std::string& path);

}  // namespace qdw::host
