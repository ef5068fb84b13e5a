// Walks a subtree with its effective attributes and turns its visible geometry into canvas
// drawing: faces depth-sorted first (hidden surfaces), then everything else in tree order.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/fonts/fonts.h"
#include "host/graphics/draw_state.h"
#include "host/graphics/segment_tree.h"
#include "host/render/canvas.h"
#include "page_colors.h"

namespace qdw::host {

struct Bounds {
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  bool Empty() const { return x0 > x1 || y0 > y1; }
  void Add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
};

// World to device: an orthographic view down the z axis.
struct Camera {
  double x0 = -1, y1 = 1;  // world position of the device origin (top left)
  double scale = 1;        // device units per world unit
  double worldHeight = 2;  // visible world height, for screen-relative text sizes
  double deviceWidth = 0, deviceHeight = 0;
  double unitsPerPixel96 = 1;  // device units of one line-weight unit (1/96 inch)
  double towardViewer = 1;     // +1: the viewer looks down -z (right-handed), -1: down +z
  DPoint ToDevice(double x, double y) const { return {(x - x0) * scale, (y1 - y) * scale}; }
};

// Limits that keep an untrusted tree from exhausting the stack or time.
constexpr int kMaxWalkDepth = 1024;
constexpr int kMaxIncludeDepth = 64;
constexpr long long kMaxSegmentVisits = 1'000'000;  // segments reached, includes counted each time
constexpr long long kMaxVisits = 20'000'000;        // segments and geometry items together

class SceneWalker {
 public:
  SceneWalker(const SegmentTree& tree, FontLibrary& fonts) : tree_(tree), fonts_(fonts) {}

  // World bounds of the visible geometry below segment (with its inherited state).
  Bounds Measure(const Segment& segment);
  // Draws segment's subtree onto canvas (a page must be begun) in the page's colours.
  void Draw(const Segment& segment, const Camera& camera, const PageColors& colors, Canvas& canvas);
  // Tells the canvas, before each drawing, the view, layer and hyperlink it belongs to.
  void SetMarks(bool on) { marks_ = on; }
  // Non-empty when a limit cut the walk short.
  const std::string& Warning() const { return warning_; }

 private:
  enum class Pass { kBounds, kFaces, kOrdered };
  struct ClipSet {
    std::vector<std::vector<DPoint>> polygons;
  };
  struct DrawFace {
    double depth;  // grows towards the viewer
    bool back;     // its given normal points away from the viewer
    std::vector<DPoint> points;
    bool filled;
    Rgb fill;
    bool edged;
    StrokeStyle edge;
    std::shared_ptr<ClipSet> clip;
    Mark mark;
  };

  // Glyphs of one face met during the walk; the face keeps them for the tree's lifetime.
  struct FaceGlyphs {
    const Face* face;
    std::array<const Glyph*, 128> ascii{};
    const Glyph& For(char32_t c) {
      if (c >= ascii.size()) return face->GlyphFor(c);
      if (!ascii[c]) ascii[c] = &face->GlyphFor(c);
      return *ascii[c];
    }
  };
  // What the texts of one segment share, worked out once for the segment.
  struct TextSetup {
    FaceGlyphs* glyphs;
    double size;  // world units; texts are skipped unless it is positive and finite
    Vec3 path, across, up;  // baseline direction, the glyphs' x and y, in the text's space
    char vertical, horizontal;
    bool transformed;  // the net matrix applies to the glyphs, not just the insertion point
    bool underline;
    // Glyph space to page without the origin, where one matrix maps every glyph point.
    bool affine;
    std::array<double, 4> linear;
    Vec3 penStep;  // a unit of advance along the path, in glyph space
    Rgb color;
    double strokeWidth;
  };

  void Walk(const Segment& segment, const DrawState& state, int depth, int includeDepth);
  // Draws (or measures) segment's own geometry; true if it holds shells or polygons.
  bool Items(const Segment& segment, const DrawState& state);
  bool Budget();

  void Polyline(const Geometry& g, const DrawState& state, bool affine, const StrokeStyle* style);
  void Polygon(const Geometry& g, const DrawState& state);
  void Shell(const Geometry& g, const DrawState& state);
  TextSetup MakeTextSetup(const DrawState& state);
  FaceGlyphs* GlyphsOf(const std::vector<std::string>& fontNames);
  void Text(const Geometry& g, const DrawState& state, const TextSetup& setup);
  void Marker(const Geometry& g, const DrawState& state);
  void Image(const Geometry& g, const DrawState& state);
  void Arc(const Geometry& g, const DrawState& state, const StrokeStyle* style);
  void AddBounds(const Vec3* world, std::size_t count, const DrawState& state);
  void AddBounds(const std::vector<Vec3>& world, const DrawState& state) {
    AddBounds(world.data(), world.size(), state);
  }
  void ApplyClip(const DrawState& state);
  std::vector<DPoint> Device(const std::vector<Vec3>& world) const;
  double WeightToDevice(double weight) const;
  Rgb ColorOf(const DrawState& state, std::uint16_t kind) const;
  double TextSizeWorld(const DrawState& state) const;

  const SegmentTree& tree_;
  FontLibrary& fonts_;
  Pass pass_ = Pass::kBounds;
  Camera camera_;
  PageColors colors_{std::nullopt, std::nullopt};
  Canvas* canvas_ = nullptr;
  Bounds bounds_;
  std::vector<DrawFace> faces_;
  std::vector<std::shared_ptr<ClipSet>> clipStack_;
  std::vector<const Segment*> includeStack_;
  long long visits_ = 0;
  long long segmentVisits_ = 0;
  std::string warning_;
  int cuts_ = 0;  // times a limit cut the walk short
  std::vector<DPoint> scratch_;  // device points of the item being drawn, reused
  std::vector<std::unique_ptr<DrawState>> states_;  // one per depth of the walk, reused
  std::vector<std::unique_ptr<FaceGlyphs>> fontGlyphs_;
  std::vector<std::string> lastFontNames_;  // the font names last resolved, and their face
  FaceGlyphs* lastGlyphs_ = nullptr;
  // The text being drawn, reused from one to the next: its characters, its outlines where
  // drawn directly, its glyphs where placed by reference.
  std::u32string text_;
  std::vector<std::vector<DPoint>> outlines_;
  GlyphRun run_;
  // Segments whose subtree holds shells or polygons, true for those holding them themselves;
  // found by the last complete bounds pass of measured_.
  std::unordered_map<const Segment*, bool> facesBelow_;
  const Segment* measured_ = nullptr;
  bool subtreeFaces_ = false;  // the subtree being walked holds faces
  bool skipFaceless_ = false;
  bool marks_ = false;
  Mark mark_;  // of the segment being walked
};

}  // namespace qdw::host
