// PDF output written directly: page content in device units (points, y down) with numbers
// formatted in integer arithmetic and compressed on the way, strokes of one style gathered
// into one path, texts shown in fonts (see PdfFonts).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/render/canvas.h"

namespace qdw::host {

// The file appears at path only once Finish completes it; it holds one page per BeginPage.
std::unique_ptr<Canvas> MakePdfCanvas(const std::string& path);
// The pages of a book (see PdfBook) without the book around them: titled, in UTF-8, by the
// titles given in page order.
std::unique_ptr<Canvas> MakePdfPartCanvas(const std::string& path, std::vector<std::string> pageTitles);

}  // namespace qdw::host
