// The drawings qdwgen writes: a small, believable engineering drawing, and large synthetic
// drawings for measuring the object model.
#pragma once

#include <cstdint>

#include "tools/qdwgen/builder.h"

namespace qdwgen {

// Two A3 sheets of a cast bearing bracket in third-angle projection. Sheet 1 (active): border
// and title block in "romans.shx", front and top views and section A-A in the place of the
// right view, all of the part whose bodies the front and top views show shaded under their
// line work, and detail B at 2:1, whose part model is clipped to its frame; a detail bubble
// in the front view is a hyperlink to it. Dimensions, leaders, tolerance frames and diameters
// in symbol codes, a datum, hatching, a placed surface-texture symbol, view titles underlined
// by the "%%u" toggle; hidden (dashed) and centre (long-short) lines from their layers.
// Sheet 2: border and title block, an isometric view of the shaded bodies, notes and a
// revision table.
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

// A plan in millimetres filling one A0 sheet at 1:1: options.lines lines and a tenth as many
// each of arcs and texts (stroke and outline faces, some with drawing symbols), in blocks of
// 250 items on one layer each, the blocks tiling the sheet.
void BuildSheetDrawing(DrawingBuilder& builder, const SyntheticOptions& options);

}  // namespace qdwgen
