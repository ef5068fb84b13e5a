// Loading a drawing back and counting what it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/qdwgen/builder.h"

namespace qdwgen {

// A loaded drawing. The file object holds every object it loaded until it is closed, which
// happens when this is destroyed.
struct LoadedDrawing {
  ComPtr<ILodestarFile> file;
  ComPtr<IQuorvane> document;

  LoadedDrawing() = default;
  LoadedDrawing(LoadedDrawing&&) = default;
  LoadedDrawing& operator=(LoadedDrawing&&) = default;
  ~LoadedDrawing();
};

// Opens a plain or compressed drawing; throws BuildError when it cannot be read.
LoadedDrawing LoadDrawing(const std::filesystem::path& path);

// What a drawing holds, counted over the tree of sheets, views, blocks (each occurrence), the
// views' hyperlinks and models. The geometry a reference places is counted once per reference
// target, under references, not walked again.
struct Census {
  std::int64_t textAttributeSets = 0;
  std::int64_t sheets = 0;
  std::int64_t views = 0;
  std::int64_t blocks = 0;  // plain geometry blocks
  std::int64_t references = 0;
  std::int64_t dimensions = 0, crossHatches = 0, leaders = 0, hyperLinks = 0, tolerances = 0;
  std::int64_t lines = 0, arcs = 0, circles = 0, polylines = 0, polylineVertices = 0, points = 0,
               texts = 0;
  std::int64_t filledPolygons = 0;
  std::int64_t parts = 0, bodies = 0, faces = 0, strips = 0, stripVertices = 0, visibleBodies = 0;
  std::int64_t other = 0;  // items of no class counted above
  int maxDepth = 0;        // deepest nesting of blocks below a view (a view's own items: 1)

  bool operator==(const Census&) const = default;
  std::int64_t Entities() const {
    return lines + arcs + circles + polylines + points + texts + filledPolygons;
  }
  std::string ToString() const;
};

Census Count(IQuorvane* document);

}  // namespace qdwgen
