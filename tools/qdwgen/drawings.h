// The drawings qdwgen writes: a small, believable engineering drawing, and large synthetic
// drawings for measuring the object model.
#pragma once

#include <cstdint>

#include "tools/qdwgen/builder.h"

namespace qdwgen {

// One A3 sheet: border and title block, front, top and section views of a bearing bracket
// with outlines, centre and hidden lines, a part model, dimensions, a leader, a tolerance
// frame, a cross-hatch, a hyperlink and placed symbols.
void BuildSample(DrawingBuilder& builder);

struct SyntheticOptions {
  std::int64_t lines = 1000;  // plus lines / 10 each of arcs, circles, polylines and texts
  bool solids = false;        // adds a part of tessellated cylinders shown in the first view
  std::uint64_t seed = 0x51A7E5EEDull;
};

// Items per leaf block, leaf blocks per group; every view holds groups of groups of leaves.
inline constexpr int kLeafItems = 250;
inline constexpr int kGroupFanOut = 16;
inline constexpr int kSyntheticViews = 4;

// Entities spread over nested blocks in four views of one sheet, sharing a few layers and
// attribute sets; the same options give the same drawing.
void BuildSynthetic(DrawingBuilder& builder, const SyntheticOptions& options);

}  // namespace qdwgen
