// PNG output: shapes rasterised by our own coverage sweep into a cairo image, which also places
// embedded images and encodes the file.
#pragma once

#include <memory>
#include <string>

#include "host/render/canvas.h"

namespace qdw::host {

// The file appears at path only once Finish completes it; it holds the first page.
std::unique_ptr<Canvas> MakePngCanvas(const std::string& path, bool antialias = true);

}  // namespace qdw::host
