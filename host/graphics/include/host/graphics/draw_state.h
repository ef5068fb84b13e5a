// Effective attributes: what a segment's geometry is drawn with once its owners' (or its
// includers') attributes are inherited and their attribute locks respected. Every reader of
// the tree (renderers, text measuring, the net modelling matrix) computes them here.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "host/graphics/attributes.h"
#include "host/graphics/matrix.h"
#include "host/graphics/segment.h"

namespace qdw::host {

struct DrawState {
  std::array<Rgb, kKindCount> color{};
  std::uint16_t visible = 0;
  AttributeLock locks;
  bool hiddenSurfaces = true;
  bool concavePolygons = false;
  bool backplaneCulling = false;
  std::string handedness = "left";
  double lineWeight = 1;
  std::string linePattern = "---";
  std::string markerSymbol = "o";
  std::vector<std::string> fontNames{"sans serif"};
  double fontSize = 0.02;
  SizeUnit fontUnit = SizeUnit::kSru;
  bool fontTransforms = true;
  double fontRotation = 0;  // degrees; NaN follows the path
  std::string textAlignment = "*";
  std::array<double, 3> textPath{1, 0, 0};
  std::vector<std::pair<std::string, std::string>> callbacks;  // point -> name
  Mat4 net = kIdentity;                                        // object to world
  std::vector<std::vector<Vec3>> clips;                        // world polygons, all apply

  // Defaults at the root: black geometry on white windows, everything visible.
  static DrawState Defaults();
  // Applies segment's own attributes on top of this state (as the segment's owner or includer).
  void Apply(const Segment& segment);
  // The callback named for point ("draw text", ...), or empty.
  const std::string& Callback(const char* point) const;
  bool Visible(std::uint16_t kind) const { return (visible & kind) != 0; }
};

// The state of a segment's own geometry reached through its owners from the root.
DrawState StateOf(const Segment& segment);
// Its net modelling matrix alone (StateOf(segment).net), without the rest of the state.
Mat4 NetModellingOf(const Segment& segment);

// Its text font alone (StateOf(segment)'s font names, size and unit), without copying the
// rest of the state; names point into the tree or the defaults and live as long as they do.
struct TextFontInEffect {
  const std::vector<std::string>* names = nullptr;
  double size = 0;
  SizeUnit unit = SizeUnit::kSru;
};
TextFontInEffect TextFontOf(const Segment& segment);

}  // namespace qdw::host
