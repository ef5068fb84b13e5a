// Small drawings of a known shape, for end-to-end tests of loading and scene building.
#pragma once

#include "tools/qdwgen/builder.h"

namespace qdwgen {

// Two sheets, the second active (in memory only: files do not store the active sheet, so a
// loaded copy starts on the first): the first holds one front view of a part (one body, a square
// face in red), a hyperlink holding a short line and linking to that view and to itself, and a
// red line of weight 2; the second holds a border view. Returns the hyperlink: it refers to
// itself and to the view that holds it, so the caller ends those cycles (ReleaseLinks) once the
// drawing is saved.
ComPtr<IHyperLink> BuildTwoSheets(DrawingBuilder& builder);

// A drawing made on a dark screen, as legacy drawings often were: the document's background
// is black and its border, lines, circle and text are white, beside one red line.
void BuildDarkScreen(DrawingBuilder& builder);

// Hostile drawings that ask for much with little, each object stored once and then referred
// to by number. Nested references: a view holds fanOut references to a block that holds
// fanOut references to a block of fanOut copies of one line (fanOut cubed lines to draw).
// Repeated sheets: the document lists one sheet count times, and that sheet's view holds
// one line count times (count squared lines to draw).
void BuildNestedReferences(DrawingBuilder& builder, int fanOut);
void BuildRepeatedSheets(DrawingBuilder& builder, int count);

}  // namespace qdwgen
