/*
 * Fills a DrawingBuilder with one of two drawings: a fixed sheet with front, top and section views
 * of a bracket, or a synthetic one of a requested size. In both, styles come first because later
 * calls take them, then the sheet and its views, then blocks and the geometry inside them.
 * BuildSample places constants through small helpers for dimensions, hatching and solids.
 * BuildSynthetic passes a stream of kinds to SyntheticWriter, which picks positions and styles
 * from a single seeded generator, so adding, removing or moving one draw changes what is drawn
 * after it.
 */
#include "tools/qdwgen/drawings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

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
  // back is the middle of the arrow's base and side is half its width, at right angles to the
  // arrow. A tip at (10, 0) with angle 0 gives base corners (7, 0.6) and (7, -0.6).
  Vector2D back{tip.x - length * std::cos(angle), tip.y - length * std::sin(angle)};
  Vector2D side{-std::sin(angle) * halfWidth, std::cos(angle) * halfWidth};
  return {{tip, {back.x + side.x, back.y + side.y}, {back.x - side.x, back.y - side.y}}};
}

// ---- The sample drawing ----

struct SampleStyles {
  Style outline, thin, centre, hidden, dimension, text, title, hatch, border;
};

void AddArrow(DrawingBuilder& b, IGeoBlock* parent, const Style& style, Vector2D tip,
              double angle) {
  auto head = Arrowhead(tip, angle);
  const int counts[] = {3};
  b.AddFilledPolygon(parent, style, head, counts);
}

// A linear dimension between two points, its line offset by `offset` along the normal.
void AddLinearDimension(DrawingBuilder& b, IGeoBlock* parent, const SampleStyles& s, Vector2D from,
                        Vector2D to, double offset, const std::u16string& label) {
  double dx = to.x - from.x, dy = to.y - from.y;
  double length = std::hypot(dx, dy);
  double angle = std::atan2(dy, dx);
  // The direction turned a quarter turn counterclockwise, so a positive offset puts the dimension
  // line on the left going from `from` to `to`, and swapping the points swaps the side. The two
  // points must differ: a length of zero leaves no direction to work from.
  Vector2D normal{-dy / length, dx / length};
  Vector2D a{from.x + normal.x * offset, from.y + normal.y * offset};
  Vector2D c{to.x + normal.x * offset, to.y + normal.y * offset};
  Vector2D middle{(a.x + c.x) / 2, (a.y + c.y) / 2};
  auto dimension = b.AddDimension(parent, s.dimension, middle, length);
  // Both take the sign of the offset, so each extension line starts 2 clear of the measured point
  // and ends 2 past the dimension line on whichever side that lies. With normal (0, 1), offset -18
  // and a point at y = 0, it runs from y = -2 to y = -20.
  double gap = offset > 0 ? 2 : -2, overshoot = offset > 0 ? 2 : -2;
  b.AddLine(dimension.Get(), s.dimension, {from.x + normal.x * gap, from.y + normal.y * gap},
            {a.x + normal.x * overshoot, a.y + normal.y * overshoot});
  b.AddLine(dimension.Get(), s.dimension, {to.x + normal.x * gap, to.y + normal.y * gap},
            {c.x + normal.x * overshoot, c.y + normal.y * overshoot});
  b.AddLine(dimension.Get(), s.dimension, a, c);
  AddArrow(b, dimension.Get(), s.dimension, a, angle + kPi);
  AddArrow(b, dimension.Get(), s.dimension, c, angle);
  // The start is moved back by half the label's width, estimated at 1.8 per character, and by 1
  // along the normal to clear the line. The label 160 under the front view, with its middle at
  // (80, -18), starts at (77.3, -17).
  TextSpec text{.location = {middle.x - 1.8 * static_cast<double>(label.size()) / 2 + normal.x,
                             middle.y + normal.y},
                .text = label,
                .height = 3.5,
                .direction = angle};
  b.AddText(dimension.Get(), s.text, text);
}

// Lines at 45 degrees, `spacing` apart, clipped to the rectangle.
void AddHatch(DrawingBuilder& b, IGeoBlock* parent, const Style& style, double x0, double y0,
              double x1, double y1, double spacing) {
  // The loop starts one step in, because the line k = y0 - x1 meets the rectangle only at its
  // lower right corner. spacing is the step in k, measured along an axis, so 4 leaves about 2.83
  // between lines at right angles. It must be above zero or the loop would not advance.
  auto hatch = b.AddCrossHatch(parent, style);
  // Lines y = x + k for k from (y0 - x1) to (y1 - x0).
  for (double k = y0 - x1 + spacing; k < y1 - x0; k += spacing) {
    // A line enters at the left or bottom edge, whichever it meets later, and leaves at the right
    // or top, whichever it meets first. For the rectangle (0, 0) to (60, 20) with k = -56, that is
    // from (56, 0) to (60, 4). The test below drops a line that only touches a corner.
    double startX = std::max(x0, y0 - k), endX = std::min(x1, y1 - k);
    if (endX - startX > 1e-9) b.AddLine(hatch.Get(), style, {startX, startX + k}, {endX, endX + k});
  }
}

void AddCentreCross(DrawingBuilder& b, IGeoBlock* parent, const Style& style, Vector2D c,
                    double half) {
  b.AddLine(parent, style, {c.x - half, c.y}, {c.x + half, c.y});
  b.AddLine(parent, style, {c.x, c.y - half}, {c.x, c.y + half});
}

void AddBorder(DrawingBuilder& b, ISheet* sheet, const SampleStyles& s) {
  auto view = b.AddView(sheet, {.name = u"Border", .type = eBorderView});
  auto frame = b.AddBlock(view.Get(), s.border, u"Border");
  b.AddPolyline(frame.Get(), s.border, RectangleOutline(10, 10, 410, 287));
  // Zone marks along the frame.
  for (int i = 1; i < 8; ++i) {
    double x = 10 + 50.0 * i;
    b.AddLine(frame.Get(), s.thin, {x, 10}, {x, 5});
    b.AddLine(frame.Get(), s.thin, {x, 287}, {x, 292});
  }

  auto title = b.AddBlock(view.Get(), s.thin, u"TitleBlock");
  b.AddPolyline(title.Get(), s.border, RectangleOutline(230, 10, 410, 66));
  for (double y : {24.0, 38.0, 52.0}) b.AddLine(title.Get(), s.thin, {230, y}, {410, y});
  // The first upright divides the two lower rows, the second only the bottom one. Entries in the
  // table below start 4 right of an upright's x or the left edge and 4 above a row line, so moving
  // a line means moving its entries.
  b.AddLine(title.Get(), s.thin, {320, 10}, {320, 38});
  b.AddLine(title.Get(), s.thin, {365, 10}, {365, 24});
  struct Field {
    double x, y, height;
    const char16_t* text;
    bool heading;
  };
  const Field fields[] = {
      {234, 56, 5, u"ORVEX ENGINEERING", true},
      {234, 42, 4, u"BEARING BRACKET", true},
      {234, 28, 3, u"DRAWN  J. DOE", false},
      {324, 28, 3, u"DATE  2026-12-15", false},
      {234, 14, 3, u"MATERIAL  EN-GJL-250", false},
      {324, 14, 3, u"SCALE  1:2", false},
      {369, 14, 3, u"SHEET 1/1", false},
      {369, 28, 3, u"DRG No. QB-1042", false},
  };
  for (const Field& f : fields)
    b.AddText(title.Get(), f.heading ? s.title : s.text,
              {.location = {f.x, f.y}, .text = f.text, .height = f.height});
  b.AddText(title.Get(), s.text, {.location = {396, 56}, .text = u"A3", .height = 5});
  b.AddText(view.Get(), s.text,
            {.location = {14, 14},
             .text = u"ALL DIMENSIONS IN MM\nUNLESS OTHERWISE STATED",
             .height = 2.5});
}

// A 4-vertex strip (two triangles) over a rectangular side of a box.
void AddQuadFace(DrawingBuilder& b, IBody* body, const Style& style, Vector3D a, Vector3D u,
                 Vector3D v, Vector3D normal) {
  auto face = b.AddFace(body, style);
  auto at = [&](double su, double sv) {
    return Vertex{{a.x + su * u.x + sv * v.x, a.y + su * u.y + sv * v.y, a.z + su * u.z + sv * v.z},
                  normal};
  };
  // The order zigzags across the quad because a strip forms a triangle from every three successive
  // vertices: here a, a+u, a+v and then a+u, a+v, a+u+v. Going round the rim instead would overlap
  // the two triangles and leave a part uncovered.
  const Vertex strip[] = {at(0, 0), at(1, 0), at(0, 1), at(1, 1)};
  b.AddStrip(face.Get(), strip);
}

void AddBox(DrawingBuilder& b, IBody* body, const Style& style, Vector3D lo, Vector3D hi) {
  // lo must hold the smaller coordinate on each axis, since the normals are fixed and face outward
  // only then. Sides come in opposite pairs that share their edge vectors and differ in starting
  // corner and normal.
  double dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
  AddQuadFace(b, body, style, lo, {dx, 0, 0}, {0, dy, 0}, {0, 0, -1});
  AddQuadFace(b, body, style, {lo.x, lo.y, hi.z}, {dx, 0, 0}, {0, dy, 0}, {0, 0, 1});
  AddQuadFace(b, body, style, lo, {dx, 0, 0}, {0, 0, dz}, {0, -1, 0});
  AddQuadFace(b, body, style, {lo.x, hi.y, lo.z}, {dx, 0, 0}, {0, 0, dz}, {0, 1, 0});
  AddQuadFace(b, body, style, lo, {0, dy, 0}, {0, 0, dz}, {-1, 0, 0});
  AddQuadFace(b, body, style, {hi.x, lo.y, lo.z}, {0, dy, 0}, {0, 0, dz}, {1, 0, 0});
}

// A cylinder along z: the side as one strip, each cap as one strip.
void AddCylinder(DrawingBuilder& b, IBody* body, const Style& style, Vector3D base, double radius,
                 double height, int segments) {
  std::vector<Vertex> side;
  side.reserve(2 * (segments + 1));
  // Runs one step past the last segment so that the closing pair returns to the first position and
  // leaves no slit: 24 segments give 25 pairs, 50 vertices. The normals point straight out from
  // the axis rather than square to each flat facet, which lets a renderer shade the side as round.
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
    // Relies on a height above zero: the cap at 0 then faces down and the other up.
    Vector3D n{0, 0, z > 0 ? 1.0 : -1.0};
    auto rim = [&](int i) {
      double a = 2 * kPi * i / segments;
      return Vertex{{base.x + radius * std::cos(a), base.y + radius * std::sin(a), base.z + z}, n};
    };
    cap.push_back(rim(0));
    // Taking rim points in turn from both ends folds the disc into one strip that needs no centre
    // vertex. With 24 segments the order is 0, 1, 23, 2, 22 and so on to 11, 13, 12; at 12 both
    // indices meet and the point is added once.
    for (int lo = 1, hi = segments - 1; lo <= hi; ++lo, --hi) {
      cap.push_back(rim(lo));
      if (hi != lo) cap.push_back(rim(hi));
    }
    b.AddStrip(b.AddFace(body, style).Get(), cap);
  }
}

}  // namespace

void BuildSample(DrawingBuilder& b) {
  auto centreStyle = b.MakeLineStyle(kCentrePattern);
  auto hiddenStyle = b.MakeLineStyle(kHiddenPattern);

  auto layer0 = b.MakeLayer(u"0", kBlack);
  auto outlineLayer = b.MakeLayer(u"OUTLINE", kBlack, nullptr, 2);
  auto centreLayer = b.MakeLayer(u"CENTER", kRed, centreStyle.Get(), 0);
  auto hiddenLayer = b.MakeLayer(u"HIDDEN", kBlue, hiddenStyle.Get(), 0);
  auto dimensionLayer = b.MakeLayer(u"DIMENSION", kGreen);
  auto textLayer = b.MakeLayer(u"TEXT", kBlack);
  auto hatchLayer = b.MakeLayer(u"HATCH", kGrey);
  auto borderLayer = b.MakeLayer(u"BORDER", kBlack, nullptr, 3);

  auto outlinePen = b.MakeCurveAttributes(kBlack, 2);
  auto thinPen = b.MakeCurveAttributes(kBlack, 1);
  auto dimensionPen = b.MakeCurveAttributes(kGreen, 1);
  auto hatchPen = b.MakeCurveAttributes(kGrey, 1);
  auto borderPen = b.MakeCurveAttributes(kBlack, 3);
  auto romans = b.MakeTextAttributes(kBlack, u"romans.shx");
  auto heading = b.MakeTextAttributes(kBlack, u"romans.shx", eBold, true);
  auto dimensionFont = b.MakeTextAttributes(kGreen, u"simplex.shx");
  auto steel = b.MakeFaceAttributes(
      kGrey, {.ambient = 0.3f, .diffuse = 0.6f, .specular = 0.8f, .shininess = 0.5f});

  SampleStyles s;
  s.outline = {.layer = outlineLayer, .attributes = AsAttributes(outlinePen)};
  s.thin = {.layer = layer0, .attributes = AsAttributes(thinPen)};
  // Centre and hidden lines take colour, pattern and width from their layers.
  s.centre = {.layer = centreLayer,
              .attributes = AsAttributes(thinPen),
              .colourFrom = eLayer,
              .lineStyleFrom = eLayer,
              .lineWidthFrom = eLayer};
  s.hidden = {.layer = hiddenLayer,
              .attributes = AsAttributes(thinPen),
              .colourFrom = eLayer,
              .lineStyleFrom = eLayer,
              .lineWidthFrom = eLayer};
  s.dimension = {.layer = dimensionLayer, .attributes = AsAttributes(dimensionPen)};
  s.text = {.layer = textLayer, .attributes = AsAttributes(romans)};
  s.title = {.layer = textLayer, .attributes = AsAttributes(heading)};
  s.hatch = {.layer = hatchLayer, .attributes = AsAttributes(hatchPen)};
  s.border = {.layer = borderLayer, .attributes = AsAttributes(borderPen)};
  Style dimensionText{.layer = dimensionLayer, .attributes = AsAttributes(dimensionFont)};
  // AddLinearDimension takes its label style from the text member, so this copy swaps in the
  // dimension font and layer while notes and titles keep using s.
  SampleStyles dimensionStyles = s;
  dimensionStyles.text = dimensionText;

  auto sheet = b.AddSheet(u"Sheet1");
  Check(b.Document()->SetActiveSheet(sheet.Get()), "activating the sheet");
  AddBorder(b, sheet.Get(), s);

  // A surface-finish symbol, defined once and placed by references.
  auto finish = b.AddBlock(nullptr, s.thin, u"SurfaceFinish");
  // Drawn with its tip at the origin, so a reference's translation is the point the tip touches,
  // such as (80, 100), the top of the bore.
  b.AddLine(finish.Get(), s.thin, {0, 0}, {-3, 5});
  b.AddLine(finish.Get(), s.thin, {0, 0}, {6, 10});
  b.AddLine(finish.Get(), s.thin, {-3, 5}, {3, 5});
  b.AddText(finish.Get(), s.text, {.location = {4, 7}, .text = u"Ra 3.2", .height = 2.5});

  // Front view at 1:2: base plate 160 x 20, upright boss 70 wide with a rounded top and a bore.
  auto front = b.AddView(sheet.Get(), {.name = u"FRONT",
                                       .type = eFrontView,
                                       .position = {40, 170, 0},
                                       .scale = 0.5,
                                       .modelRect = {{0, 0, 0}, {160, 115, 60}}});
  auto body = b.AddBlock(front.Get(), s.outline, u"Outline");
  const Vector2D base[] = {{45, 20}, {0, 20}, {0, 0}, {160, 0}, {160, 20}, {115, 20}};
  b.AddPolyline(body.Get(), s.outline, base);
  b.AddLine(body.Get(), s.outline, {115, 20}, {115, 80});
  b.AddArc(body.Get(), s.outline, {80, 80}, {115, 80}, {45, 80});
  b.AddLine(body.Get(), s.outline, {45, 80}, {45, 20});
  b.AddCircle(body.Get(), s.outline, {80, 80}, 20);
  b.AddCircle(body.Get(), s.thin, {80, 80}, 22);  // chamfer edge of the bore
  // Fillets where the boss meets the base.
  b.AddArc(body.Get(), s.outline, {120, 25}, {120, 20}, {115, 25});
  b.AddArc(body.Get(), s.outline, {40, 25}, {45, 25}, {40, 20});
  auto hiddenFront = b.AddBlock(front.Get(), s.hidden, u"Hidden");
  // Edges of the two holes of radius 6 that the top view shows at x = 20 and x = 140: 20 - 6 = 14,
  // 20 + 6 = 26, and likewise 134 and 146.
  for (double x : {14.0, 26.0, 134.0, 146.0})
    b.AddLine(hiddenFront.Get(), s.hidden, {x, 0}, {x, 20});
  auto centresFront = b.AddBlock(front.Get(), s.centre, u"CentreLines");
  b.AddLine(centresFront.Get(), s.centre, {30, 80}, {130, 80});
  b.AddLine(centresFront.Get(), s.centre, {80, -5}, {80, 125});
  for (double x : {20.0, 140.0}) b.AddLine(centresFront.Get(), s.centre, {x, -5}, {x, 25});
  // The order of the points and the sign choose the side: the first runs right with normal (0, 1),
  // so -18 puts it below the plate; the second runs up with normal (-1, 0), so -22 puts it at x =
  // 182, right of the plate.
  AddLinearDimension(b, front.Get(), dimensionStyles, {0, 0}, {160, 0}, -18, u"160");
  AddLinearDimension(b, front.Get(), dimensionStyles, {160, 0}, {160, 80}, -22, u"80");
  // Leader to the bore.
  auto leader = b.AddLeader(front.Get(), s.dimension);
  // On the bore's circle at 45 degrees, about (94.14, 94.14). The arrow's angle is taken from the
  // leader's bend at (128, 118) towards this tip, so moving the bend means changing the numbers in
  // that atan2 as well.
  Vector2D tip = Polar({80, 80}, 20, kPi / 4);
  const Vector2D leaderPath[] = {tip, {128, 118}, {140, 118}};
  b.AddPolyline(leader.Get(), s.dimension, leaderPath);
  AddArrow(b, leader.Get(), s.dimension, tip, std::atan2(tip.y - 118, tip.x - 128));
  b.AddText(leader.Get(), dimensionText,
            {.location = {141, 117}, .text = u"\u00D840 H7", .height = 3.5});
  // Position tolerance of the bore.
  auto tolerance = b.AddGTol(front.Get(), s.dimension, 0);
  b.AddPolyline(tolerance.Get(), s.dimension, RectangleOutline(128, 100, 168, 108));
  b.AddLine(tolerance.Get(), s.dimension, {136, 100}, {136, 108});
  b.AddLine(tolerance.Get(), s.dimension, {160, 100}, {160, 108});
  b.AddText(tolerance.Get(), dimensionText, {.location = {138, 102}, .text = u"0.05", .height = 3});
  b.AddText(tolerance.Get(), dimensionText, {.location = {162, 102}, .text = u"A", .height = 3});
  b.AddReference(front.Get(), finish.Get(), Translation(80, 100));
  b.AddReference(front.Get(), finish.Get(), Translation(10, 20));
  b.AddText(front.Get(), s.title, {.location = {40, -45}, .text = u"FRONT VIEW", .height = 5});

  // The part model behind the front view: base plate and boss.
  auto part = b.AddPart(front.Get(), u"QB-1042 Bearing Bracket");
  // The solids use the front view's x and y, with z as depth, so their extents match that view's
  // modelRect: 160 wide, 80 + 35 = 115 high and 60 deep. A box and a cylinder make up the boss,
  // and the lower half of the cylinder lies within the box.
  IView* shownIn[] = {front.Get()};
  Style steelStyle{.attributes = AsAttributes(steel)};
  auto plate = b.AddBody(part.Get(), steelStyle, shownIn);
  AddBox(b, plate.Get(), steelStyle, {0, 0, 0}, {160, 20, 60});
  auto boss = b.AddBody(part.Get(), steelStyle, shownIn);
  AddBox(b, boss.Get(), steelStyle, {45, 20, 15}, {115, 80, 45});
  AddCylinder(b, boss.Get(), steelStyle, {80, 80, 15}, 35, 30, 24);

  // Top view: plate outline, boss, holes, hidden bore.
  auto top = b.AddView(sheet.Get(),
                       {.name = u"TOP", .type = eTopView, .position = {40, 90, 0}, .scale = 0.5});
  auto topOutline = b.AddBlock(top.Get(), s.outline, u"Outline");
  b.AddPolyline(topOutline.Get(), s.outline, RectangleOutline(0, 0, 160, 60));
  b.AddPolyline(topOutline.Get(), s.outline, RectangleOutline(45, 15, 115, 45));
  for (double x : {20.0, 140.0}) {
    b.AddCircle(topOutline.Get(), s.outline, {x, 30}, 6);
    b.AddPoint(topOutline.Get(), s.thin, {x, 30});
    AddCentreCross(b, top.Get(), s.centre, {x, 30}, 9);
  }
  auto hiddenTop = b.AddBlock(top.Get(), s.hidden, u"Hidden");
  for (double x : {60.0, 100.0}) b.AddLine(hiddenTop.Get(), s.hidden, {x, 15}, {x, 45});
  b.AddLine(top.Get(), s.centre, {80, 10}, {80, 50});
  AddLinearDimension(b, top.Get(), dimensionStyles, {0, 60}, {0, 0}, -14, u"60");
  b.AddText(top.Get(), s.title, {.location = {50, -25}, .text = u"TOP VIEW", .height = 5});

  // Section A-A through the bore, hatched.
  auto section = b.AddView(
      sheet.Get(),
      {.name = u"SECTION A-A", .type = eSectionView, .position = {250, 170, 0}, .scale = 0.5});
  auto sectionOutline = b.AddBlock(section.Get(), s.outline, u"Outline");
  const Vector2D profile[] = {{0, 0},    {60, 0},  {60, 20}, {45, 20}, {45, 115},
                              {15, 115}, {15, 20}, {0, 20},  {0, 0}};
  b.AddPolyline(sectionOutline.Get(), s.outline, profile);
  b.AddLine(sectionOutline.Get(), s.outline, {15, 60}, {45, 60});
  b.AddLine(sectionOutline.Get(), s.outline, {15, 100}, {45, 100});
  // Three rectangles rather than the whole profile, so the bore between y = 60 and y = 100 stays
  // free of lines. Each must agree with the profile above, as AddHatch knows only the rectangle it
  // is given.
  AddHatch(b, section.Get(), s.hatch, 0, 0, 60, 20, 4);
  AddHatch(b, section.Get(), s.hatch, 15, 20, 45, 60, 4);
  AddHatch(b, section.Get(), s.hatch, 15, 100, 45, 115, 4);
  b.AddLine(section.Get(), s.centre, {10, 80}, {50, 80});
  // The bore as a filled band in the section, shown as a light region.
  const Vector2D bore[] = {{15, 60}, {45, 60}, {45, 100}, {15, 100}};
  const int boreCounts[] = {4};
  b.AddFilledPolygon(section.Get(), {.layer = hatchLayer, .attributes = b.MakeAttributes(0xE0E0E0)},
                     bore, boreCounts, false);
  b.AddText(section.Get(), s.title, {.location = {0, -25}, .text = u"SECTION A-A", .height = 5});

  // A hyperlink from the front view to the section view's hatching.
  auto link = b.AddHyperLink(front.Get(), s.text, sectionOutline.Get(), section.Get());
  b.AddText(link.Get(), s.text,
            {.location = {100, -45}, .text = u"SEE SECTION A-A", .height = 3.5});
  // Cutting-plane line of the section in the top view.
  b.AddLine(top.Get(), s.centre, {80, -8}, {80, 68});
  b.AddText(top.Get(), s.text, {.location = {82, 64}, .text = u"A", .height = 5});
  b.AddText(top.Get(), s.text, {.location = {82, -12}, .text = u"A", .height = 5});
}

// ---- Synthetic drawings ----

namespace {

// A small seeded generator (SplitMix64) whose sequence is the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // Unsigned arithmetic wraps, as the mixing needs. The state moves by a fixed odd step, so any
  // seed, zero included, gives a usable sequence.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform(double lo, double hi) {
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them to at least 0 and
    // below 1. A shifted value of 2 to the power 52 becomes 0.5, so Uniform(0, 100) gives 50.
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
  // entities is the number of Add calls to expect. It settles only how many leaves each view
  // receives, so it must be known before the first item is placed.
  SyntheticWriter(DrawingBuilder& b, const SyntheticOptions& options, std::int64_t entities)
      : b_(b), random_(options.seed) {
    // Must run first: the symbol below and the blocks opened later take their styles from styles_.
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
    // Both divisions round up, so the views together have room for every leaf. With 50 items to a
    // leaf, for example, 101 entities would need 3 leaves. At least one leaf is assumed even when
    // nothing is to be added.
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
        // The sweep stays below a full turn of about 6.28, so the start and end never coincide.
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
        // A walk from c in which each vertex lies 1 to 5 from the one before. The step after the
        // eighth vertex is computed and not used, yet its two draws still advance the generator.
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
        // Takes the digits from the highest down and keeps leading zeros, so the label has six:
        // 4207 gives P-004207.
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
    // One body for every 20000 lines, at least 1 and at most 64: 50000 lines give 2.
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
    // 24 is the least common multiple of 8 and 12, so no two styles pair the same layer and pen.
    // Styles 5, 11, 17 and 23 take colour, pattern and width from the layer instead of the pen.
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

  // Works from the outermost level inward: a finished view drops the group, and a new group drops
  // the cluster, so a new block is never added under a parent that has been left behind.
  // outerCount_ holds the clusters in the open group and innerCount_ the leaves in the open
  // cluster, and each restarts with its block.
  void NextLeaf() {
    if (leavesInView_ == leavesPerView_) {
      ++viewIndex_;
      leavesInView_ = 0;
      outer_.Reset();
    }
    // If Add is called more often than the constructor was told, the extra leaves go to the last
    // view rather than past the end of views_.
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
    // leavesInView_ already counts this leaf, hence the 1 taken off. The 65th leaf of a view has
    // index 64 and starts the second row: column 0, row 1, origin (0, 100).
    cellColumn_ = (leavesInView_ - 1) % kColumns;
    cellRow_ = (leavesInView_ - 1) / kColumns;
    origin_ = {static_cast<double>(cellColumn_) * kCell, static_cast<double>(cellRow_) * kCell};
  }

  DrawingBuilder& b_;
  Random random_;
  std::vector<Style> styles_, textStyles_;
  std::vector<ComPtr<IView>> views_;
  // symbol_ is shared by all views; the other three are the blocks open now, each the parent of
  // the next.
  ComPtr<IGeoBlock> symbol_, outer_, inner_, leaf_;
  int viewIndex_ = 0, outerCount_ = 0, innerCount_ = 0, leafCount_ = 0;
  std::int64_t leavesPerView_ = 1, leavesInView_ = 0, cellColumn_ = 0, cellRow_ = 0;
  Vector2D origin_{0, 0};
};

}  // namespace

void BuildSynthetic(DrawingBuilder& b, const SyntheticOptions& options) {
  // Refuses before the builder is touched, so a rejected call adds nothing.
  if (options.lines < 0) throw BuildError("a negative line count", E_INVALIDARG);
  // 25 lines give each = 2, so arcs, circles, polylines and texts add 8 and the writer is told to
  // expect 33. This total must match the Add calls in the loop, or the views fill unevenly.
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
  // Comes last so that its random draws leave the lines and other items the same with or without
  // solids.
  if (options.solids) writer.AddSolids(options.lines);
}

}  // namespace qdwgen
