// The HTML page around a drawing's sheets: tabs, pan and zoom with mouse and keyboard, layer
// switches and live hyperlinks, all in the page itself (no script or style is fetched).
#pragma once

#include <string>
#include <vector>

namespace qdw::host {

// The page up to the first sheet; names are the sheets' names, in order.
std::string HtmlHead(const std::vector<std::string>& names);
// Around sheet index's inline SVG (its segment is "sheet<index>" below the model).
std::string HtmlSheetStart(std::size_t index, const std::string& name);
std::string HtmlSheetEnd();
std::string HtmlTail();

}  // namespace qdw::host
