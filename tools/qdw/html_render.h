// qdw render to HTML: every sheet of a drawing in one page with tabs, layers and live links.
#pragma once

#include <string>

#include "app/application.h"
#include "render/render.h"

namespace qdw {

// Asks the add-in module for layer segments in its builds, which the page's layer switches
// need; false when the module has no such option.
bool AskForLayerSegments(const std::string& module);

// Writes every sheet below modelPath to output; false with *error otherwise.
bool RenderHtml(host::HostApplicationImpl& app, const std::string& modelPath, int sheets, const std::string& output,
                const host::RenderOptions& options, std::string* error);

}  // namespace qdw
