#include "tools/qdwgen/drawings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qdwgen {
namespace {

// Colours are 0x00BBGGRR.
constexpr ULONG kBlack = 0x000000, kRed = 0x0000FF, kGreen = 0x008000, kBlue = 0xFF0000,
                kGrey = 0x808080, kMagenta = 0xFF00FF, kCyan = 0xC0C000, kBrown = 0x204080;
constexpr double kPi = std::numbers::pi;

// Dash patterns as segment lengths (positive: dash, negative: gap).
constexpr double kCentrePattern[] = {10, -2, 2, -2};
constexpr double kHiddenPattern[] = {5, -3};

Vector2D Polar(Vector2D centre, double radius, double angle) {
  return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

// A closed polyline through the corners of a rectangle.
std::array<Vector2D, 5> RectangleOutline(double x0, double y0, double x1, double y1) {
  return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}};
}

// An arrowhead with its tip at tip, pointing along angle.
std::array<Vector2D, 3> Arrowhead(Vector2D tip, double angle, double length = 3.0,
                                  double halfWidth = 0.6) {
  Vector2D back{tip.x - length * std::cos(angle), tip.y - length * std::sin(angle)};
  Vector2D side{-std::sin(angle) * halfWidth, std::cos(angle) * halfWidth};
  return {{tip, {back.x + side.x, back.y + side.y}, {back.x - side.x, back.y - side.y}}};
}

// ---- The sample drawing ----
//
// A cast bearing bracket in third-angle projection on two A3 sheets. The part's own
// coordinates are millimetres: x along the base, y up, z from the back face to the front.
// Every view shows the part through its transform, so the 2-D line work of a view is the
// part's geometry projected the same way.

namespace bracket {
constexpr double kLength = 120, kDepth = 45, kPlate = 15;  // base plate
constexpr double kBossLeft = 32, kBossRight = 88, kBossBack = 7.5, kBossFront = 37.5;
constexpr double kAxisX = 60, kAxisY = 60, kBossRadius = 28, kBoreRadius = 15;
constexpr double kTop = kAxisY + kBossRadius;
constexpr double kFillet = 4;
constexpr double kHoleX[] = {15, 105};
constexpr double kHoleZ = 22.5, kHoleRadius = 5.5;
}  // namespace bracket

constexpr ULONG kDarkGreen = 0x006000, kDarkBlue = 0x800000, kDarkRed = 0x0000B0,
                kShade = 0xEBE6E1;  // a light, slightly cool grey for shaded bodies

// Rotation parts of view transforms (row-major; the rows are where the part's x, y and z axes
// point on the sheet, the third column towards the viewer).
const std::vector<double> kFromAbove = {1, 0, 0, 0, 0, 1, 0, -1, 0};
const std::vector<double> kFromRight = {0, 0, 1, 0, 1, 0, -1, 0, 0};
// Seen from the front, left and above, along (-1, 1, 1).
std::vector<double> Isometric() {
  const double a = 1 / std::sqrt(2.0), b = 1 / std::sqrt(6.0), c = 1 / std::sqrt(3.0);
  return {a, b, -c, 0, 2 * b, c, a, -b, c};
}

struct SamplePens {
  Style outline, thin, centre, hidden, cutting, dimension, dimensionText, text, heading, hatch,
      border, faces;
};

Vector2D Add(Vector2D a, Vector2D b) {
  return {a.x + b.x, a.y + b.y};
}
Vector2D Scaled(Vector2D a, double k) {
  return {a.x * k, a.y * k};
}

// Lines at 45 degrees, `spacing` apart, clipped to the rectangle. The lines are y = x + k for
// k a multiple of the spacing, so the hatching of neighbouring rectangles runs on unbroken.
void AddHatch(DrawingBuilder& b, IGeoBlock* parent, const Style& style, double x0, double y0,
              double x1, double y1, double spacing) {
  auto hatch = b.AddCrossHatch(parent, style);
  for (double k = std::floor((y0 - x1) / spacing + 1) * spacing; k < y1 - x0; k += spacing) {
    double startX = std::max(x0, y0 - k), endX = std::min(x1, y1 - k);
    if (endX - startX > 1e-9) b.AddLine(hatch.Get(), style, {startX, startX + k}, {endX, endX + k});
  }
}

// Width of a text in the stroke font: its longest line, a symbol code counting as a wide
// character and an underline toggle as none.
double TextWidth(std::u16string_view text, double height) {
  double characters = 0, longest = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      longest = std::max(longest, characters);
      characters = 0;
      continue;
    }
    if (text.substr(i, 3) == u"%%u" || text.substr(i, 3) == u"%%U") {
      i += 2;
      continue;
    }
    if (text[i] == u'<') {
      std::size_t close = text.find(u'>', i);
      if (close != std::u16string_view::npos) {
        i = close;
        characters += 1.2;
        continue;
      }
    }
    characters += 1;
  }
  return std::max(longest, characters) * height * 0.62;
}

// Annotation in one view. Sizes are given as they appear on the paper and divided by the
// view's scale, so text, arrowheads and gaps look the same in every view.
class Annotator {
 public:
  Annotator(DrawingBuilder& b, const SamplePens& pens, IGeoBlock* view, double scale)
      : b_(b), s_(pens), view_(view), scale_(scale) {}

  double Paper(double size) const { return size / scale_; }
  IGeoBlock* View() const { return view_; }

  void Arrow(IGeoBlock* parent, Vector2D tip, double angle) const {
    const auto head = Arrowhead(tip, angle, Paper(3), Paper(0.5));
    const int counts[] = {3};
    b_.AddFilledPolygon(parent, s_.dimension, head, counts);
  }

  ComPtr<IText> Text(IGeoBlock* parent, const Style& style, Vector2D at, std::u16string text,
                     double height, ETextJustification justification = eLeftJustified,
                     double direction = 0) const {
    const double width = TextWidth(text, Paper(height));
    return b_.AddText(parent, style,
                      {.location = at,
                       .text = std::move(text),
                       .height = Paper(height),
                       .width = width,
                       .direction = direction,
                       .justification = justification});
  }

  // A linear dimension between two points of the part, its line `offset` (paper mm) away on
  // the left of from -> to; the value reads from below or from the right. An extension line
  // starts `gapFrom` / `gapTo` paper mm off its point towards the dimension line (negative:
  // further back, where a centre line ends).
  void Linear(Vector2D from, Vector2D to, double offset, const std::u16string& label,
              double gapFrom = 1, double gapTo = 1) const {
    const double dx = to.x - from.x, dy = to.y - from.y, length = std::hypot(dx, dy);
    const Vector2D along{dx / length, dy / length}, normal{-along.y, along.x};
    const double side = offset > 0 ? 1 : -1, distance = Paper(offset);
    const Vector2D a = Add(from, Scaled(normal, distance)), c = Add(to, Scaled(normal, distance));
    const Vector2D middle = Scaled(Add(a, c), 0.5);
    auto dimension = b_.AddDimension(view_, s_.dimension, middle, length);
    for (auto [p, gap] : {std::pair{from, gapFrom}, std::pair{to, gapTo}})
      b_.AddLine(dimension.Get(), s_.dimension, Add(p, Scaled(normal, side * Paper(gap))),
                 Add(p, Scaled(normal, distance + side * Paper(2))));
    b_.AddLine(dimension.Get(), s_.dimension, a, c);
    const double angle = std::atan2(dy, dx);
    Arrow(dimension.Get(), a, angle + kPi);
    Arrow(dimension.Get(), c, angle);
    // Text above the line as read: turned so that it never reads downwards.
    double direction = angle;
    if (direction > kPi / 2 + 1e-9) direction -= kPi;
    if (direction <= -kPi / 2 + 1e-9) direction += kPi;
    const Vector2D run{std::cos(direction), std::sin(direction)},
        up{-std::sin(direction), std::cos(direction)};
    const double height = 3.5, width = TextWidth(label, Paper(height));
    // A turned text stands on its baseline; a level one on the bottom of its descenders.
    const double lift = Paper(direction != 0 ? 1.0 + 0.45 * height : 0.8);
    const Vector2D at = Add(Add(middle, Scaled(run, -width / 2)), Scaled(up, lift));
    Text(dimension.Get(), s_.dimensionText, at, label, height, eLeftJustified, direction);
  }

  // A leader from tip through the given points; the note follows the last point, on the side
  // the leader runs to.
  void Leader(std::span<const Vector2D> path, const std::u16string& note) const {
    auto leader = b_.AddLeader(view_, s_.dimension);
    b_.AddPolyline(leader.Get(), s_.dimension, path);
    Arrow(leader.Get(), path[0], std::atan2(path[0].y - path[1].y, path[0].x - path[1].x));
    const Vector2D end = path.back(), before = path[path.size() - 2];
    const double height = 3.5, width = TextWidth(note, Paper(height));
    const double x = end.x >= before.x ? end.x + Paper(1) : end.x - Paper(1) - width;
    Text(leader.Get(), s_.dimensionText, {x, end.y - Paper(1.2)}, note, height);
  }

  // A feature control frame with its lower left corner at `corner`; the first cell holds the
  // characteristic's symbol code.
  Vector2D ToleranceFrame(Vector2D corner, std::initializer_list<std::u16string> cells) const {
    auto tolerance = b_.AddGTol(view_, s_.dimension, 0);
    const double height = Paper(6), textHeight = 3.5;
    double x = corner.x;
    bool first = true;
    for (const std::u16string& cell : cells) {
      const double width = first ? Paper(7) : TextWidth(cell, Paper(textHeight)) + Paper(3);
      b_.AddPolyline(tolerance.Get(), s_.dimension,
                     RectangleOutline(x, corner.y, x + width, corner.y + height));
      Text(tolerance.Get(), s_.dimensionText,
           {x + Paper(first ? 1.6 : 1.5), corner.y + Paper(first ? 1.5 : 1.3)}, cell, textHeight);
      x += width;
      first = false;
    }
    return {x, corner.y + height};
  }

  // A datum feature symbol: a filled triangle on the surface at `foot`, a stem down and the
  // letter in a box.
  void Datum(Vector2D foot, std::u16string letter) const {
    auto datum = b_.AddBlock(view_, s_.dimension, u"Datum");
    const Vector2D triangle[] = {
        {foot.x - Paper(1.8), foot.y}, {foot.x + Paper(1.8), foot.y}, {foot.x, foot.y - Paper(3)}};
    const int counts[] = {3};
    b_.AddFilledPolygon(datum.Get(), s_.dimension, triangle, counts);
    b_.AddLine(datum.Get(), s_.dimension, {foot.x, foot.y - Paper(3)}, {foot.x, foot.y - Paper(5)});
    const double half = Paper(3.2), top = foot.y - Paper(5);
    b_.AddPolyline(datum.Get(), s_.dimension,
                   RectangleOutline(foot.x - half, top - 2 * half, foot.x + half, top));
    Text(datum.Get(), s_.dimensionText, {foot.x, top - 2 * half + Paper(1.4)}, std::move(letter),
         3.5, eCenterJustified);
  }

  void CentreCross(Vector2D c, double half) const {
    b_.AddLine(view_, s_.centre, {c.x - half, c.y}, {c.x + half, c.y});
    b_.AddLine(view_, s_.centre, {c.x, c.y - half}, {c.x, c.y + half});
  }

 private:
  DrawingBuilder& b_;
  const SamplePens& s_;
  IGeoBlock* view_;
  double scale_;
};

// ---- The part's faceted bodies ----
//
// Faces are cut into pieces of about 5 mm: hidden surfaces are found by sorting faces by
// depth, which gets small pieces right where it would misplace long slivers.

Vector3D At(Vector3D a, Vector3D u, Vector3D v, double s, double t) {
  return {a.x + s * u.x + t * v.x, a.y + s * u.y + t * v.y, a.z + s * u.z + t * v.z};
}

// A flat face over the parallelogram a + s u + t v as a grid of nu x nv cells, one strip per
// row.
void AddGridFace(DrawingBuilder& b, IBody* body, const Style& style, Vector3D a, Vector3D u,
                 Vector3D v, Vector3D normal, int nu, int nv) {
  auto face = b.AddFace(body, style);
  for (int row = 0; row < nv; ++row) {
    std::vector<Vertex> strip;
    for (int i = 0; i <= nu; ++i)
      for (int j : {row, row + 1})
        strip.push_back({At(a, u, v, double(i) / nu, double(j) / nv), normal});
    b.AddStrip(face.Get(), strip);
  }
}

// The nearest crossing of the ray from the origin along `angle` with a closed polygon.
Vector2D RayToPolygon(std::span<const Vector2D> polygon, double angle) {
  const Vector2D d{std::cos(angle), std::sin(angle)};
  auto cross = [](Vector2D p, Vector2D q) { return p.x * q.y - p.y * q.x; };
  double nearest = 1e300;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Vector2D p = polygon[i], q = polygon[(i + 1) % polygon.size()];
    const Vector2D e{q.x - p.x, q.y - p.y};
    const double denominator = cross(d, e);
    if (std::fabs(denominator) < 1e-12) continue;
    const double t = cross(p, e) / denominator, s = cross(p, d) / denominator;
    if (t > 0 && s >= -1e-9 && s <= 1 + 1e-9) nearest = std::min(nearest, t);
  }
  return Scaled(d, nearest);
}

// A flat face between a round hole and an outer boundary that is convex around the hole's
// centre, as `rings` strips running round between the two. Points are given in the face's
// plane as (e1, e2) coordinates from the hole's centre.
void AddRingFace(DrawingBuilder& b, IBody* body, const Style& style, Vector3D centre, Vector3D e1,
                 Vector3D e2, Vector3D normal, double radius, std::span<const Vector2D> outer,
                 int segments, int rings) {
  std::vector<double> angles;
  for (int i = 0; i < segments; ++i) angles.push_back(2 * kPi * i / segments);
  for (Vector2D p : outer) angles.push_back(std::fmod(std::atan2(p.y, p.x) + 2 * kPi, 2 * kPi));
  std::sort(angles.begin(), angles.end());
  angles.erase(std::unique(angles.begin(), angles.end(),
                           [](double x, double y) { return std::fabs(x - y) < 1e-9; }),
               angles.end());
  angles.push_back(angles.front() + 2 * kPi);
  auto face = b.AddFace(body, style);
  for (int ring = 0; ring < rings; ++ring) {
    std::vector<Vertex> strip;
    for (double angle : angles) {
      const Vector2D o = RayToPolygon(outer, angle);
      const Vector2D i{radius * std::cos(angle), radius * std::sin(angle)};
      for (int k : {ring + 1, ring}) {
        const double f = double(k) / rings;
        strip.push_back({At(centre, e1, e2, i.x + f * (o.x - i.x), i.y + f * (o.y - i.y)), normal});
      }
    }
    b.AddStrip(face.Get(), strip);
  }
}

// Part of a cylinder: base centre c, axis (its length is the height), radial unit vectors
// e1 and e2; from angle a0 to a1 in `segments` facets and along the axis in `bands`. Each facet
// is a face of its own with one normal, pointing out (`outward`) or towards the axis (a bore or
// a fillet): within one face, points that coincide are merged and keep one normal, which would
// shade the two triangles of a facet unalike.
void AddCylinderPatch(DrawingBuilder& b, IBody* body, const Style& style, Vector3D c, Vector3D axis,
                      Vector3D e1, Vector3D e2, double radius, double a0, double a1, bool outward,
                      int segments, int bands) {
  auto radial = [&](double a) {
    return Vector3D{std::cos(a) * e1.x + std::sin(a) * e2.x,
                    std::cos(a) * e1.y + std::sin(a) * e2.y,
                    std::cos(a) * e1.z + std::sin(a) * e2.z};
  };
  const double sign = outward ? 1 : -1;
  for (int i = 0; i < segments; ++i) {
    const double from = a0 + (a1 - a0) * i / segments, to = a0 + (a1 - a0) * (i + 1) / segments;
    const Vector3D middle = radial((from + to) / 2);
    const Vector3D n{sign * middle.x, sign * middle.y, sign * middle.z};
    const Vector3D p = radial(from), q = radial(to);
    auto face = b.AddFace(body, style);
    for (int band = 0; band < bands; ++band) {
      const double t0 = double(band) / bands, t1 = double(band + 1) / bands;
      const Vertex quad[] = {{At(c, p, axis, radius, t1), n},
                             {At(c, p, axis, radius, t0), n},
                             {At(c, q, axis, radius, t1), n},
                             {At(c, q, axis, radius, t0), n}};
      b.AddStrip(face.Get(), quad);
    }
  }
}

// A flat face as a fan of triangles from `hub` over `rim`, one strip each.
void AddFanFace(DrawingBuilder& b, IBody* body, const Style& style, Vector2D hub,
                std::span<const Vector2D> rim, double z, Vector3D normal) {
  auto face = b.AddFace(body, style);
  for (std::size_t i = 0; i + 1 < rim.size(); ++i) {
    const Vertex triangle[] = {{{hub.x, hub.y, z}, normal},
                               {{rim[i].x, rim[i].y, z}, normal},
                               {{rim[i + 1].x, rim[i + 1].y, z}, normal}};
    b.AddStrip(face.Get(), triangle);
  }
}

// The base plate with its two through holes. Its top stops where the boss and the fillets
// stand on it. Faces that no view of the sample shows (bottom, back) are coarse.
void AddPlateBody(DrawingBuilder& b, IBody* body, const Style& style) {
  using namespace bracket;
  const double left = kBossLeft - kFillet, right = kBossRight + kFillet;
  for (double y : {kPlate, 0.0}) {
    const bool top = y > 0;
    const Vector3D normal{0, top ? 1.0 : -1.0, 0};
    // A rectangle round each hole, out to the plate's end and the fillet's edge.
    for (auto [hx, x0, x1] :
         {std::array{kHoleX[0], 0.0, left}, std::array{kHoleX[1], right, kLength}}) {
      const Vector2D outer[] = {{x0 - hx, -kHoleZ},
                                {x1 - hx, -kHoleZ},
                                {x1 - hx, kDepth - kHoleZ},
                                {x0 - hx, kDepth - kHoleZ}};
      AddRingFace(b, body, style, {hx, y, kHoleZ}, {1, 0, 0}, {0, 0, 1}, normal, kHoleRadius, outer,
                  24, top ? 4 : 1);
    }
    if (top) {
      // In front of and behind the boss.
      for (auto [z0, z1] : {std::array{kBossFront, kDepth}, std::array{0.0, kBossBack}})
        AddGridFace(b, body, style, {left, y, z0}, {right - left, 0, 0}, {0, 0, z1 - z0}, normal,
                    13, 2);
    } else {
      AddGridFace(b, body, style, {left, y, 0}, {right - left, 0, 0}, {0, 0, kDepth}, normal, 1, 1);
    }
  }
  AddGridFace(b, body, style, {0, 0, kDepth}, {kLength, 0, 0}, {0, kPlate, 0}, {0, 0, 1}, 24, 3);
  AddGridFace(b, body, style, {0, 0, 0}, {kLength, 0, 0}, {0, kPlate, 0}, {0, 0, -1}, 1, 1);
  AddGridFace(b, body, style, {0, 0, 0}, {0, 0, kDepth}, {0, kPlate, 0}, {-1, 0, 0}, 9, 3);
  AddGridFace(b, body, style, {kLength, 0, 0}, {0, 0, kDepth}, {0, kPlate, 0}, {1, 0, 0}, 9, 3);
  for (double hx : kHoleX)
    AddCylinderPatch(b, body, style, {hx, 0, kHoleZ}, {0, kPlate, 0}, {1, 0, 0}, {0, 0, 1},
                     kHoleRadius, 0, 2 * kPi, false, 24, 3);
}

// The upright boss with its bore, and the fillets where it stands on the plate.
void AddBossBody(DrawingBuilder& b, IBody* body, const Style& style) {
  using namespace bracket;
  // Front and back: the outline round the bore, from the bore's axis.
  std::vector<Vector2D> outline = {{kBossLeft - kAxisX, kPlate - kAxisY},
                                   {kBossRight - kAxisX, kPlate - kAxisY}};
  for (int i = 0; i <= 16; ++i) outline.push_back(Polar({0, 0}, kBossRadius, kPi * i / 16));
  for (double z : {kBossFront, kBossBack})
    AddRingFace(b, body, style, {kAxisX, kAxisY, z}, {1, 0, 0}, {0, 1, 0},
                {0, 0, z > kDepth / 2 ? 1.0 : -1.0}, kBoreRadius, outline, 32, 4);
  // The sides rise from where the fillets end.
  const double height = kAxisY - kPlate - kFillet, thickness = kBossFront - kBossBack;
  for (double x : {kBossLeft, kBossRight})
    AddGridFace(b, body, style, {x, kPlate + kFillet, kBossBack}, {0, height, 0}, {0, 0, thickness},
                {x < kAxisX ? -1.0 : 1.0, 0, 0}, 8, 6);
  const Vector3D axis{0, 0, thickness}, e1{1, 0, 0}, e2{0, 1, 0};
  AddCylinderPatch(b, body, style, {kAxisX, kAxisY, kBossBack}, axis, e1, e2, kBossRadius, 0, kPi,
                   true, 24, 6);
  AddCylinderPatch(b, body, style, {kAxisX, kAxisY, kBossBack}, axis, e1, e2, kBoreRadius, 0,
                   2 * kPi, false, 32, 6);
  // Fillets: a quarter round hollow in each corner, ends fanned from the corner.
  struct Corner {
    Vector2D corner, centre;
    double a0;
  };
  const Corner corners[] = {
      {{kBossLeft, kPlate}, {kBossLeft - kFillet, kPlate + kFillet}, 1.5 * kPi},
      {{kBossRight, kPlate}, {kBossRight + kFillet, kPlate + kFillet}, kPi}};
  for (const Corner& c : corners) {
    std::vector<Vector2D> rim;
    for (int i = 0; i <= 4; ++i) rim.push_back(Polar(c.centre, kFillet, c.a0 + kPi / 2 * i / 4));
    AddFanFace(b, body, style, c.corner, rim, kBossFront, {0, 0, 1});
    AddFanFace(b, body, style, c.corner, rim, kBossBack, {0, 0, -1});
    AddCylinderPatch(b, body, style, {c.centre.x, c.centre.y, kBossBack}, axis, e1, e2, kFillet,
                     c.a0, c.a0 + kPi / 2, false, 4, 6);
  }
}

// ---- Sheets ----

class SampleDrawing {
 public:
  explicit SampleDrawing(DrawingBuilder& b) : b_(b) { MakePens(); }

  void Build() {
    sheet1_ = b_.AddSheet(u"Sheet1");
    sheet2_ = b_.AddSheet(u"Sheet2");
    Check(b_.Document()->SetActiveSheet(sheet1_.Get()), "activating the first sheet");
    AddBorder(sheet1_.Get(), u"SHEET 1/2", u"SCALE  1:1");
    finish_ = SurfaceFinishSymbol();
    FrontView();
    TopView();
    SectionView();
    DetailView();
    AddBodies();
    DetailBubble();
    AddBorder(sheet2_.Get(), u"SHEET 2/2", u"SCALE  2:1");
    PictorialView();
    Notes();
  }

 private:
  void MakePens() {
    auto centreStyle = b_.MakeLineStyle(kCentrePattern);
    auto hiddenStyle = b_.MakeLineStyle(kHiddenPattern);
    auto layer0 = b_.MakeLayer(u"0", kBlack);
    auto outlineLayer = b_.MakeLayer(u"OUTLINE", kBlack, nullptr, 2);
    auto centreLayer = b_.MakeLayer(u"CENTER", kDarkRed, centreStyle.Get(), 1);
    auto hiddenLayer = b_.MakeLayer(u"HIDDEN", kDarkBlue, hiddenStyle.Get(), 1);
    auto dimensionLayer = b_.MakeLayer(u"DIMENSION", kDarkGreen, nullptr, 1);
    auto textLayer = b_.MakeLayer(u"TEXT", kBlack);
    auto hatchLayer = b_.MakeLayer(u"HATCH", kGrey, nullptr, 1);
    auto borderLayer = b_.MakeLayer(u"BORDER", kBlack, nullptr, 3);
    auto modelLayer = b_.MakeLayer(u"MODEL", kShade);

    auto outlinePen = b_.MakeCurveAttributes(kBlack, 2);
    auto thinPen = b_.MakeCurveAttributes(kBlack, 1);
    auto dimensionPen = b_.MakeCurveAttributes(kDarkGreen, 1);
    auto hatchPen = b_.MakeCurveAttributes(kGrey, 1);
    auto borderPen = b_.MakeCurveAttributes(kBlack, 3);
    // The cutting plane: a thin chain line, drawn thick at its ends.
    auto cuttingPen = b_.MakeCurveAttributes(kBlack, 1, centreStyle.Get());
    auto romans = b_.MakeTextAttributes(kBlack, u"romans.shx");
    auto heading = b_.MakeTextAttributes(kBlack, u"romans.shx", eBold);
    auto dimensionFont = b_.MakeTextAttributes(kDarkGreen, u"romans.shx");
    auto shade = b_.MakeFaceAttributes(
        kShade, {.ambient = 0.4f, .diffuse = 1.0f, .specular = 0.2f, .shininess = 0.3f});

    s_.outline = {.layer = outlineLayer, .attributes = AsAttributes(outlinePen)};
    s_.thin = {.layer = layer0, .attributes = AsAttributes(thinPen)};
    // Centre and hidden lines take colour, pattern and width from their layers.
    s_.centre = {.layer = centreLayer,
                 .attributes = AsAttributes(thinPen),
                 .colourFrom = eLayer,
                 .lineStyleFrom = eLayer,
                 .lineWidthFrom = eLayer};
    s_.hidden = {.layer = hiddenLayer,
                 .attributes = AsAttributes(thinPen),
                 .colourFrom = eLayer,
                 .lineStyleFrom = eLayer,
                 .lineWidthFrom = eLayer};
    s_.cutting = {.layer = centreLayer, .attributes = AsAttributes(cuttingPen)};
    s_.dimension = {.layer = dimensionLayer, .attributes = AsAttributes(dimensionPen)};
    s_.dimensionText = {.layer = dimensionLayer, .attributes = AsAttributes(dimensionFont)};
    s_.text = {.layer = textLayer, .attributes = AsAttributes(romans)};
    s_.heading = {.layer = textLayer, .attributes = AsAttributes(heading)};
    s_.hatch = {.layer = hatchLayer, .attributes = AsAttributes(hatchPen)};
    s_.border = {.layer = borderLayer, .attributes = AsAttributes(borderPen)};
    s_.faces = {.layer = modelLayer, .attributes = AsAttributes(shade)};
  }

  ComPtr<IView> AddView(ISheet* sheet, const ViewSpec& spec) { return b_.AddView(sheet, spec); }

  // Frame, zone marks, title block and projection symbol of an A3 sheet (420 x 297).
  void AddBorder(ISheet* sheet, const char16_t* sheetNumber, const char16_t* scale) {
    auto view = AddView(sheet, {.name = u"Border", .type = eBorderView});
    auto frame = b_.AddBlock(view.Get(), s_.border, u"Border");
    b_.AddPolyline(frame.Get(), s_.border, RectangleOutline(10, 10, 410, 287));
    for (int i = 1; i < 8; ++i) {
      const double x = 10 + 50.0 * i;
      b_.AddLine(frame.Get(), s_.thin, {x, 10}, {x, 5});
      b_.AddLine(frame.Get(), s_.thin, {x, 287}, {x, 292});
    }
    for (int i = 1; i < 6; ++i) {
      const double y = 10 + 277.0 * i / 6;
      b_.AddLine(frame.Get(), s_.thin, {10, y}, {5, y});
      b_.AddLine(frame.Get(), s_.thin, {410, y}, {415, y});
    }
    for (int i = 0; i < 8; ++i) {
      const char16_t number[2] = {static_cast<char16_t>(u'1' + i), 0};
      b_.AddText(frame.Get(), s_.text,
                 {.location = {35 + 50.0 * i, 6.3},
                  .text = number,
                  .height = 3,
                  .justification = eCenterJustified});
    }

    auto title = b_.AddBlock(view.Get(), s_.thin, u"TitleBlock");
    constexpr double x0 = 240, x1 = 410, y0 = 10, y1 = 52;
    b_.AddPolyline(title.Get(), s_.border, RectangleOutline(x0, y0, x1, y1));
    for (double y : {20.0, 30.0, 42.0}) b_.AddLine(title.Get(), s_.thin, {x0, y}, {x1, y});
    b_.AddLine(title.Get(), s_.thin, {300, 10}, {300, 30});
    b_.AddLine(title.Get(), s_.thin, {360, 10}, {360, 30});
    b_.AddLine(title.Get(), s_.thin, {360, 42}, {360, 52});
    b_.AddLine(title.Get(), s_.thin, {385, 10}, {385, 20});
    struct Field {
      double x, y, height;
      const char16_t* text;
      bool heading;
    };
    const Field fields[] = {
        {243, 44.5, 4.5, u"ORVEX ENGINEERING", true},
        {243, 33, 6, u"BEARING BRACKET", true},
        {243, 23, 3, u"DRAWN  J. DOE  2026-12-15", false},
        {303, 23, 3, u"CHECKED  A. SMITH", false},
        {363, 23, 3, u"DRG No.  QB-1042", false},
        {243, 13, 3, u"MATERIAL  EN-GJL-250", false},
        {303, 13, 3, scale, false},
        {363, 13, 3, sheetNumber, false},
        {390, 12.5, 4.5, u"A3", true},
    };
    for (const Field& f : fields)
      b_.AddText(title.Get(), f.heading ? s_.heading : s_.text,
                 {.location = {f.x, f.y}, .text = f.text, .height = f.height});
    // Third-angle projection: a truncated cone, its end view on the side of its small end.
    auto symbol = b_.AddBlock(title.Get(), s_.thin, u"ProjectionSymbol");
    const Vector2D cone[] = {{368, 43.5}, {368, 50.5}, {380, 48.5}, {380, 45.5}, {368, 43.5}};
    b_.AddPolyline(symbol.Get(), s_.thin, cone);
    b_.AddCircle(symbol.Get(), s_.thin, {397, 47}, 3.5);
    b_.AddCircle(symbol.Get(), s_.thin, {397, 47}, 1.5);
    b_.AddLine(symbol.Get(), s_.centre, {366, 47}, {382, 47});
    b_.AddLine(symbol.Get(), s_.centre, {392, 47}, {402, 47});
    b_.AddLine(symbol.Get(), s_.centre, {397, 42}, {397, 52});

    const std::u16string note = u"ALL DIMENSIONS IN MM\r\nGENERAL TOLERANCES ISO 2768-m";
    b_.AddText(view.Get(), s_.text,
               {.location = {14, 19}, .text = note, .height = 2.5, .width = TextWidth(note, 2.5)});
  }

  // A surface-texture symbol, defined once and placed by references.
  ComPtr<IGeoBlock> SurfaceFinishSymbol() {
    auto finish = b_.AddBlock(nullptr, s_.thin, u"SurfaceFinish");
    b_.AddLine(finish.Get(), s_.thin, {0, 0}, {-2.5, 4.3});
    b_.AddLine(finish.Get(), s_.thin, {0, 0}, {5, 8.6});
    b_.AddLine(finish.Get(), s_.thin, {-2.5, 4.3}, {2.5, 4.3});
    b_.AddLine(finish.Get(), s_.thin, {5, 8.6}, {13, 8.6});
    b_.AddText(finish.Get(), s_.text, {.location = {5.5, 9.4}, .text = u"Ra 6.3", .height = 2.5});
    return finish;
  }

  // Front view, 1:1: the plate, the boss with its bore, fillets and the holes hidden.
  void FrontView() {
    using namespace bracket;
    front_ = AddView(sheet1_.Get(), {.name = u"FRONT",
                                     .type = eFrontView,
                                     .position = {45, 95, 0},
                                     .scale = 1,
                                     .modelRect = {{0, 0, 0}, {kLength, kTop, kDepth}}});
    Annotator a(b_, s_, front_.Get(), 1);
    auto outline = b_.AddBlock(front_.Get(), s_.outline, u"Outline");
    const Vector2D plate[] = {
        {kBossRight + kFillet, kPlate}, {kLength, kPlate}, {kLength, 0}, {0, 0}, {0, kPlate},
        {kBossLeft - kFillet, kPlate}};
    b_.AddPolyline(outline.Get(), s_.outline, plate);
    b_.AddArc(outline.Get(), s_.outline, {kBossLeft - kFillet, kPlate + kFillet},
              {kBossLeft - kFillet, kPlate}, {kBossLeft, kPlate + kFillet});
    b_.AddLine(outline.Get(), s_.outline, {kBossLeft, kPlate + kFillet}, {kBossLeft, kAxisY});
    b_.AddArc(outline.Get(), s_.outline, {kAxisX, kAxisY}, {kBossRight, kAxisY},
              {kBossLeft, kAxisY});
    b_.AddLine(outline.Get(), s_.outline, {kBossRight, kAxisY}, {kBossRight, kPlate + kFillet});
    b_.AddArc(outline.Get(), s_.outline, {kBossRight + kFillet, kPlate + kFillet},
              {kBossRight, kPlate + kFillet}, {kBossRight + kFillet, kPlate});
    b_.AddCircle(outline.Get(), s_.outline, {kAxisX, kAxisY}, kBoreRadius);

    auto hidden = b_.AddBlock(front_.Get(), s_.hidden, u"Hidden");
    for (double hx : kHoleX)
      for (double side : {-1.0, 1.0})
        b_.AddLine(hidden.Get(), s_.hidden, {hx + side * kHoleRadius, 0},
                   {hx + side * kHoleRadius, kPlate});
    auto centres = b_.AddBlock(front_.Get(), s_.centre, u"CentreLines");
    b_.AddLine(centres.Get(), s_.centre, {kAxisX - kBossRadius - 4, kAxisY},
               {kAxisX + kBossRadius + 4, kAxisY});
    b_.AddLine(centres.Get(), s_.centre, {kAxisX, kAxisY - kBoreRadius - 4}, {kAxisX, kTop + 4});
    for (double hx : kHoleX) b_.AddLine(centres.Get(), s_.centre, {hx, -4}, {hx, kPlate + 4});

    a.Linear({0, 0}, {kLength, 0}, -12, u"120");
    a.Linear({0, 0}, {0, kPlate}, 9, u"15");
    a.Linear({0, 0}, {0, kAxisY}, 19, u"60", 1, -(kAxisX - kBossRadius - 5));
    const Vector2D radius[] = {
        Polar({kAxisX, kAxisY}, kBossRadius, 0.7 * kPi), {18, 106}, {8, 106}};
    a.Leader(radius, u"R28");
    const Vector2D bore[] = {Polar({kAxisX, kAxisY}, kBoreRadius, kPi / 4), {100, 104}, {110, 104}};
    a.Leader(bore, u"<MOD-DIAM>30 H7");
    a.ToleranceFrame({111, 95.5}, {u"<GTOL-PARA>", u"0.02", u"A"});
    // The bolting face of the plate is machined.
    b_.AddReference(front_.Get(), finish_.Get(), Translation(6, kPlate));
  }

  // Top view, above the front view: the plate with its holes, the boss seen from above, the
  // bore hidden, and the cutting plane of section A-A.
  void TopView() {
    using namespace bracket;
    top_ = AddView(sheet1_.Get(), {.name = u"TOP",
                                   .type = eTopView,
                                   .position = {45, 255, 0},
                                   .scale = 1,
                                   .rotation = kFromAbove,
                                   .modelRect = {{0, -kDepth, 0}, {kLength, 0, kTop}}});
    Annotator a(b_, s_, top_.Get(), 1);
    auto outline = b_.AddBlock(top_.Get(), s_.outline, u"Outline");
    b_.AddPolyline(outline.Get(), s_.outline, RectangleOutline(0, -kDepth, kLength, 0));
    b_.AddPolyline(outline.Get(), s_.outline,
                   RectangleOutline(kBossLeft, -kBossFront, kBossRight, -kBossBack));
    for (double hx : kHoleX) b_.AddCircle(outline.Get(), s_.outline, {hx, -kHoleZ}, kHoleRadius);
    // Where the fillets run out on the plate.
    for (double x : {kBossLeft - kFillet, kBossRight + kFillet})
      b_.AddLine(top_.Get(), s_.thin, {x, -kBossFront}, {x, -kBossBack});
    auto hidden = b_.AddBlock(top_.Get(), s_.hidden, u"Hidden");
    for (double x : {kAxisX - kBoreRadius, kAxisX + kBoreRadius})
      b_.AddLine(hidden.Get(), s_.hidden, {x, -kBossFront}, {x, -kBossBack});
    for (double hx : kHoleX) a.CentreCross({hx, -kHoleZ}, kHoleRadius + 3);

    // Cutting plane A-A through the bore's axis, seen from the right: thick ends, arrows
    // pointing the way the section looks.
    auto cut = b_.AddBlock(top_.Get(), s_.cutting, u"CuttingPlane");
    b_.AddLine(cut.Get(), s_.cutting, {kAxisX, -kDepth - 6}, {kAxisX, 6});
    for (double y : {-kDepth - 6, 6.0}) {
      const double inward = y < 0 ? 1 : -1;
      b_.AddLine(cut.Get(), s_.outline, {kAxisX, y}, {kAxisX, y + inward * 5});
      b_.AddLine(cut.Get(), s_.thin, {kAxisX, y}, {kAxisX - 7, y});
      a.Arrow(cut.Get(), {kAxisX - 7, y}, kPi);
      a.Text(cut.Get(), s_.heading, {kAxisX - 4, y + (y < 0 ? -6.5 : 1.5)}, u"A", 5,
             eCenterJustified);
    }

    a.Linear({kHoleX[0], -kHoleZ}, {kHoleX[1], -kHoleZ}, 40, u"90", kHoleRadius + 4,
             kHoleRadius + 4);
    a.Linear({0, -kHoleZ}, {0, 0}, 9, u"22.5", -(kHoleX[0] - kHoleRadius - 4));
    const Vector2D holes[] = {
        Polar({kHoleX[1], -kHoleZ}, kHoleRadius, kPi / 4), {122, 8}, {132, 8}};
    a.Leader(holes, u"2x <MOD-DIAM>11 THRU");
    a.ToleranceFrame({133, -0.5}, {u"<GTOL-POSI>", u"<MOD-DIAM>0.2<MOD-MMC>", u"A"});
  }

  // Section A-A in the place of the right view: the cut through the bore, hatched.
  void SectionView() {
    using namespace bracket;
    section_ = AddView(sheet1_.Get(), {.name = u"SECTION A-A",
                                       .type = eRightView,
                                       .position = {255, 95, 0},
                                       .scale = 1,
                                       .rotation = kFromRight,
                                       .modelRect = {{-kDepth, 0, 0}, {0, kTop, kLength}}});
    Annotator a(b_, s_, section_.Get(), 1);
    // Section coordinates: x = -z of the part.
    const double back = -kBossBack, front = -kBossFront;
    auto outline = b_.AddBlock(section_.Get(), s_.outline, u"Outline");
    const Vector2D profile[] = {{-kDepth, 0}, {0, 0},        {0, kPlate},     {back, kPlate},
                                {back, kTop}, {front, kTop}, {front, kPlate}, {-kDepth, kPlate},
                                {-kDepth, 0}};
    b_.AddPolyline(outline.Get(), s_.outline, profile);
    for (double y : {kAxisY - kBoreRadius, kAxisY + kBoreRadius})
      b_.AddLine(outline.Get(), s_.outline, {front, y}, {back, y});
    AddHatch(b_, section_.Get(), s_.hatch, -kDepth, 0, 0, kPlate, 3);
    AddHatch(b_, section_.Get(), s_.hatch, front, kPlate, back, kAxisY - kBoreRadius, 3);
    AddHatch(b_, section_.Get(), s_.hatch, front, kAxisY + kBoreRadius, back, kTop, 3);
    b_.AddLine(section_.Get(), s_.centre, {front - 4, kAxisY}, {back + 4, kAxisY});
    b_.AddLine(section_.Get(), s_.centre, {-kDepth / 2, -3}, {-kDepth / 2, kTop + 4});

    a.Linear({front, kTop}, {back, kTop}, 8, u"30");
    a.Linear({-kDepth, kTop}, {0, kTop}, 17, u"45");
    a.Linear({0, 0}, {0, kTop}, -9, u"88");
    a.Datum({-36, 0}, u"A");
    a.Text(section_.Get(), s_.heading, {-kDepth / 2, -22}, u"%%uSECTION A-A%%u", 5,
           eCenterJustified);
  }

  // Detail B, 2:1: the fillet and a mounting hole. Its part model is clipped to the frame.
  void DetailView() {
    using namespace bracket;
    constexpr double x0 = 80, x1 = 124, y0 = -4, y1 = 30, scale = 2;
    detail_ = AddView(sheet1_.Get(), {.name = u"DETAIL B",
                                      .type = eDetailView,
                                      .position = {305 - scale * x0, 141 - scale * y0, 0},
                                      .scale = scale,
                                      .modelRect = {{x0, y0, 0}, {x1, y1, kDepth}}});
    Annotator a(b_, s_, detail_.Get(), scale);
    // The clip region is the first item's rectangle grown by 1/99 of its larger side on every
    // side: two corner points set inside the frame by that margin make it fall on the frame.
    const double margin = std::max(x1 - x0, y1 - y0) / 101;
    auto window = b_.AddBlock(detail_.Get(), s_.thin, u"DetailWindow");
    b_.AddPoint(window.Get(), s_.thin, {x0 + margin, y0 + margin});
    b_.AddPoint(window.Get(), s_.thin, {x1 - margin, y1 - margin});
    b_.AddPolyline(detail_.Get(), s_.thin, RectangleOutline(x0, y0, x1, y1));

    auto outline = b_.AddBlock(detail_.Get(), s_.outline, u"Outline");
    const Vector2D plate[] = {
        {kBossRight + kFillet, kPlate}, {kLength, kPlate}, {kLength, 0}, {x0, 0}};
    b_.AddPolyline(outline.Get(), s_.outline, plate);
    b_.AddArc(outline.Get(), s_.outline, {kBossRight + kFillet, kPlate + kFillet},
              {kBossRight, kPlate + kFillet}, {kBossRight + kFillet, kPlate});
    b_.AddLine(outline.Get(), s_.outline, {kBossRight, kPlate + kFillet}, {kBossRight, y1});
    auto hidden = b_.AddBlock(detail_.Get(), s_.hidden, u"Hidden");
    for (double side : {-1.0, 1.0})
      b_.AddLine(hidden.Get(), s_.hidden, {kHoleX[1] + side * kHoleRadius, 0},
                 {kHoleX[1] + side * kHoleRadius, kPlate});
    b_.AddLine(detail_.Get(), s_.centre, {kHoleX[1], y0 + 1}, {kHoleX[1], kPlate + 4});

    const Vector2D fillet[] = {
        Polar({kBossRight + kFillet, kPlate + kFillet}, kFillet, 1.25 * kPi), {97, 25}, {101, 25}};
    a.Leader(fillet, u"R4");
    a.Linear({kHoleX[1] - kHoleRadius, kPlate}, {kHoleX[1] + kHoleRadius, kPlate}, 4,
             u"<MOD-DIAM>11");
    a.Linear({kLength, 0}, {kLength, kPlate}, -6, u"15");
    a.Text(detail_.Get(), s_.heading, {(x0 + x1) / 2, y0 - 7}, u"%%uDETAIL B%%u (2:1)", 5,
           eCenterJustified);
  }

  // The part behind the views: the front, top and detail views show its bodies shaded under
  // their line work; the section shows the same part but not its uncut bodies.
  void AddBodies() {
    part_ = b_.AddPart(front_.Get(), u"QB-1042 Bearing Bracket");
    for (IView* view : {top_.Get(), section_.Get(), detail_.Get()})
      Check(view->SetModel(part_.Get()), "setting a view's model");
    IView* shownIn[] = {front_.Get(), top_.Get(), detail_.Get()};
    plate_ = b_.AddBody(part_.Get(), s_.faces, shownIn);
    AddPlateBody(b_, plate_.Get(), s_.faces);
    boss_ = b_.AddBody(part_.Get(), s_.faces, shownIn);
    AddBossBody(b_, boss_.Get(), s_.faces);
  }

  // The detail bubble in the front view: a circle round the detailed corner and its letter,
  // a hyperlink to the detail view.
  void DetailBubble() {
    Annotator a(b_, s_, front_.Get(), 1);
    auto bubble = b_.AddBlock(nullptr, s_.thin, u"DetailBubble");
    b_.AddCircle(bubble.Get(), s_.thin, {102, 13}, 22);
    a.Text(bubble.Get(), s_.heading, {119, 31}, u"B", 5);
    auto link = b_.AddHyperLink(front_.Get(), s_.thin, bubble.Get(), detail_.Get());
    Check(link->AddItem(bubble.Get()), "adding the bubble to its hyperlink");
  }

  // Sheet 2: the part shaded in an isometric view.
  void PictorialView() {
    auto view = AddView(sheet2_.Get(), {.name = u"ISOMETRIC",
                                        .type = eOtherView,
                                        .position = {40, 88.8, 0},
                                        .scale = 2,
                                        .rotation = Isometric()});
    Check(view->SetModel(part_.Get()), "setting the isometric view's model");
    Check(view->ShowBody(plate_.Get()), "showing the plate");
    Check(view->ShowBody(boss_.Get()), "showing the boss");
    Annotator a(b_, s_, view.Get(), 2);
    a.Text(view.Get(), s_.heading, {58, -22}, u"%%uISOMETRIC VIEW%%u (2:1)", 5, eCenterJustified);
  }

  void Notes() {
    auto view = AddView(sheet2_.Get(), {.name = u"NOTES", .type = eOtherView});
    auto notes = b_.AddBlock(view.Get(), s_.text, u"Notes");
    b_.AddText(notes.Get(), s_.heading,
               {.location = {270, 262}, .text = u"%%uNOTES%%u", .height = 5});
    const std::u16string list =
        u"1. CASTING TO EN 1561, EN-GJL-250.\r\n"
        u"2. GENERAL TOLERANCES ISO 2768-m.\r\n"
        u"3. FILLETS R4 UNLESS STATED.\r\n"
        u"4. REMOVE ALL BURRS AND SHARP EDGES.\r\n"
        u"5. UNMACHINED SURFACES PRIMED,\r\n"
        u"    PAINTED RAL 7035.";
    b_.AddText(
        notes.Get(), s_.text,
        {.location = {270, 252}, .text = list, .height = 3.5, .width = TextWidth(list, 3.5)});
    // Revision table above the title block.
    auto revisions = b_.AddBlock(view.Get(), s_.thin, u"Revisions");
    b_.AddPolyline(revisions.Get(), s_.thin, RectangleOutline(240, 52, 410, 68));
    b_.AddLine(revisions.Get(), s_.thin, {240, 60}, {410, 60});
    for (double x : {255.0, 370.0}) b_.AddLine(revisions.Get(), s_.thin, {x, 52}, {x, 68});
    struct Cell {
      double x, y;
      const char16_t* text;
    };
    const Cell cells[] = {{243, 62.5, u"REV"},         {258, 62.5, u"DESCRIPTION"},
                          {373, 62.5, u"DATE"},        {245, 54.5, u"A"},
                          {258, 54.5, u"FIRST ISSUE"}, {373, 54.5, u"2026-12-15"}};
    for (const Cell& c : cells)
      b_.AddText(revisions.Get(), s_.text, {.location = {c.x, c.y}, .text = c.text, .height = 2.5});
  }

  DrawingBuilder& b_;
  SamplePens s_;
  ComPtr<ISheet> sheet1_, sheet2_;
  ComPtr<IView> front_, top_, section_, detail_;
  ComPtr<IGeoBlock> finish_;
  ComPtr<IPart> part_;
  ComPtr<IBody> plate_, boss_;
};

// A cylinder along z: the side as one strip, each cap as one strip.
void AddCylinder(DrawingBuilder& b, IBody* body, const Style& style, Vector3D base, double radius,
                 double height, int segments) {
  std::vector<Vertex> side;
  side.reserve(2 * (segments + 1));
  for (int i = 0; i <= segments; ++i) {
    double a = 2 * kPi * i / segments;
    Vector3D n{std::cos(a), std::sin(a), 0};
    side.push_back({{base.x + radius * n.x, base.y + radius * n.y, base.z}, n});
    side.push_back({{base.x + radius * n.x, base.y + radius * n.y, base.z + height}, n});
  }
  b.AddStrip(b.AddFace(body, style).Get(), side);
  for (double z : {0.0, height}) {
    // A fan over the rim as a strip: 0, 1, n-1, 2, n-2, ...
    std::vector<Vertex> cap;
    cap.reserve(segments);
    Vector3D n{0, 0, z > 0 ? 1.0 : -1.0};
    auto rim = [&](int i) {
      double a = 2 * kPi * i / segments;
      return Vertex{{base.x + radius * std::cos(a), base.y + radius * std::sin(a), base.z + z}, n};
    };
    cap.push_back(rim(0));
    for (int lo = 1, hi = segments - 1; lo <= hi; ++lo, --hi) {
      cap.push_back(rim(lo));
      if (hi != lo) cap.push_back(rim(hi));
    }
    b.AddStrip(b.AddFace(body, style).Get(), cap);
  }
}

}  // namespace

void BuildSample(DrawingBuilder& b) {
  SampleDrawing(b).Build();
}

// ---- Synthetic drawings ----

namespace {

// A small seeded generator (SplitMix64) whose sequence is the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(Next() >> 11) * 0x1p-53;
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

enum class Kind { kLine, kArc, kCircle, kPolyline, kText };

// Fills leaf blocks in turn, opening groups and views as the leaves need them.
class SyntheticWriter {
 public:
  SyntheticWriter(DrawingBuilder& b, const SyntheticOptions& options, std::int64_t entities)
      : b_(b), random_(options.seed) {
    MakeAppearance();
    auto sheet = b_.AddSheet(u"Synthetic");
    Check(b_.Document()->SetActiveSheet(sheet.Get()), "activating the sheet");
    static constexpr EViewType kTypes[kSyntheticViews] = {eFrontView, eTopView, eRightView,
                                                          eDetailView};
    static constexpr const char16_t* kNames[kSyntheticViews] = {u"FRONT", u"TOP", u"RIGHT",
                                                                u"DETAIL"};
    for (int i = 0; i < kSyntheticViews; ++i)
      views_.push_back(b_.AddView(sheet.Get(), {.name = kNames[i],
                                                .type = kTypes[i],
                                                .position = {i % 2 * 1000.0, i / 2 * 1000.0, 0},
                                                .scale = 0.01}));
    std::int64_t leaves = std::max<std::int64_t>(1, (entities + kLeafItems - 1) / kLeafItems);
    leavesPerView_ = (leaves + kSyntheticViews - 1) / kSyntheticViews;
    // Placed once per group, to share one block among many references.
    symbol_ = b_.AddBlock(nullptr, styles_[0], u"Datum");
    b_.AddCircle(symbol_.Get(), styles_[0], {0, 0}, 2);
    b_.AddLine(symbol_.Get(), styles_[0], {-3, 0}, {3, 0});
    b_.AddLine(symbol_.Get(), styles_[0], {0, -3}, {0, 3});
  }

  void Add(Kind kind) {
    if (!leaf_ || leafCount_ == kLeafItems) NextLeaf();
    ++leafCount_;
    const Style& style = styles_[random_.Below(styles_.size())];
    Vector2D c{origin_.x + random_.Uniform(0, kCell), origin_.y + random_.Uniform(0, kCell)};
    switch (kind) {
      case Kind::kLine: {
        double a = random_.Uniform(0, 2 * kPi), length = random_.Uniform(1, 20);
        b_.AddLine(leaf_.Get(), style, c, Polar(c, length, a));
        break;
      }
      case Kind::kArc: {
        double r = random_.Uniform(0.5, 8), a0 = random_.Uniform(0, 2 * kPi),
               sweep = random_.Uniform(0.2, 5);
        b_.AddArc(leaf_.Get(), style, c, Polar(c, r, a0), Polar(c, r, a0 + sweep));
        break;
      }
      case Kind::kCircle:
        b_.AddCircle(leaf_.Get(), style, c, random_.Uniform(0.5, 6));
        break;
      case Kind::kPolyline: {
        std::array<Vector2D, 8> vertices;
        Vector2D p = c;
        for (Vector2D& v : vertices) {
          v = p;
          p = Polar(p, random_.Uniform(1, 5), random_.Uniform(0, 2 * kPi));
        }
        b_.AddPolyline(leaf_.Get(), style, vertices);
        break;
      }
      case Kind::kText: {
        std::u16string label = u"P-";
        std::uint64_t number = random_.Below(1000000);
        for (int digit = 5; digit >= 0; --digit)
          label += static_cast<char16_t>(u'0' + number / Pow10(digit) % 10);
        b_.AddText(leaf_.Get(), textStyles_[random_.Below(textStyles_.size())],
                   {.location = c,
                    .text = label,
                    .height = 2.5,
                    .direction = random_.Below(4) == 0 ? kPi / 2 : 0});
        break;
      }
    }
  }

  void AddSolids(std::int64_t lines) {
    std::int64_t bodies = std::clamp<std::int64_t>(lines / 20000, 1, 64);
    auto part = b_.AddPart(views_[0].Get(), u"Synthetic part");
    IView* shownIn[] = {views_[0].Get()};
    Style face{.attributes = AsAttributes(b_.MakeFaceAttributes(kGrey))};
    for (std::int64_t i = 0; i < bodies; ++i) {
      auto body = b_.AddBody(part.Get(), face, shownIn);
      Vector3D base{static_cast<double>(i % 8) * 30, static_cast<double>(i / 8) * 30, 0};
      AddCylinder(b_, body.Get(), face, base, random_.Uniform(5, 12), random_.Uniform(10, 40), 32);
    }
  }

 private:
  static constexpr double kCell = 100;

  static std::uint64_t Pow10(int n) {
    std::uint64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
  }

  void MakeAppearance() {
    auto centre = b_.MakeLineStyle(kCentrePattern);
    auto hidden = b_.MakeLineStyle(kHiddenPattern);
    const ULONG colours[] = {kBlack, kRed, kGreen, kBlue, kMagenta, kCyan, kBrown, kGrey};
    const char16_t* names[] = {u"0",      u"OUTLINE", u"DIMENSION", u"HIDDEN",
                               u"CENTER", u"NOTES",   u"HATCH",     u"GRID"};
    std::vector<ComPtr<ILayer>> layers;
    for (int i = 0; i < 8; ++i)
      layers.push_back(b_.MakeLayer(names[i], colours[i],
                                    i == 3   ? hidden.Get()
                                    : i == 4 ? centre.Get()
                                             : nullptr,
                                    i == 1 ? 2 : 0));
    std::vector<ComPtr<IAttributes>> pens;
    for (int i = 0; i < 12; ++i)
      pens.push_back(AsAttributes(b_.MakeCurveAttributes(colours[(i * 3) % 8], i % 3,
                                                         i % 4 == 3 ? hidden.Get() : nullptr)));
    for (int i = 0; i < 24; ++i) {
      Style style{.layer = layers[i % 8], .attributes = pens[(i * 5) % 12]};
      if (i % 6 == 5) style.colourFrom = style.lineStyleFrom = style.lineWidthFrom = eLayer;
      styles_.push_back(style);
    }
    const char16_t* fonts[] = {u"romans.shx", u"simplex.shx", u"txt.shx"};
    for (int i = 0; i < 3; ++i)
      textStyles_.push_back(
          {.layer = layers[5],
           .attributes = AsAttributes(b_.MakeTextAttributes(colours[i], fonts[i]))});
  }

  void NextLeaf() {
    if (leavesInView_ == leavesPerView_) {
      ++viewIndex_;
      leavesInView_ = 0;
      outer_.Reset();
    }
    if (viewIndex_ >= static_cast<int>(views_.size()))
      viewIndex_ = static_cast<int>(views_.size()) - 1;
    IView* view = views_[viewIndex_].Get();
    if (!outer_ || outerCount_ == kGroupFanOut) {
      outer_ = b_.AddBlock(view, styles_[random_.Below(styles_.size())], u"Group");
      outerCount_ = 0;
      inner_.Reset();
    }
    if (!inner_ || innerCount_ == kGroupFanOut) {
      inner_ = b_.AddBlock(outer_.Get(), styles_[random_.Below(styles_.size())], u"Cluster");
      ++outerCount_;
      innerCount_ = 0;
      b_.AddReference(inner_.Get(), symbol_.Get(),
                      Translation(cellColumn_ * kCell, cellRow_ * kCell));
    }
    leaf_ = b_.AddBlock(inner_.Get(), styles_[random_.Below(styles_.size())], u"Cell");
    ++innerCount_;
    ++leavesInView_;
    leafCount_ = 0;
    // Leaves of one view tile a square grid.
    constexpr int kColumns = 64;
    cellColumn_ = (leavesInView_ - 1) % kColumns;
    cellRow_ = (leavesInView_ - 1) / kColumns;
    origin_ = {static_cast<double>(cellColumn_) * kCell, static_cast<double>(cellRow_) * kCell};
  }

  DrawingBuilder& b_;
  Random random_;
  std::vector<Style> styles_, textStyles_;
  std::vector<ComPtr<IView>> views_;
  ComPtr<IGeoBlock> symbol_, outer_, inner_, leaf_;
  int viewIndex_ = 0, outerCount_ = 0, innerCount_ = 0, leafCount_ = 0;
  std::int64_t leavesPerView_ = 1, leavesInView_ = 0, cellColumn_ = 0, cellRow_ = 0;
  Vector2D origin_{0, 0};
};

// A plan in millimetres on one A0 sheet, as a CAD program exports one: lines, arcs and texts
// spread over the whole sheet in blocks of a few hundred items, each block on one layer.
class SheetWriter {
 public:
  SheetWriter(DrawingBuilder& b, const SyntheticOptions& options) : b_(b), random_(options.seed) {
    auto sheet = b_.AddSheet(u"Plan");
    Check(b_.Document()->SetActiveSheet(sheet.Get()), "activating the sheet");
    view_ = b_.AddView(sheet.Get(), {.name = u"PLAN", .type = eFrontView, .position = {0, 0, 0}, .scale = 1});
    auto centre = b_.MakeLineStyle(kCentrePattern);
    auto hidden = b_.MakeLineStyle(kHiddenPattern);
    struct LayerSpec {
      const char16_t* name;
      ULONG colour;
      ILineStyle* pattern;
      LONG width;
    } layers[] = {{u"OUTLINE", kBlack, nullptr, 2}, {u"DIMENSION", kRed, nullptr, 0},
                  {u"HIDDEN", kBlue, hidden.Get(), 0}, {u"CENTER", kGreen, centre.Get(), 0},
                  {u"THIN", kBrown, nullptr, 0},    {u"GRID", kGrey, nullptr, 0}};
    for (const LayerSpec& l : layers)
      styles_.push_back({.layer = b_.MakeLayer(l.name, l.colour, l.pattern, l.width),
                         .colourFrom = eLayer, .lineStyleFrom = eLayer, .lineWidthFrom = eLayer});
    // Stroke and outline faces; the notes layer's colour.
    auto notes = b_.MakeLayer(u"NOTES", kBlack);
    for (const char16_t* font : {u"romans.shx", u"Arial", u"simplex.shx"})
      textStyles_.push_back({.layer = notes, .attributes = AsAttributes(b_.MakeTextAttributes(kBlack, font)),
                             .colourFrom = eLayer});
  }

  void Build(std::int64_t lines) {
    const std::int64_t each = lines / 10;
    const std::int64_t items = lines + 2 * each;
    const std::int64_t blocks = std::max<std::int64_t>(1, (items + kBlockItems - 1) / kBlockItems);
    // Blocks tile the sheet in a grid of cells about as wide as high.
    columns_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(std::sqrt(blocks * kWidth / kHeight))));
    rows_ = (blocks + columns_ - 1) / columns_;
    std::int64_t arcs = 0, texts = 0;
    for (std::int64_t i = 0; i < lines; ++i) {
      Next();
      const double a = random_.Uniform(0, 2 * kPi), length = random_.Uniform(2, 40);
      const Vector2D c = Somewhere();
      b_.AddLine(block_.Get(), styles_[style_], c, Polar(c, length, a));
      if (i % 10 == 9 && arcs < each) {
        Next();
        const double r = random_.Uniform(1, 15), a0 = random_.Uniform(0, 2 * kPi);
        const Vector2D centre = Somewhere();
        b_.AddArc(block_.Get(), styles_[style_], centre, Polar(centre, r, a0),
                  Polar(centre, r, a0 + random_.Uniform(0.3, 5)));
        ++arcs;
        Next();
        b_.AddText(block_.Get(), textStyles_[texts % textStyles_.size()],
                   {.location = Somewhere(), .text = Label(texts), .height = texts % 7 == 0 ? 5 : 2.5,
                    .direction = texts % 5 == 0 ? kPi / 2 : 0});
        ++texts;
      }
    }
  }

 private:
  static constexpr double kWidth = 1189, kHeight = 841;  // A0 landscape, millimetres
  static constexpr std::int64_t kBlockItems = 250;

  // Part numbers, sizes with the diameter, degree and plus-minus signs, and words.
  std::u16string Label(std::int64_t n) {
    const std::uint64_t v = random_.Below(1000000);
    std::u16string digits;
    for (std::uint64_t d = 100000; d; d /= 10) digits += static_cast<char16_t>(u'0' + v / d % 10);
    switch (n % 5) {
      case 0: return u"P-" + digits;
      case 1: return u"<MOD-DIAM>" + digits.substr(0, 2) + u"." + digits.substr(2, 1);
      case 2: return digits.substr(0, 2) + u"<MOD-DEG>";
      case 3: return digits.substr(0, 2) + u" <MOD-PM>0." + digits.substr(2, 2);
      default: return u"SECTION " + digits.substr(0, 3);
    }
  }

  void Next() {
    if (block_ && count_ < kBlockItems) {
      ++count_;
      return;
    }
    style_ = random_.Below(styles_.size());
    block_ = b_.AddBlock(view_.Get(), styles_[style_], u"Cell");
    const std::int64_t index = blockIndex_++;
    const double cw = kWidth / static_cast<double>(columns_), ch = kHeight / static_cast<double>(rows_);
    cell_ = {static_cast<double>(index % columns_) * cw, static_cast<double>(index / columns_ % rows_) * ch};
    cellSize_ = {cw, ch};
    count_ = 1;
  }
  Vector2D Somewhere() {
    return {cell_.x + random_.Uniform(0, cellSize_.x), cell_.y + random_.Uniform(0, cellSize_.y)};
  }

  DrawingBuilder& b_;
  Random random_;
  ComPtr<IView> view_;
  std::vector<Style> styles_, textStyles_;
  ComPtr<IGeoBlock> block_;
  std::size_t style_ = 0;
  std::int64_t count_ = 0, blockIndex_ = 0, columns_ = 1, rows_ = 1;
  Vector2D cell_{0, 0}, cellSize_{kWidth, kHeight};
};

}  // namespace

void BuildSheetDrawing(DrawingBuilder& b, const SyntheticOptions& options) {
  if (options.lines < 0) throw BuildError("a negative line count", E_INVALIDARG);
  SheetWriter(b, options).Build(options.lines);
}

void BuildSynthetic(DrawingBuilder& b, const SyntheticOptions& options) {
  if (options.lines < 0) throw BuildError("a negative line count", E_INVALIDARG);
  const std::int64_t each = options.lines / 10;
  SyntheticWriter writer(b, options, options.lines + 4 * each);
  // Every tenth line is followed by one of each other kind while they last, so all kinds
  // are spread evenly over the blocks.
  std::int64_t others = 0;
  for (std::int64_t i = 0; i < options.lines; ++i) {
    writer.Add(Kind::kLine);
    if (i % 10 == 9 && others < each) {
      writer.Add(Kind::kArc);
      writer.Add(Kind::kCircle);
      writer.Add(Kind::kPolyline);
      writer.Add(Kind::kText);
      ++others;
    }
  }
  if (options.solids) writer.AddSolids(options.lines);
}

}  // namespace qdwgen
