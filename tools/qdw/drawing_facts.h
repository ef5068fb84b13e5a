// What a batch tells of a drawing besides its outputs, read through the object model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdw::tool {

struct DrawingFacts {
  std::vector<std::string> sheetNames;  // UTF-8, in the document's order
  // Its entities: curves, points, texts, filled polygons, bodies, block references and
  // annotations (dimensions, hatches, leaders, tolerance frames, hyperlinks); not the views
  // and blocks that group them, nor the faces of bodies.
  std::uint64_t entities = 0;
};

// False when the drawing cannot be opened (the render that follows says why).
bool ReadDrawingFacts(const std::string& path, DrawingFacts* facts);

}  // namespace qdw::tool
