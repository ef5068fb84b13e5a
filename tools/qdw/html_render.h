// qdw render to HTML: every sheet of a drawing in one page with tabs, layers and live links.
#pragma once

#include <string>
#include <vector>

#include "host/app/application.h"
#include "host/render/render.h"

namespace qdw {

// Asks the add-in module for layer segments in its builds, which the page's layer switches
// need; false when the module has no such option.
bool AskForLayerSegments(const std::string& module);

// Writes the sheets below modelPath to output, one tab per name in tabs (sheet 0 first);
// false with *error otherwise.
bool RenderHtml(host::HostApplicationImpl& app, const std::string& modelPath, const std::vector<std::string>& tabs,
                const std::string& output, const host::RenderOptions& options, std::string* error);

}  // namespace qdw
