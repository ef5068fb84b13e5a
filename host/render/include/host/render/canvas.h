// What a renderer draws on: device coordinates (points for vector output, pixels for raster),
// y growing downwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/graphics/attributes.h"

namespace qdw::host {

class Face;
struct Glyph;

struct DPoint {
  double x, y;
};

// A circular arc on the page: angles in radians measured in device space (y down), so a
// positive sweep turns clockwise as seen.
struct DArc {
  DPoint center;
  double radius;
  double start;
  double sweep;
};

struct StrokeStyle {
  Rgb color;
  double width = 1;            // device units
  std::vector<double> dashes;  // device units, empty for solid
  bool operator==(const StrokeStyle&) const = default;
};

// The characters of one text, as glyphs of one face placed in the glyph space of the face
// (size units, y up). matrix maps glyph space to the page: (x, y) goes to
// (m[0] x + m[2] y + m[4], m[1] x + m[3] y + m[5]).
struct GlyphRun {
  // Every character of the text, blank ones too.
  struct Placed {
    const Glyph* glyph;
    double x, y;           // the glyph's origin in glyph space
    char32_t character;    // what the text holds there
  };
  const Face* face = nullptr;
  std::array<double, 6> matrix{};
  std::vector<Placed> glyphs;
  Rgb color;
  double strokeWidth = 1;  // device units, for stroked faces
};

// Where what is drawn next belongs, for output that groups it: the view segment below the
// page ("view3"), the layer ("OUTLINE"), and the view a hyperlink leads to ("sheet0/view3").
// Empty parts belong to nothing.
struct Mark {
  std::string view, layer, link;
  bool operator==(const Mark&) const = default;
};

class Canvas {
 public:
  virtual ~Canvas() = default;
  // Only canvases that group their output take note.
  virtual void SetMark(const Mark& mark) { (void)mark; }
  virtual bool BeginPage(double width, double height, Rgb background, std::string* error) = 0;
  virtual void StrokePolyline(const DPoint* points, std::size_t count, bool closed,
                              const StrokeStyle& style) = 0;
  virtual void StrokeArc(const DArc& arc, const StrokeStyle& style) = 0;
  // Contours filled together under the non-zero rule.
  virtual void Fill(const std::vector<std::vector<DPoint>>& contours, Rgb color) = 0;
  virtual void FillPolygon(const DPoint* points, std::size_t count, Rgb color) = 0;
  // rgba holds width * height pixels, 4 bytes each, not premultiplied.
  virtual void Image(double x, double y, double width, double height, int pixelWidth,
                     int pixelHeight, const std::vector<std::uint8_t>& rgba) = 0;
  // Draws run by reference to one stored outline per glyph (or as text in a font). False when
  // this canvas cannot (or not for this run); the caller then draws the outlines through the
  // calls above.
  virtual bool PlaceGlyphs(const GlyphRun& run) {
    (void)run;
    return false;
  }
  virtual void PushClip(const std::vector<DPoint>& polygon) = 0;
  virtual void PopClip() = 0;
  virtual bool EndPage(std::string* error) = 0;
  // Completes the output file; false leaves no file behind.
  virtual bool Finish(std::string* error) = 0;
};

}  // namespace qdw::host
