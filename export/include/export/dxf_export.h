// A drawing as DXF for today's CAD programs (the 2000 version, ASCII): one layout per sheet,
// each view a block placed at its position and scale, layers with their colours, line types
// from the line styles, line weights, texts in SHX-style fonts, arcs, circles, polylines,
// filled polygons as SOLID or HATCH, referenced blocks as BLOCK and INSERT, annotations as
// the geometry they draw, and hyperlinks as the entities' hyperlink data.
#pragma once

#include <string>

#include "orvexqdw/model.h"

namespace qdwexport {

// Writes document to path, which appears only once complete. False with *error otherwise.
bool ExportDxf(IQuorvane* document, const std::string& path, std::string* error);
// The same into memory, for tests.
bool ExportDxfText(IQuorvane* document, std::string* dxf, std::string* error);

// Names of DXF tables and blocks: printable ASCII without the characters names may not hold,
// at most 255 characters, never empty.
std::string DxfName(std::u32string_view name, const char* fallback);

// The standard line weight (hundredths of a millimetre) nearest to a width in the renderer's
// units (1/96 inch); -3 (the default) for 0 or what is not a width.
int LineWeightOf(long width);

// The nearest of the nine basic colour indices to 0x00BBGGRR.
int ColorIndexOf(unsigned long bgr);

// The SHX font a face name maps to ("romans.shx" for "RomanS", "simplex.shx" for sans-serif
// faces, ...); names ending in ".shx" stay as they are.
std::string ShxFontOf(std::u32string_view face);

}  // namespace qdwexport
