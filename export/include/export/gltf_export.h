// The 3-D bodies of a drawing as binary glTF 2.0: one node per body, placed by its model's
// transform, its triangles lit flat by the normals the renderer shades them with, a material
// per face colour; each view that shows a model becomes an orthographic camera looking at it
// as the view does.
#pragma once

#include <string>

#include "orvexqdw/model.h"

namespace qdwexport {

struct GltfSummary {
  std::size_t bodies = 0, triangles = 0;
};

// Writes document's bodies to path (a .glb), which appears only once complete.
bool ExportGlb(IQuorvane* document, const std::string& path, std::string* error, GltfSummary* summary = nullptr);

}  // namespace qdwexport
