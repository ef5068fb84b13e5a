// Behaviour of the curves and the point: lengths, points at parameters, bounding rects and
// polygons, translation, curve attribute locations and attributes taken from a block.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

#include "model/core/release_links.h"
#include "model/testing/curves_testing.h"

namespace model::testing {
namespace {

// Checks the geometry classes mostly through tables: a row holds a function that makes the object,
// and the loop below runs the same calls on every row. The makers return IGeometry so that one
// table can mix classes, and a test asks for ICurve, IArc and the like where it needs more. Many
// expected values are exact doubles, so the order of arithmetic in the code under test matters.
// module_ lives through the test body and outlasts the pointers made there.
class CurvesTest : public ::testing::Test {
 protected:
  ScopedModule module_;
};

ComPtr<IGeometry> NewLine(Vector2D start, Vector2D end) {
  auto line = Make<ILine>(CLSID_Line);
  line->Init(start, end);
  return line.As<IGeometry>();
}

// The arc runs counter-clockwise by default. With clockwise set, Init swaps the ends, so the arc
// from (1,0) to (0,1) is then held as starting at (0,1) and ending at (1,0).
ComPtr<IGeometry> NewArc(Vector2D center, Vector2D start, Vector2D end, LONG clockwise = 0) {
  auto arc = Make<IArc>(CLSID_LDArc);
  arc->Init(center, start, end, clockwise);
  return arc.As<IGeometry>();
}

ComPtr<IGeometry> NewCircle(Vector2D center, double radius) {
  auto circle = Make<ICircle>(CLSID_Circle);
  circle->Init(center, radius);
  return circle.As<IGeometry>();
}

// Vertices are added in the order given. An empty list leaves a polyline without vertices, a case
// the tests rely on.
ComPtr<IGeometry> NewPolyline(std::vector<Vector2D> vertices) {
  auto polyline = Make<IPolyline>(CLSID_LDPolyline);
  for (const Vector2D& v : vertices) polyline->AddPoint(v);
  return polyline.As<IGeometry>();
}

ComPtr<IGeometry> NewPoint(Vector2D location) {
  auto point = Make<IPoint>(CLSID_Point);
  point->Init(location);
  return point.As<IGeometry>();
}

// The first pair is the corner with the smaller coordinates and the second the one with the
// larger. Both z values are 0, as expected of flat geometry.
Rect R(double x0, double y0, double x1, double y1) {
  return {{x0, y0, 0}, {x1, y1, 0}};
}

// The comparison is exact, with no tolerance, so a padded side must match to the last bit and an
// unpadded one must carry no padding at all.
void ExpectRect(const Rect& actual, const Rect& expected) {
  EXPECT_EQ(actual.leftTopNear.x, expected.leftTopNear.x);
  EXPECT_EQ(actual.leftTopNear.y, expected.leftTopNear.y);
  EXPECT_EQ(actual.leftTopNear.z, expected.leftTopNear.z);
  EXPECT_EQ(actual.rightBottomFar.x, expected.rightBottomFar.x);
  EXPECT_EQ(actual.rightBottomFar.y, expected.rightBottomFar.y);
  EXPECT_EQ(actual.rightBottomFar.z, expected.rightBottomFar.z);
}

// The padding found on some bounding rects. Polylines and points have it on all four sides. An arc
// has it only where it passes the leftmost, rightmost, highest or lowest point of its circle: the
// upper half arc reaches y = 1 + 1e-10, but its ends stay at exactly -1 and 1.
constexpr double kTiny = 1e-10;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Shapes without extent fall into two groups. A zero-length line, an arc with equal ends, a circle
// of radius 0 and an empty polyline give the all-zero rect, wherever they lie: the line at (3,4)
// gives 0, 0, 0, 0. A point and a one-vertex polyline give a padded rect around their location. A
// negative radius gives the same rect as the positive one.
TEST_F(CurvesTest, BoundingRects) {
  struct Case {
    std::string name;
    std::function<ComPtr<IGeometry>()> make;
    Rect expected;
  };
  // clang-format off
  const Case cases[] = {
      {"line", [] { return NewLine({0, 0}, {10, 5}); }, R(0, 0, 10, 5)},
      {"reversed line", [] { return NewLine({3, 4}, {1, 2}); }, R(1, 2, 3, 4)},
      {"zero-length line", [] { return NewLine({3, 4}, {3, 4}); }, R(0, 0, 0, 0)},
      {"quarter arc", [] { return NewArc({0, 0}, {1, 0}, {0, 1}); }, R(0, 0, 1, 1)},
      // Held as the counter-clockwise arc from (0,1) to (1,0): passes the left and bottom.
      {"clockwise quarter arc", [] { return NewArc({0, 0}, {1, 0}, {0, 1}, 1); },
       R(-1 - kTiny, -1 - kTiny, 1, 1)},
      {"upper half arc", [] { return NewArc({0, 0}, {1, 0}, {-1, 0}); }, R(-1, 0, 1, 1 + kTiny)},
      {"lower half arc", [] { return NewArc({0, 0}, {-1, 0}, {1, 0}); }, R(-1, -1 - kTiny, 1, 0)},
      {"arc passing the right", [] { return NewArc({0, 0}, {0, -1}, {0, 1}); }, R(0, -1, 1 + kTiny, 1)},
      {"arc with start = end", [] { return NewArc({0, 0}, {1, 0}, {1, 0}); }, R(0, 0, 0, 0)},
      {"circle", [] { return NewCircle({2, 3}, 1); }, R(1, 2, 3, 4)},
      {"circle of negative radius", [] { return NewCircle({2, 3}, -1); }, R(1, 2, 3, 4)},
      {"circle of radius 0", [] { return NewCircle({2, 3}, 0); }, R(0, 0, 0, 0)},
      {"polyline", [] { return NewPolyline({{0, 0}, {3, 0}, {3, 4}}); }, R(-kTiny, -kTiny, 3 + kTiny, 4 + kTiny)},
      {"one-vertex polyline", [] { return NewPolyline({{2, 5}}); }, R(2 - kTiny, 5 - kTiny, 2 + kTiny, 5 + kTiny)},
      {"empty polyline", [] { return NewPolyline({}); }, R(0, 0, 0, 0)},
      {"point", [] { return NewPoint({2, 5}); }, R(2 - kTiny, 5 - kTiny, 2 + kTiny, 5 + kTiny)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IGeometry> geometry = c.make();
    Rect rect{};
    ASSERT_EQ(geometry->GetBoundingRect(&rect), S_OK);
    ExpectRect(rect, c.expected);
    EXPECT_EQ(geometry->GetBoundingRect(nullptr), E_POINTER);
    // Starting at 1 makes the check fail if the call does not write its result. Even the shapes
    // without extent above must answer 0.
    LONG degenerate = 1;
    EXPECT_EQ(geometry->IsDegenerate(&degenerate), S_OK);
    EXPECT_EQ(degenerate, 0);
  }
}

// The parameter is a fraction of the curve's length, 0 at the start and 1 at the end. Lines
// extrapolate, so parameter 2 on a line from (0,0) to (1,0) gives (2,0). Polylines clamp instead:
// -0.2 gives the first vertex, 1.3 the last, and NaN the first.
TEST_F(CurvesTest, LengthsAndPointsAtParameters) {
  struct Case {
    std::string name;
    std::function<ComPtr<IGeometry>()> make;
    double length;
    double at;
    Vector2D point;
    double tolerance;  // 0: exact
  };
  auto quarter = [] { return NewArc({0, 0}, {1, 0}, {0, 1}); };
  // Held as the counter-clockwise arc from (0,1) to (1,0), this covers three quarters of a turn.
  // Its length is therefore the full turn less π/2, not π/2.
  auto clockwise = [] { return NewArc({0, 0}, {1, 0}, {0, 1}, 1); };
  auto unitCircle = [] { return NewCircle({0, 0}, 1); };
  // Segments of length 3 and 4, 7 in all. Parameter 0.5 lies 3.5 along, which is 0.5 into the
  // second segment, at (3, 0.5).
  auto bend = [] { return NewPolyline({{0, 0}, {3, 0}, {3, 4}}); };
  // Both coordinates of the unit circle's point at 45 degrees, the middle of the quarter arc.
  const double half = std::sqrt(0.5);
  // clang-format off
  const Case cases[] = {
      {"line extrapolates", [] { return NewLine({0, 0}, {1, 0}); }, 1, 2, {2, 0}, 0},
      {"line end is exact", [] { return NewLine({0.7, 3.3}, {0.1, 0.2}); }, std::hypot(0.6, 3.1), 1, {0.1, 0.2}, 0},
      {"line middle", [] { return NewLine({0, 0}, {3, 4}); }, 5, 0.5, {1.5, 2}, 0},
      {"quarter arc middle", quarter, std::numbers::pi / 2, 0.5, {half, half}, 1e-15},
      {"quarter arc end is exact", quarter, std::numbers::pi / 2, 1, {0, 1}, 0},
      {"clockwise arc start", clockwise, 6.28318530716 - std::numbers::pi / 2, 0, {0, 1}, 0},
      {"clockwise arc end", clockwise, 6.28318530716 - std::numbers::pi / 2, 1, {1, 0}, 0},
      {"arc with start = end", [] { return NewArc({0, 0}, {1, 0}, {1, 0}); }, 0, 0.5, {1, 0}, 0},
      // The circle's full turn is 6.28318530716, a little short of 2π.
      {"circle start", unitCircle, 6.28318530716, 0, {1, 0}, 0},
      {"circle end falls short", unitCircle, 6.28318530716, 1, {1, -1.958635544058699e-11}, 1e-20},
      {"circle quarter", [] { return NewCircle({2, 3}, 2); }, 2 * 6.28318530716, 0.25, {2, 5}, 1e-10},
      {"polyline middle", bend, 7, 0.5, {3, 0.5}, 0},
      {"polyline below 0", bend, 7, -0.2, {0, 0}, 0},
      {"polyline above 1", bend, 7, 1.3, {3, 4}, 0},
      {"polyline NaN", bend, 7, kNaN, {0, 0}, 0},
      {"polyline first segment", bend, 7, 1.0 / 7, {1, 0}, 1e-15},
      {"one-vertex polyline", [] { return NewPolyline({{2, 5}}); }, 0, 0.5, {2, 5}, 0},
      {"polyline shorter than 1e-6", [] { return NewPolyline({{0, 0}, {0, 5e-7}}); }, 5e-7, 0.5, {0, 0}, 0},
      // A segment shorter than 1e-5 gives its start.
      {"polyline of short segments", [] { return NewPolyline({{0, 0}, {0, 4e-6}, {0, 8e-6}}); }, 8e-6, 0.75,
       {0, 4e-6}, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto curve = c.make().As<ICurve>();
    double length = -1;
    ASSERT_EQ(curve->GetLength(&length), S_OK);
    // Lengths may differ by a few units in the last place, since they come from square roots and
    // products. Points are held to the stricter rule below.
    EXPECT_DOUBLE_EQ(length, c.length);
    // No row expects -99, so a call that returns S_OK without writing the point fails.
    Vector2D p{-99, -99};
    ASSERT_EQ(curve->GetPointAt(c.at, &p), S_OK);
    // Tolerance 0 asks for the very same doubles. That matters at the ends: parameter 1 on the
    // line from (0.7, 3.3) must give (0.1, 0.2) itself, where start plus difference could be off
    // by a rounding.
    if (c.tolerance == 0) {
      EXPECT_EQ(p.x, c.point.x);
      EXPECT_EQ(p.y, c.point.y);
    } else {
      EXPECT_NEAR(p.x, c.point.x, c.tolerance);
      EXPECT_NEAR(p.y, c.point.y, c.tolerance);
    }
    EXPECT_EQ(curve->GetLength(nullptr), E_POINTER);
    EXPECT_EQ(curve->GetPointAt(0.5, nullptr), E_POINTER);
  }
}

// GetPointAt succeeds on a polyline without vertices but writes nothing, so a caller has to set
// the point beforehand if it means to use it. GetLength does write, giving 0.
TEST_F(CurvesTest, EmptyPolylineLeavesThePointUnchanged) {
  auto curve = NewPolyline({}).As<ICurve>();
  Vector2D p{7, 8};
  EXPECT_EQ(curve->GetPointAt(0.5, &p), S_OK);
  EXPECT_EQ(p.x, 7);
  EXPECT_EQ(p.y, 8);
  double length = -1;
  EXPECT_EQ(curve->GetLength(&length), S_OK);
  EXPECT_EQ(length, 0);
}

// A clockwise Init stores the ends swapped, and every getter answers for the stored form. Start
// (0,1) gives the angle π/2 and end (1,0) gives 0.
TEST_F(CurvesTest, ArcAnglesAndClockwiseInit) {
  auto arc = Make<IArc>(CLSID_LDArc);
  ASSERT_EQ(arc->Init({0, 0}, {1, 0}, {0, 1}, 1), S_OK);
  // The center begins at (9,9) because the expected value is 0, which a zeroed variable would
  // match without being written.
  Vector2D start{}, end{}, center{9, 9};
  double startAngle = 0, endAngle = 0, arcAngle = 0, radius = 0;
  EXPECT_EQ(arc->GetStartPoint(&start), S_OK);
  EXPECT_EQ(arc->GetEndPoint(&end), S_OK);
  EXPECT_EQ(arc->GetCenter(&center), S_OK);
  EXPECT_EQ(arc->GetStartAngle(&startAngle), S_OK);
  EXPECT_EQ(arc->GetEndAngle(&endAngle), S_OK);
  EXPECT_EQ(arc->GetArcAngle(&arcAngle), S_OK);
  EXPECT_EQ(arc->GetRadius(&radius), S_OK);
  EXPECT_EQ(start.x, 0);
  EXPECT_EQ(start.y, 1);
  EXPECT_EQ(end.x, 1);
  EXPECT_EQ(end.y, 0);
  EXPECT_EQ(center.x, 0);
  EXPECT_EQ(startAngle, std::numbers::pi / 2);
  EXPECT_EQ(endAngle, 0);
  // This is 6.28318530716 - π/2, from the same shortened full turn as the lengths. Computing it as
  // 3π/2 gives about 4.71238898038469 and fails the exact comparison.
  EXPECT_EQ(arcAngle, 4.712388980365104);
  EXPECT_EQ(radius, 1);

  // The radius is measured to the start point; the end point may lie elsewhere.
  arc->Init({0, 0}, {3, 4}, {-1, 0}, 0);
  arc->GetRadius(&radius);
  // The start (3,4) is 5 from the center, while the end (-1,0) is only 1 away.
  EXPECT_EQ(radius, 5);

  for (HRESULT hr :
       {arc->GetCenter(nullptr), arc->GetStartPoint(nullptr), arc->GetEndPoint(nullptr),
        arc->GetRadius(nullptr), arc->GetStartAngle(nullptr), arc->GetEndAngle(nullptr),
        arc->GetArcAngle(nullptr)})
    EXPECT_EQ(hr, E_POINTER);
}

// A circle can be queried before Init and then has radius 0. The starting value of -1 shows that
// the getter wrote it.
TEST_F(CurvesTest, GettersOfCircleAndPoint) {
  auto circle = Make<ICircle>(CLSID_Circle);
  double radius = -1;
  EXPECT_EQ(circle->GetRadius(&radius), S_OK);
  EXPECT_EQ(radius, 0);  // before Init
  circle->Init({2, 3}, 4);
  Vector2D center{};
  EXPECT_EQ(circle->GetCenter(&center), S_OK);
  circle->GetRadius(&radius);
  EXPECT_EQ(center.x, 2);
  EXPECT_EQ(center.y, 3);
  EXPECT_EQ(radius, 4);
  EXPECT_EQ(circle->GetCenter(nullptr), E_POINTER);
  EXPECT_EQ(circle->GetRadius(nullptr), E_POINTER);

  auto point = Make<IPoint>(CLSID_Point);
  point->Init({5, 6});
  Vector2D location{};
  EXPECT_EQ(point->GetLocation(&location), S_OK);
  EXPECT_EQ(location.x, 5);
  EXPECT_EQ(location.y, 6);
  EXPECT_EQ(point->GetLocation(nullptr), E_POINTER);
}

// The objects are moved through IGeometry alone and then read back through their own interfaces or
// their bounding rect. Translation adds the vector to the coordinates, so (2,3) moved by (10,-20)
// becomes (12,-17).
TEST_F(CurvesTest, TranslateMovesEveryHeldPoint) {
  const Vector2D by{10, -20};
  auto line = NewLine({0, 0}, {1, 2});
  auto arc = NewArc({0, 0}, {1, 0}, {0, 1});
  auto circle = NewCircle({2, 3}, 1);
  auto polyline = NewPolyline({{0, 0}, {3, 0}, {3, 4}});
  auto point = NewPoint({2, 5});
  for (IGeometry* g : {line.Get(), arc.Get(), circle.Get(), polyline.Get(), point.Get()})
    EXPECT_EQ(g->Translate(by), S_OK);

  Rect rect{};
  line->GetBoundingRect(&rect);
  ExpectRect(rect, R(10, -20, 11, -18));
  Vector2D center{}, start{}, end{};
  auto a = arc.As<IArc>();
  a->GetCenter(&center);
  a->GetStartPoint(&start);
  a->GetEndPoint(&end);
  EXPECT_EQ(center.x, 10);
  EXPECT_EQ(start.x, 11);
  EXPECT_EQ(end.y, -19);
  // The variable center is used again for the circle and then for the point. Both expect x = 12,
  // so it is y, -17 and then -15, that tells a fresh result from a leftover one.
  circle.As<ICircle>()->GetCenter(&center);
  EXPECT_EQ(center.x, 12);
  EXPECT_EQ(center.y, -17);
  polyline->GetBoundingRect(&rect);
  // The x range 0 to 3 moves to 10 to 13 and the y range 0 to 4 to -20 to -16. The padding is
  // added to the moved coordinates, so the order of the additions counts in this exact comparison.
  ExpectRect(rect, R(10 - kTiny, -20 - kTiny, 13 + kTiny, -16 + kTiny));
  point.As<IPoint>()->GetLocation(&center);
  EXPECT_EQ(center.x, 12);
  EXPECT_EQ(center.y, -15);
}

// An enumerator is a view of the polyline and no snapshot: points added after EnumPoints are seen
// too. That makes AddPoints with the polyline's own enumerator a special case, since appending
// while walking the live list would never reach an end.
TEST_F(CurvesTest, PolylineEnumeratesAndAddsPoints) {
  auto polyline = Make<IPolyline>(CLSID_LDPolyline);
  polyline->AddPoint({1, 1});
  polyline->AddPoint({2, 2});
  ComPtr<IEnumVector2D> points;
  ASSERT_EQ(polyline->EnumPoints(points.Put()), S_OK);
  polyline->AddPoint({3, 3});  // the enumerator walks the live list

  // Adding the polyline's own points appends a copy of them once.
  ASSERT_EQ(polyline->AddPoints(points.Get()), S_OK);
  std::vector<Vector2D> all;
  ComPtr<IEnumVector2D> again;
  polyline->EnumPoints(again.Put());
  Vector2D v;
  ULONG fetched = 0;
  while (again->RemoteNext(1, &v, &fetched) == S_OK) all.push_back(v);
  // Three points were held when AddPoints ran, the third added after the enumerator was made, so a
  // single copy makes six.
  ASSERT_EQ(all.size(), 6u);
  // The points must read 1, 2, 3, 1, 2, 3. Index 4, for example, gives 4 % 3 + 1 = 2.
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].x, double(i % 3 + 1));

  // The enumerator keeps its polyline alive.
  IEnumVector2D* orphan = nullptr;
  // A raw pointer is used so that the reference is visibly the test's own. The three resets that
  // follow drop the polyline and the other enumerators, leaving this one as the last the test
  // holds.
  polyline->EnumPoints(&orphan);
  polyline.Reset();
  points.Reset();
  again.Reset();
  ASSERT_EQ(orphan->Reset(), S_OK);
  // Skipping all six shows that the vertices are still there, not just the enumerator.
  EXPECT_EQ(orphan->Skip(6), S_OK);
  // Balances the reference EnumPoints handed out, which no ComPtr owns here.
  orphan->Release();

  auto other = Make<IPolyline>(CLSID_LDPolyline);
  EXPECT_EQ(other->AddPoints(nullptr), E_POINTER);
  EXPECT_EQ(other->EnumPoints(nullptr), E_POINTER);
}

// One byte holds both locations: the line style in the low four bits and the line width in the
// high four, with 0 for the layer, 1 for the entity itself and 2 for the block. A new curve has
// 0x11. Taking the width from the block gives 2 × 16 + 1 = 0x21. A refused call leaves the byte as
// it was.
TEST_F(CurvesTest, CurveAttributeLocations) {
  // Each row: the operations applied to a new line, then the stored byte.
  struct Step {
    ECurveAttribute attribute;
    // An int rather than the enumeration, so that rows can hold 3 and -1. The cast is made at the
    // call.
    int location;
    HRESULT result;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::uint8_t stored;
  };
  const auto style = eCurveLineStyle;
  const auto width = eCurveLineWidth;
  // clang-format off
  const Case cases[] = {
      {"new curve", {}, 0x11},
      {"style from the layer", {{style, eLayer, S_OK}}, 0x10},
      {"width from the block", {{width, eBlock, S_OK}}, 0x21},
      {"both from the layer", {{width, eLayer, S_OK}, {style, eLayer, S_OK}}, 0x00},
      {"location outside the enumeration", {{style, 3, E_FAIL}, {width, -1, E_FAIL}}, 0x11},
      {"attribute outside the enumeration", {{static_cast<ECurveAttribute>(2), eLayer, E_FAIL}}, 0x11},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = Make<ILine>(CLSID_Line);
    for (const Step& s : c.steps)
      EXPECT_EQ(
          line->SetCurveAttributeLocation(s.attribute, static_cast<EAttributeLocation>(s.location)),
          s.result);
    auto record = RecordBytes(line.Get());
    // Nine bytes of geometry base, one byte of locations and four 4-byte floats make 26. The
    // locations byte comes right after the base, at index 9.
    ASSERT_EQ(record.size(), 26u);
    EXPECT_EQ(record[9], c.stored);
  }
}

// Each half of the byte is judged on its own. In 0x32 the low half 2 is the block and reads well,
// while the high half 3 names no location and gives E_FAIL. Loading accepts such a byte, and it
// has to be kept whole, because writing must return it unchanged.
TEST_F(CurvesTest, CurveAttributeLocationsOfStoredBytes) {
  // Bytes as files may hold them, read back through both attributes (-1: E_FAIL).
  struct Case {
    std::uint8_t stored;
    int style;
    int width;
  };
  // clang-format off
  const Case cases[] = {
      {0x11, eEntity, eEntity}, {0x02, eBlock, eLayer}, {0x0F, -1, eLayer},
      {0x20, eLayer, eBlock},   {0x32, eBlock, -1},     {0xFF, -1, -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.stored));
    auto record = Bytes().GeometryBase().Byte(c.stored).Point2f(0, 0).Point2f(1, 1).data;
    HRESULT hr = E_FAIL;
    auto line = LoadBytes(FileWithRecord(kStoredLine, 1, record), &hr).As<ICurve>();
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(line);
    for (auto [attribute, expected] :
         {std::pair{eCurveLineStyle, c.style}, std::pair{eCurveLineWidth, c.width}}) {
      // 99 is no location, so a getter that reports success without writing cannot match the
      // expected value.
      EAttributeLocation location = static_cast<EAttributeLocation>(99);
      HRESULT got = line->GetCurveAttributeLocation(attribute, &location);
      if (expected < 0) {
        EXPECT_EQ(got, E_FAIL);
      } else {
        EXPECT_EQ(got, S_OK);
        EXPECT_EQ(location, expected);
      }
    }
    EXPECT_EQ(line->GetCurveAttributeLocation(eCurveLineStyle, nullptr), E_POINTER);
    // The pointer is checked before the attribute: with both wrong the answer is E_POINTER, and
    // only with a usable pointer does the unknown attribute give E_FAIL.
    EXPECT_EQ(line->GetCurveAttributeLocation(static_cast<ECurveAttribute>(2), nullptr), E_POINTER);
    EAttributeLocation location;
    EXPECT_EQ(line->GetCurveAttributeLocation(static_cast<ECurveAttribute>(2), &location), E_FAIL);
    // Writing gives the stored byte back.
    EXPECT_EQ(RecordBytes(line.Get()), record);
  }
}

// Vertices of a polygon in order.
std::vector<Vector2D> Vertices(IBoundingPolygon* polygon) {
  int size = 0;
  polygon->GetSize(&size);
  // Sized up front so that each GetPoint writes straight into its element. A polygon of size 0
  // gives an empty vector.
  std::vector<Vector2D> vertices(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) polygon->GetPoint(i, &vertices[static_cast<std::size_t>(i)]);
  return vertices;
}

// A line's polygon is widened by 1e-7 to either side, so it has an area. A zero-length line has no
// direction to widen across and gets the 1e-10 square of a point instead. A polyline gives its
// convex hull, which is why the inner vertex (1, 0.5) is absent from the expected list.
TEST_F(CurvesTest, BoundingPolygons) {
  if (!TryMake<IBoundingPolygon>(CLSID_BoundingPolygon))
    GTEST_SKIP() << "BoundingPolygon is not creatable yet";
  struct Case {
    std::string name;
    std::function<ComPtr<IGeometry>()> make;
    std::vector<Vector2D> vertices;  // counter-clockwise from the rightmost, then lowest
  };
  // clang-format off
  const Case cases[] = {
      {"line", [] { return NewLine({0, 0}, {10, 0}); }, {{10, -1e-7}, {10, 1e-7}, {0, 1e-7}, {0, -1e-7}}},
      {"zero-length line", [] { return NewLine({2, 5}, {2, 5}); },
       {{2 + kTiny, 5 - kTiny}, {2 + kTiny, 5 + kTiny}, {2 - kTiny, 5 + kTiny}, {2 - kTiny, 5 - kTiny}}},
      {"point", [] { return NewPoint({2, 5}); },
       {{2 + kTiny, 5 - kTiny}, {2 + kTiny, 5 + kTiny}, {2 - kTiny, 5 + kTiny}, {2 - kTiny, 5 - kTiny}}},
      {"polyline", [] { return NewPolyline({{0, 0}, {1, 1}, {2, 0}, {1, 0.5}, {1, -1}}); },
       {{2, 0}, {1, 1}, {0, 0}, {1, -1}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IBoundingPolygon> polygon;
    // The geometry is a temporary, gone at the end of this statement. The polygon is read
    // afterwards, so it must hold its own vertices.
    ASSERT_EQ(c.make()->GetBoundingPolygon(polygon.Put()), S_OK);
    auto vertices = Vertices(polygon.Get());
    // Has to stop the test on a mismatch, because the loop indexes both lists by the size of the
    // first.
    ASSERT_EQ(vertices.size(), c.vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      EXPECT_DOUBLE_EQ(vertices[i].x, c.vertices[i].x) << i;
      EXPECT_DOUBLE_EQ(vertices[i].y, c.vertices[i].y) << i;
    }
  }
}

TEST_F(CurvesTest, SampledPolygonsOfArcsAndCircles) {
  if (!TryMake<IBoundingPolygon>(CLSID_BoundingPolygon))
    GTEST_SKIP() << "BoundingPolygon is not creatable yet";
  // The 17 samples are the hull's vertices (the arc's center is no sample); each lies on the
  // curve, and a fresh polygon comes with every call.
  auto arc = NewArc({0, 0}, {1, 0}, {0, 1});
  auto circle = NewCircle({2, 3}, 2);
  for (auto [geometry, center, radius, count] :
       {std::tuple{arc, Vector2D{0, 0}, 1.0, 17u}, std::tuple{circle, Vector2D{2, 3}, 2.0, 17u}}) {
    ComPtr<IBoundingPolygon> first, second;
    ASSERT_EQ(geometry->GetBoundingPolygon(first.Put()), S_OK);
    ASSERT_EQ(geometry->GetBoundingPolygon(second.Put()), S_OK);
    // Both polygons are still held here. Had the first been released, the second could have
    // received its address and the comparison would mean nothing.
    EXPECT_NE(first.Get(), second.Get());
    auto vertices = Vertices(first.Get());
    EXPECT_LE(vertices.size(), count);
    // One vertex fewer is accepted because a circle's last sample falls about 2e-11 of a radian
    // short of the first, so the two nearly coincide.
    EXPECT_GE(vertices.size(), count - 1);
    for (const Vector2D& v : vertices)
      EXPECT_NEAR(std::hypot(v.x - center.x, v.y - center.y), radius, 1e-12);
  }
  EXPECT_EQ(arc->GetBoundingPolygon(nullptr), E_POINTER);
  EXPECT_EQ(circle->GetBoundingPolygon(nullptr), E_POINTER);
}

// A curve without an attribute set takes the block's set and layer. A curve with its own set keeps
// it and at most copies the colour. A point takes only the layer. The calls without a block come
// first, so they are checked even where GeoBlock cannot be created.
TEST_F(CurvesTest, UpdateFromGeoBlock) {
  auto line = Make<IGeometry>(CLSID_Line);
  // Without a block, a curve that has no attribute set of its own can get none.
  EXPECT_EQ(line->UpdateFromGeoBlock(nullptr), E_POINTER);
  // An object that is not a block is treated like a null pointer.
  EXPECT_EQ(line->UpdateFromGeoBlock(Make<IUnknown>(CLSID_Attributes).Get()), E_POINTER);
  auto own = Make<IAttributes>(CLSID_Attributes);
  line->SetAttributes(own.Get());
  EXPECT_EQ(line->UpdateFromGeoBlock(nullptr), S_OK);
  // A point only ever has the shared behaviour.
  EXPECT_EQ(Make<IGeometry>(CLSID_Point)->UpdateFromGeoBlock(nullptr), S_OK);

  auto block = TryMake<IGeoBlock>(CLSID_GeoBlock);
  if (!block) GTEST_SKIP() << "GeoBlock is not creatable yet";
  auto layer = Make<ILayer>(CLSID_Layer);
  auto blockAttributes = Make<IAttributes>(CLSID_Attributes);
  blockAttributes->SetColor(0x00FF8040);
  block->SetAttributes(blockAttributes.Get());
  block->SetLayer(layer.Get());

  // Only the curve classes are listed. The point behaves differently and is tested on its own
  // further down.
  for (CLSID clsid : {CLSID_Line, CLSID_LDArc, CLSID_Circle, CLSID_LDPolyline}) {
    SCOPED_TRACE(platform::FormatGuid(clsid));
    auto curve = Make<IGeometry>(clsid);
    ASSERT_EQ(curve->UpdateFromGeoBlock(block.Get()), S_OK);
    ComPtr<IAttributes> taken;
    ComPtr<ILayer> takenLayer;
    curve->GetAttributes(taken.Put());
    curve->GetLayer(takenLayer.Put());
    // Pointer equality shows that the set is shared: a later change to the block's attributes is a
    // change to the curve's.
    EXPECT_EQ(taken.Get(), blockAttributes.Get());  // the block's own set, not a copy
    EXPECT_EQ(takenLayer.Get(), layer.Get());
  }

  // With its own set, the curve keeps it and takes only the colour when asked to.
  auto curve = Make<IGeometry>(CLSID_Line);
  curve->SetAttributes(own.Get());
  curve->SetColorFromGeoBlock(1);
  ASSERT_EQ(curve->UpdateFromGeoBlock(block.Get()), S_OK);
  ComPtr<IAttributes> kept;
  curve->GetAttributes(kept.Put());
  EXPECT_EQ(kept.Get(), own.Get());
  ULONG color = 0;
  // The colour is read from own directly, because it is written into that set and not into a copy.
  // Whatever else holds the same set sees the new colour too.
  own->GetColor(&color);
  EXPECT_EQ(color, 0x00FF8040u);

  // A point takes the layer but never the attribute set.
  auto point = Make<IGeometry>(CLSID_Point);
  ASSERT_EQ(point->UpdateFromGeoBlock(block.Get()), S_OK);
  ComPtr<IAttributes> none;
  point->GetAttributes(none.Put());
  EXPECT_FALSE(none);
  block->SetAttributes(nullptr);
  block->SetLayer(nullptr);
}

// Each class must offer IReleaseLinks and drop both references on request. Afterwards the getters
// hand back null pointers.
TEST_F(CurvesTest, ReleaseLinksDropsLayerAndAttributes) {
  for (CLSID clsid :
       {CLSID_Line, CLSID_LDArc, CLSID_Circle, CLSID_LDPolyline, CLSID_Point, CLSID_Text}) {
    SCOPED_TRACE(platform::FormatGuid(clsid));
    auto geometry = Make<IGeometry>(clsid);
    // The new layer is held only by a temporary that ends with this statement, as is the attribute
    // set on the next line. The test keeps no reference to either.
    geometry->SetLayer(Make<ILayer>(CLSID_Layer).Get());
    geometry->SetAttributes(Make<IAttributes>(CLSID_Attributes).Get());
    ASSERT_EQ(geometry.As<model::IReleaseLinks>()->ReleaseLinks(), S_OK);
    ComPtr<ILayer> layer;
    ComPtr<IAttributes> attributes;
    geometry->GetLayer(layer.Put());
    geometry->GetAttributes(attributes.Put());
    EXPECT_FALSE(layer);
    EXPECT_FALSE(attributes);
  }
}

}  // namespace
}  // namespace model::testing
