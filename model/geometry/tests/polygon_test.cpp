/*
 * Checks Polygon against hand-worked tables and against simple reference geometry run on seeded
 * random points. Polygons come from a rect, from the hull of a point set, or from a raw list kept
 * in its given order, and a mirror transform supplies the clockwise variants. Integer grid
 * coordinates keep the reference cross products exact, so those results are compared without
 * tolerance. Tests that watch the cache read IsStale before GetBoundingRect, because that call
 * refreshes a stale polygon that has vertices.
 */
#include "model/geometry/polygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/geometry/matrix.h"
#include "model/geometry/rect.h"

// Exact comparison without tolerance, used by std::unique and by EXPECT_EQ on whole point lists.
// It stands outside namespace geometry so that library templates can find it through the
// argument's own namespace. A NaN coordinate makes a point unequal even to itself.
static bool operator==(const Vector2D& a, const Vector2D& b) {
  return a.x == b.x && a.y == b.y;
}
// Found by gtest through the argument type, so a failed comparison prints coordinates instead of
// raw bytes.
static void PrintTo(const Vector2D& v, std::ostream* os) {
  *os << "(" << v.x << ", " << v.y << ")";
}

namespace geometry {
namespace {

using Points = std::vector<Vector2D>;
// Expected corners are written as sums such as 1 + kE, so they round the same way as the computed
// ones and can be compared exactly.
constexpr double kE = 1e-10;  // half-width of the box around a point
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Polygon FromRect(double x0, double y0, double x1, double y1) {
  Polygon p;
  p.InitWithRect(Rect{{x0, y0, 0}, {x1, y1, 0}});
  return p;
}

Polygon Hull(const Points& points) {
  Polygon p;
  p.InitWithPoints(points);
  return p;
}

// Bypasses the hull, so the list can hold duplicates, straight angles, reflex corners or fewer
// than three points, none of which survive InitWithPoints.
Polygon Raw(const Points& points) {
  Polygon p;
  p.SetPoints(points);
  return p;
}

Matrix MirrorX() {  // x -> -x: turns a counter-clockwise list clockwise
  Matrix m = IdentityMatrix();
  m.entries[0] = -1;
  return m;
}

// Works on a copy, so the caller's polygon stays as it was. The unit square (1, 0), (1, 1), (0,
// 1), (0, 0) becomes (-1, 0), (-1, 1), (0, 1), (0, 0): the list order is kept, but it now runs
// clockwise and the signed area goes from 1 to -1.
Polygon Mirrored(Polygon p) {
  p.Transform(MirrorX());
  return p;
}

std::string Describe(const Points& points) {
  std::ostringstream s;
  // Seventeen significant digits are enough to restore a double exactly, so a failing random case
  // can be rebuilt from the message.
  s << std::setprecision(17);
  for (const Vector2D& v : points) s << "(" << v.x << ", " << v.y << ") ";
  return s.str();
}

// Positive when b points to the left of a, negative to the right, zero when they are parallel: (1,
// 0) with (0, 1) gives 1.
double Cross(const Vector2D& a, const Vector2D& b) {
  return a.x * b.y - a.y * b.x;
}
Vector2D Sub(const Vector2D& a, const Vector2D& b) {
  return {a.x - b.x, a.y - b.y};
}

// Reference hull for exactly representable coordinates (monotone chain), counter-clockwise
// without collinear vertices, rotated to start at the rightmost, then lowest vertex.
Points ReferenceHull(Points pts) {
  // The chain passes need the points ordered by x, then y. Sorting also puts equal points side by
  // side, which std::unique relies on.
  std::sort(pts.begin(), pts.end(), [](const Vector2D& a, const Vector2D& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  // One or two distinct points are returned as they are. Callers treat any result shorter than
  // three as having no area and skip the round.
  if (pts.size() < 3) return pts;
  // Each pass pushes a point at most once, so two slots per point are enough for both chains.
  Points h(2 * pts.size());
  std::size_t k = 0;
  // Builds the lower chain from left to right. The last point is popped while it makes a right
  // turn or lies straight on: with (0, 0), (1, 0), (2, 0) the cross product is 0 and (1, 0) goes.
  for (std::size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && Cross(Sub(h[k - 1], h[k - 2]), Sub(pts[i], h[k - 2])) <= 0) --k;
    h[k++] = pts[i];
  }
  // Builds the upper chain from right to left. The rightmost point already ends the lower chain,
  // so the walk starts one before it, and t keeps the popping from reaching into the finished
  // lower chain.
  for (std::size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && Cross(Sub(h[k - 1], h[k - 2]), Sub(pts[i], h[k - 2])) <= 0) --k;
    h[k++] = pts[i];
  }
  // The second pass ends by pushing the leftmost point again, so the last entry repeats the first
  // and is cut off.
  h.resize(k - 1);
  // The x comparison is reversed, so the minimum is the rightmost vertex, and the lowest of those
  // on a tie. Polygon starts its hulls there too, which lets whole lists be compared element by
  // element.
  const auto start = std::min_element(h.begin(), h.end(), [](const Vector2D& a, const Vector2D& b) {
    return a.x > b.x || (a.x == b.x && a.y < b.y);
  });
  std::rotate(h.begin(), start, h.end());
  return h;
}

// Boundary-inclusive test against every edge of a convex polygon of either orientation.
bool ReferenceHasPoint(const Points& p, const Vector2D& t) {
  // Sums twice the signed area; only its sign is used.
  double area = 0;
  for (std::size_t i = 0; i < p.size(); ++i) area += Cross(p[i], p[(i + 1) % p.size()]);
  // Flips the side test for clockwise lists, so that a negative product means outside for both
  // orientations.
  const double inner = area < 0 ? -1 : 1;
  for (std::size_t i = 0; i < p.size(); ++i) {
    // Zero passes, which makes edges and vertices count as inside. For the unit square and (1.5,
    // 0.5), the edge from (1, 0) to (1, 1) gives 0 * 0.5 - 1 * 0.5 = -0.5, so the point is
    // outside.
    if (inner * Cross(Sub(p[(i + 1) % p.size()], p[i]), Sub(t, p[i])) < 0) return false;
  }
  return true;
}

// Random points on an integer grid: many duplicates and collinear triples, exact arithmetic.
Points GridPoints(std::mt19937& rng, int count, int range) {
  std::uniform_int_distribution<int> coord(-range, range);
  Points pts;
  // A braced list is evaluated from left to right, so x is drawn before y and a fixed seed gives
  // the same points in every run with the same library.
  for (int i = 0; i < count; ++i) pts.push_back({double(coord(rng)), double(coord(rng))});
  return pts;
}

// The list starts at the bottom right corner. Each extreme is shared by two corners, and the index
// names the one reached first going counter-clockwise: right is 0 rather than 1, bottom is 3
// rather than 0.
TEST(PolygonTest, InitWithRectLaysOutTheCornersCounterClockwise) {
  const Polygon p = FromRect(0, 0, 2, 1);
  EXPECT_EQ((Points{{2, 0}, {2, 1}, {0, 1}, {0, 0}}), p.GetPoints());
  // InitWithRect fills the cache at once, whereas a hull leaves it to be computed on demand.
  EXPECT_FALSE(p.IsStale());
  EXPECT_EQ(2, p.GetLeftIndex());
  EXPECT_EQ(0, p.GetRightIndex());
  EXPECT_EQ(1, p.GetTopIndex());
  EXPECT_EQ(3, p.GetBottomIndex());
  EXPECT_EQ(2, p.GetArea());
  EXPECT_TRUE(SameRect(Rect{{0, 0, 0}, {2, 1, 0}}, p.GetBoundingRect()));
  // Swapped corners give the same polygon, so that the indices still hold.
  EXPECT_EQ(p.GetPoints(), FromRect(2, 1, 0, 0).GetPoints());
  EXPECT_EQ(p.GetPoints(), FromRect(0, 1, 2, 0).GetPoints());
}

TEST(PolygonTest, ConvexHull) {
  // Inputs without area turn into a box around all their points, padded by kE: (0, 0), (1, 1), (2,
  // 2) gives corners from -1e-10 to 2 + 1e-10. The other results list only true corners,
  // counter-clockwise from the lowest of the rightmost.
  const struct {
    const char* name;
    Points in;
    Points out;
  } cases[] = {
      {"no points", {}, {}},
      {"one point",
       {{1, 2}},
       {{1 + kE, 2 - kE}, {1 + kE, 2 + kE}, {1 - kE, 2 + kE}, {1 - kE, 2 - kE}}},
      {"two points",
       {{0, 0}, {2, 1}},
       {{2 + kE, -kE}, {2 + kE, 1 + kE}, {-kE, 1 + kE}, {-kE, -kE}}},
      {"interior point dropped",
       {{0, 0}, {2, 0}, {2, 1}, {0, 1}, {1, 0.5}},
       {{2, 0}, {2, 1}, {0, 1}, {0, 0}}},
      {"nearer point of one direction dropped",
       {{0, 0}, {1, 0}, {2, 0}, {1, 1}},
       {{2, 0}, {1, 1}, {0, 0}}},
      {"collinear",
       {{0, 0}, {1, 1}, {2, 2}},
       {{2 + kE, -kE}, {2 + kE, 2 + kE}, {-kE, 2 + kE}, {-kE, -kE}}},
      {"collinear through a vertical pivot",
       {{0, 2}, {0, 0}, {0, 1}},
       {{kE, -kE}, {kE, 2 + kE}, {-kE, 2 + kE}, {-kE, -kE}}},
      {"all points equal",
       {{5, 5}, {5, 5}, {5, 5}},
       {{5 + kE, 5 - kE}, {5 + kE, 5 + kE}, {5 - kE, 5 + kE}, {5 - kE, 5 - kE}}},
      {"duplicates", {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 0}, {0, 1}}, {{1, 0}, {0, 1}, {0, 0}}},
      {"points on edges dropped",
       {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}},
       {{2, 0}, {2, 2}, {0, 2}, {0, 0}}},
      {"pivot is the lowest of the rightmost", {{2, 3}, {0, 1}, {2, 0}}, {{2, 0}, {2, 3}, {0, 1}}},
      {"pivot is the lowest of the rightmost, found first",
       {{2, 0}, {2, 3}, {0, 1}},
       {{2, 0}, {2, 3}, {0, 1}}},
      {"all points far left", {{-3e6, 0}, {-2e6, 1}, {-2e6, 0}}, {{-2e6, 0}, {-2e6, 1}, {-3e6, 0}}},
      {"non-finite points left out",
       {{0, 0}, {kNaN, 1}, {1, 0}, {0, 1}, {kInf, 0}, {0, -kInf}},
       {{1, 0}, {0, 1}, {0, 0}}},
      {"only non-finite points", {{kNaN, kNaN}, {kInf, 0}, {-kInf, kInf}}, {}},
  };
  for (const auto& c : cases) {
    const Polygon p = Hull(c.in);
    // Comparing the lists in order checks the starting vertex and the direction as well as the set
    // of vertices.
    EXPECT_EQ(c.out, p.GetPoints()) << c.name;
    // Holds for the padded boxes and the empty result too.
    EXPECT_TRUE(p.IsStale()) << c.name;
  }
}

TEST(PolygonTest, HullMatchesAReferenceOnRandomPointSets) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    // Odd rounds draw from -6 to 6, which has 13 * 13 = 169 positions for up to 202 points, so
    // duplicates and points on edges are common. Even rounds draw from -1000 to 1000, where hulls
    // have more varied slopes.
    const Points pts = GridPoints(rng, 3 + round % 200, round % 2 ? 6 : 1000);
    const Points expected = ReferenceHull(pts);
    if (expected.size() < 3) continue;  // collinear: a box, covered above
    const Polygon p = Hull(pts);
    ASSERT_EQ(expected, p.GetPoints()) << Describe(pts);
    // A positive area confirms the counter-clockwise order.
    EXPECT_GT(p.GetArea(), 0);
  }
  // Continuous coordinates: every vertex is an input point, the list turns left at every
  // vertex and no input point lies strictly outside an edge.
  std::uniform_real_distribution<double> coord(-1000, 1000);
  for (int round = 0; round < 20; ++round) {
    Points pts(5000);
    for (Vector2D& v : pts) v = {coord(rng), coord(rng)};
    const Points h = Hull(pts).GetPoints();
    ASSERT_GE(h.size(), 3u);
    for (std::size_t i = 0; i < h.size(); ++i) {
      // A vertex is an input point, up to the rounding of moving it to the pivot and back.
      EXPECT_TRUE(std::any_of(pts.begin(), pts.end(), [&](const Vector2D& q) {
        // Doubles just below 1000 are about 1.1e-13 apart, so the tolerance allows roughly nine
        // such steps.
        return std::abs(q.x - h[i].x) <= 1e-12 && std::abs(q.y - h[i].y) <= 1e-12;
      }));
      const Vector2D& a = h[i];
      const Vector2D& b = h[(i + 1) % h.size()];
      // Strictly greater than zero, so a repeated vertex or one on a straight edge fails as well
      // as a right turn.
      EXPECT_GT(Cross(Sub(b, a), Sub(h[(i + 2) % h.size()], a)), 0);
      // Differences reach 2000, so the products reach 4e6, where doubles are about 4.7e-10 apart.
      // A point on the edge's line can therefore come out slightly negative from rounding alone.
      for (const Vector2D& q : pts) ASSERT_GE(Cross(Sub(b, a), Sub(q, a)), -1e-9);
    }
  }
}

TEST(PolygonTest, HasPointOnKnownShapes) {
  const Polygon square = FromRect(0, 0, 1, 1);
  const Polygon triangle = Hull({{0, 0}, {1, 0}, {0, 1}});
  // The interior point (2, 2) is dropped and the list starts at (4, 1), so the first edge runs up
  // to (4, 3). The query (4, 4) lies on that edge's line but past its end, where its cross product
  // is 0 although the point is outside. For the slanted edge from (3, 0) to (4, 1), the query
  // (3.6, 0.4) gives 1 * 0.4 - 1 * 0.6 = -0.2, just outside.
  const Polygon octagon =
      Hull({{3, 0}, {4, 1}, {4, 3}, {3, 4}, {1, 4}, {0, 3}, {0, 1}, {1, 0}, {2, 2}});
  const Polygon mirroredSquare = Mirrored(FromRect(0, 0, 1, 1));
  const Polygon mirroredPointFarOut = Mirrored(Hull({{600, -1800}}));  // a clockwise tiny box
  const struct {
    const char* name;
    const Polygon& polygon;
    Vector2D point;
    bool inside;
  } cases[] = {
      {"square centre", square, {0.5, 0.5}, true},
      {"square edge", square, {1, 0.5}, true},
      {"square vertex", square, {0, 0}, true},
      {"square far vertex", square, {1, 1}, true},
      {"square outside", square, {1.5, 0.5}, false},
      {"square just below", square, {0.5, -1e-12}, false},
      {"triangle inside", triangle, {0.25, 0.25}, true},
      {"triangle hypotenuse", triangle, {0.5, 0.5}, true},
      {"triangle outside within rect", triangle, {0.6, 0.6}, false},
      {"octagon centre", octagon, {2, 2}, true},
      {"octagon vertex", octagon, {4, 3}, true},
      {"octagon slanted edge", octagon, {3.5, 0.5}, true},
      {"octagon beyond slanted edge", octagon, {3.6, 0.4}, false},
      {"octagon cut corner", octagon, {0.4, 0.4}, false},
      {"octagon on the first edge's ray", octagon, {4, 4}, false},
      {"mirrored square centre", mirroredSquare, {-0.5, 0.5}, true},
      {"mirrored square edge", mirroredSquare, {-1, 0.5}, true},
      {"mirrored square outside", mirroredSquare, {0.5, 0.5}, false},
      {"mirrored tiny box, its point", mirroredPointFarOut, {-600, -1800}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.inside, c.polygon.HasPoint(c.point)) << c.name;
}

// With fewer than three vertices even a vertex itself is not found. The lists are set raw because
// a hull of one or two points would be a padded box, which does have an inside.
TEST(PolygonTest, HasPointOnDegeneratePolygonsFindsNothing) {
  EXPECT_FALSE(Polygon().HasPoint({0, 0}));
  EXPECT_FALSE(Raw({{0, 0}}).HasPoint({0, 0}));
  EXPECT_FALSE(Raw({{0, 0}, {2, 0}}).HasPoint({1, 0}));
}

TEST(PolygonTest, HasPointMatchesAReferenceInBothOrientations) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    const Points pts = GridPoints(rng, 3 + round * 7, 20);
    const Points ref = ReferenceHull(pts);
    if (ref.size() < 3) continue;
    const Polygon p = Hull(pts);
    // Mirroring the polygon and negating the query's x must leave the answer unchanged, so one
    // reference result serves both orientations.
    const Polygon mirrored = Mirrored(p);
    // Half steps are exact in binary, so the loop meets edges and vertices exactly and does reach
    // 21. The grid extends one unit past the largest coordinate, to cover points outside on every
    // side.
    for (double x = -21; x <= 21; x += 0.5) {
      for (double y = -21; y <= 21; y += 0.5) {
        const bool expected = ReferenceHasPoint(ref, {x, y});
        ASSERT_EQ(expected, p.HasPoint({x, y})) << Describe(ref) << " at " << x << ", " << y;
        ASSERT_EQ(expected, mirrored.HasPoint({-x, y})) << Describe(ref) << " mirrored";
      }
    }
  }
}

TEST(PolygonTest, DoesIntersect) {
  // These two cross without either having a vertex inside the other, so looking for contained
  // vertices alone would miss that they meet.
  const Polygon tall = FromRect(1, -5, 2, 5);
  const Polygon wide = FromRect(-5, 1, 5, 2);
  // In the diagonal case the bounding rects overlap, but one triangle has x + y of at most 2 and
  // the other at least 3, so only the slanted edge separates them. An empty polygon meets nothing,
  // not even a square around the origin.
  const struct {
    const char* name;
    Polygon a, b;
    bool meet;
  } cases[] = {
      {"disjoint", FromRect(0, 0, 1, 1), FromRect(2, 0, 3, 1), false},
      {"sharing an edge", FromRect(0, 0, 1, 1), FromRect(1, 0, 2, 1), true},
      {"sharing a corner", FromRect(0, 0, 1, 1), FromRect(1, 1, 2, 2), true},
      {"overlapping", FromRect(0, 0, 2, 2), FromRect(1, 1, 3, 3), true},
      {"nested", FromRect(0, 0, 10, 10), FromRect(4, 4, 5, 5), true},
      {"crossing rects", tall, wide, true},
      {"rects overlap, a diagonal edge separates", Hull({{0, 0}, {2, 0}, {0, 2}}),
       Hull({{1.5, 1.5}, {3, 1.5}, {1.5, 3}}), false},
      {"triangles overlapping, no extreme vertex inside", Hull({{0, 0}, {4, 0}, {2, 3}}),
       Hull({{0, 2}, {4, 2}, {2, -1}}), true},
      {"empty and a square around the origin", Polygon(), FromRect(-1, -1, 1, 1), false},
      {"both empty", Polygon(), Polygon(), false},
      {"mirrored square around a small one", Mirrored(FromRect(0, 0, 10, 10)),
       FromRect(-6, 4, -5, 5), true},
      {"mirrored triangle, a diagonal edge separates", Mirrored(Hull({{0, 0}, {2, 0}, {0, 2}})),
       Hull({{-1.5, 1.5}, {-3, 1.5}, {-1.5, 3}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.meet, c.a.DoesIntersect(c.b)) << c.name;
    // Each pair is tried both ways round, since the answer must not depend on which polygon's
    // edges are examined first.
    EXPECT_EQ(c.meet, c.b.DoesIntersect(c.a)) << c.name << " (swapped)";
  }
}

// Polygons whose interiors overlap intersect; polygons strictly apart do not. Touching ones
// may go either way.
TEST(PolygonTest, DoesIntersectAgreesWithSeparatingEdgesOnRandomPolygons) {
  // True when some edge of the first polygon has all of the other's vertices on its outer side.
  // With strictly set, a vertex on the edge's line spoils the separation; otherwise it still
  // counts as out.
  const auto apartBy = [](const Points& edges, const Points& others, bool strictly) {
    double area = 0;
    for (std::size_t i = 0; i < edges.size(); ++i)
      area += Cross(edges[i], edges[(i + 1) % edges.size()]);
    const double inner = area < 0 ? -1 : 1;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const Vector2D along = Sub(edges[(i + 1) % edges.size()], edges[i]);
      const bool allOut = std::all_of(others.begin(), others.end(), [&](const Vector2D& q) {
        const double side = inner * Cross(along, Sub(q, edges[i]));
        return strictly ? side < 0 : side <= 0;
      });
      if (allOut) return true;
    }
    return false;
  };
  std::mt19937 rng(99);
  // Each point set spans at most 12 units, so these shifts range from full overlap to sets that
  // can at best touch.
  std::uniform_int_distribution<int> shift(-12, 12);
  int decided = 0;
  for (int round = 0; round < 3000; ++round) {
    Points pa = GridPoints(rng, 3 + round % 9, 6);
    Points pb = GridPoints(rng, 3 + round % 7, 6);
    const Vector2D offset{double(shift(rng)), double(shift(rng))};
    for (Vector2D& v : pb) v = {v.x + offset.x, v.y + offset.y};
    const Points ra = ReferenceHull(pa);
    const Points rb = ReferenceHull(pb);
    if (ra.size() < 3 || rb.size() < 3) continue;
    Polygon a = Hull(pa);
    Polygon b = Hull(pb);
    // Both are mirrored together, which keeps their relative position while making both lists
    // clockwise.
    if (round % 3 == 0) a = Mirrored(a), b = Mirrored(b);
    // Read back from the polygons, because after mirroring the reference hulls no longer describe
    // them.
    const Points ma = a.GetPoints();
    const Points mb = b.GetPoints();
    // Two disjoint convex polygons are separated along an edge of one of them, so testing the
    // edges of both is enough.
    const bool apart = apartBy(ma, mb, true) || apartBy(mb, ma, true);
    // Squares that share an edge are neither apart nor overlapping here: the strict test fails on
    // the shared line and the loose one succeeds, so the round checks nothing.
    const bool overlap = !apartBy(ma, mb, false) && !apartBy(mb, ma, false);
    if (apart) {
      EXPECT_FALSE(a.DoesIntersect(b)) << Describe(ma) << "| " << Describe(mb);
    }
    if (overlap) {
      EXPECT_TRUE(a.DoesIntersect(b)) << Describe(ma) << "| " << Describe(mb);
    }
    // Adds one for a round in which either expectation was checked.
    decided += apart || overlap;
  }
  // Guards against the loop passing because nearly every round was skipped or undecided.
  EXPECT_GT(decided, 1000);
}

TEST(PolygonTest, DoesContain) {
  const Polygon square = FromRect(0, 0, 1, 1);
  const Polygon triangle = Hull({{0, 0}, {4, 0}, {0, 4}});
  // Against the triangle x + y <= 4, the first inner triangle has a bounding rect corner at (2.5,
  // 2.5) outside, yets its vertices sum to at most 3.5, so it is contained. The second has its
  // whole bounding rect within the outer one, but (1, 3.5) sums to 4.5. Bounding rects alone can
  // therefore neither confirm nor refute these cases. An empty polygon is contained, although it
  // intersects nothing.
  const struct {
    const char* name;
    Polygon a, b;
    bool contains;
  } cases[] = {
      {"itself", square, square, true},
      {"reaching 1e-9 beyond", square, FromRect(0, 0, 1 + 1e-9, 1), false},
      {"small in big", FromRect(-1, -1, 2, 2), square, true},
      {"big in small", square, FromRect(-1, -1, 2, 2), false},
      {"overlapping", square, FromRect(0.5, 0.5, 1.5, 1.5), false},
      {"disjoint", square, FromRect(3, 3, 4, 4), false},
      {"rect corner outside, vertices inside", triangle, Hull({{1, 1}, {2.5, 1}, {1, 2.5}}), true},
      {"rect inside the rect, a vertex outside", triangle, Hull({{1, 1}, {3, 1}, {1, 3.5}}), false},
      {"empty in a square", square, Polygon(), true},
      {"square in empty", Polygon(), square, false},
      {"mirrored container", Mirrored(FromRect(0, 0, 10, 10)), FromRect(-6, 4, -5, 5), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.contains, c.a.DoesContain(c.b)) << c.name;
}

TEST(PolygonTest, DoesContainMatchesAllVerticesInsideOnRandomPolygons) {
  std::mt19937 rng(5);
  int contained = 0;
  for (int round = 0; round < 2000; ++round) {
    const Points pa = GridPoints(rng, 3 + round % 30, 8);
    // The smaller range makes the second polygon fit inside the first often enough to test both
    // answers.
    const Points pb = GridPoints(rng, 3 + round % 5, 4);
    const Points ra = ReferenceHull(pa);
    if (ra.size() < 3 || ReferenceHull(pb).size() < 3) continue;
    const Polygon a = Hull(pa);
    const Polygon b = Hull(pb);
    const Points& vb = b.GetPoints();
    // A convex polygon holds another exactly when it holds all its vertices, so the reference
    // needs no edge tests.
    const bool expected = std::all_of(vb.begin(), vb.end(),
                                      [&](const Vector2D& q) { return ReferenceHasPoint(ra, q); });
    ASSERT_EQ(expected, a.DoesContain(b)) << Describe(ra) << "| " << Describe(vb);
    contained += expected;
  }
  // Makes sure that the positive answer was really exercised.
  EXPECT_GT(contained, 50);
}

TEST(PolygonTest, AreaIsSigned) {
  EXPECT_EQ(0, Polygon().GetArea());
  EXPECT_EQ(0.5, Hull({{0, 0}, {1, 0}, {0, 1}}).GetArea());
  EXPECT_EQ(-2, Mirrored(FromRect(0, 0, 2, 1)).GetArea());
}

TEST(PolygonTest, GetExpanded) {
  // Each component of a unit vector along a diagonal. The bisector at the right angle (0, 0)
  // points outward along (-r, -r).
  const double r = std::sqrt(0.5);
  // A rect grows on every side and keeps its cache.
  const Polygon grown = FromRect(0, 0, 1, 1).GetExpanded(1);
  // A rect moves each side by the amount, so the corner (1, 0) goes to (2, -1), a distance of
  // sqrt(2).
  EXPECT_EQ((Points{{2, -1}, {2, 2}, {-1, 2}, {-1, -1}}), grown.GetPoints());
  EXPECT_FALSE(grown.IsStale());
  EXPECT_EQ((Points{{0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}, {0.25, 0.25}}),
            FromRect(0, 0, 1, 1).GetExpanded(-0.25).GetPoints());
  // A box whose corners coincide grows around its point, not around the origin.
  EXPECT_EQ((Points{{4, 2}, {4, 4}, {2, 4}, {2, 2}}),
            FromRect(3, 3, 3, 3).GetExpanded(1).GetPoints());

  // Other polygons move each vertex by the amount along its bisector.
  const Polygon triangle = Hull({{0, 0}, {1, 0}, {0, 1}});  // (1, 0), (0, 1), (0, 0)
  const Polygon expanded = triangle.GetExpanded(1);
  EXPECT_TRUE(expanded.IsStale());
  // Expansion keeps the number and order of vertices, which the comparison by index below needs.
  ASSERT_EQ(3, expanded.GetSize());
  const Points& e = expanded.GetPoints();
  EXPECT_NEAR(-r, e[2].x, 1e-15);
  EXPECT_NEAR(-r, e[2].y, 1e-15);
  for (int i = 0; i < 3; ++i) {
    const Vector2D moved = Sub(e[i], triangle.GetPoints()[i]);
    // The amount is the distance each vertex travels, not the distance between old and new edges.
    EXPECT_NEAR(1, std::hypot(moved.x, moved.y), 1e-15) << i;
  }
  const Points shrunk = triangle.GetExpanded(-0.1).GetPoints();
  // A negative amount moves inward: the corner at the origin goes to about (0.0707, 0.0707).
  EXPECT_NEAR(0.1 * r, shrunk[2].x, 1e-15);

  // Coincident neighbours and straight angles move sensibly instead of giving NaN.
  const Points duplicate = Raw({{0, 0}, {2, 0}, {2, 0}, {0, 2}}).GetExpanded(1).GetPoints();
  // Both copies must move alike, or a new edge would open between them.
  EXPECT_EQ(duplicate[1], duplicate[2]);
  for (const Vector2D& v : duplicate) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
  const Points straight = Raw({{0, 0}, {1, 0}, {2, 0}, {0, 2}}).GetExpanded(1).GetPoints();
  // At a straight angle the bisector is the edge's normal, so (1, 0) on the bottom edge moves
  // straight down.
  EXPECT_EQ((Vector2D{1, -1}), straight[1]);
  const Points straightMirrored =
      Mirrored(Raw({{0, 0}, {1, 0}, {2, 0}, {0, 2}})).GetExpanded(1).GetPoints();
  // The mirrored list is clockwise, yet the vertex still moves outward, down from (-1, 0).
  EXPECT_EQ((Vector2D{-1, -1}), straightMirrored[1]);
  // A lone point or a list of equal points has no edge direction to move along, so it stays in
  // place.
  EXPECT_EQ((Points{{3, 3}}), Raw({{3, 3}}).GetExpanded(1).GetPoints());
  EXPECT_EQ((Points{{3, 3}, {3, 3}, {3, 3}}),
            Raw({{3, 3}, {3, 3}, {3, 3}}).GetExpanded(1).GetPoints());
  EXPECT_TRUE(Polygon().GetExpanded(1).GetPoints().empty());
}

TEST(PolygonTest, UnionWithAnEmptyPolygonIsTheOtherPolygon) {
  const Polygon p = Hull({{0, 0}, {3, 1}, {1, 2}});
  EXPECT_EQ(p.GetPoints(), Polygon().GetUnion(p).GetPoints());
  EXPECT_EQ(p.GetPoints(), p.GetUnion(Polygon()).GetPoints());
}

TEST(PolygonTest, UnionOfKnownShapes) {
  // The result is the convex hull of both operands, not their outline: the overlapping squares
  // give six vertices, and the notches at (2, 1) and (1, 2) are filled.
  const struct {
    const char* name;
    Polygon a, b;
    Points out;
  } cases[] = {
      {"overlapping squares",
       FromRect(0, 0, 2, 2),
       FromRect(1, 1, 3, 3),
       {{3, 1}, {3, 3}, {1, 3}, {0, 2}, {0, 0}, {2, 0}}},
      {"nested",
       FromRect(0, 0, 10, 10),
       FromRect(4, 4, 5, 5),
       {{10, 0}, {10, 10}, {0, 10}, {0, 0}}},
      // Both start at x = 1: the lower start is the pivot, or the lower square's right corner
      // would lie straight below it and be lost.
      {"rightmost vertices share x",
       FromRect(0, 2, 1, 3),
       FromRect(0, 0, 1, 1),
       {{1, 0}, {1, 3}, {0, 3}, {0, 0}}},
      {"mirrored operand",
       Mirrored(FromRect(-1, 0, 0, 1)),
       FromRect(2, 0, 3, 1),
       {{3, 0}, {3, 1}, {0, 1}, {0, 0}}},
      {"same polygon",
       FromRect(0, 0, 1, 1),
       FromRect(0, 0, 1, 1),
       {{1, 0}, {1, 1}, {0, 1}, {0, 0}}},
      {"copies of the pivot",
       FromRect(1, 0, 1, 0),
       FromRect(-1, 0, 0, 1),
       {{1, 0}, {0, 1}, {-1, 1}, {-1, 0}}},
  };
  for (const auto& c : cases) {
    const Polygon u = c.a.GetUnion(c.b);
    EXPECT_EQ(c.out, u.GetPoints()) << c.name;
    EXPECT_TRUE(u.IsStale()) << c.name;
    // Swapping the operands must not change the starting vertex either.
    EXPECT_EQ(c.out, c.b.GetUnion(c.a).GetPoints()) << c.name << " (swapped)";
  }
}

TEST(PolygonTest, UnionEqualsTheHullOfBothVertexSets) {
  std::mt19937 rng(424242);
  std::uniform_real_distribution<double> coord(-100, 100);
  std::uniform_real_distribution<double> offset(-150, 150);
  for (int round = 0; round < 600; ++round) {
    const bool grid = round % 2 == 0;
    const auto make = [&](int count, Vector2D shift) {
      // On continuous rounds this only sizes the list; the loop below overwrites the zero points.
      Points pts = grid ? GridPoints(rng, count, 10) : Points(count);
      for (Vector2D& v : pts) {
        if (!grid) v = {coord(rng), coord(rng)};
        v = {v.x + shift.x, v.y + shift.y};
      }
      return Hull(pts);
    };
    const Vector2D shift = grid ? Vector2D{double(round % 23 - 11), double(round % 17 - 8)}
                                : Vector2D{offset(rng), offset(rng)};
    // A count of one gives a padded box, so very small operands take part as well as hulls of up
    // to 40 points.
    Polygon a = make(1 + round % 40, {0, 0});
    Polygon b = make(1 + round % 13, shift);
    if (round % 5 == 0) b.Transform(TranslationMatrix({0, 0, 0}));  // stale, same vertices
    Points both = a.GetPoints();
    both.insert(both.end(), b.GetPoints().begin(), b.GetPoints().end());
    // Built from the operands' vertices rather than the points they came from, so both sides start
    // from the same doubles and can be compared exactly.
    const Points expected = Hull(both).GetPoints();
    ASSERT_EQ(expected, a.GetUnion(b).GetPoints())
        << Describe(a.GetPoints()) << "| " << Describe(b.GetPoints());
    ASSERT_EQ(expected, b.GetUnion(a).GetPoints());
    // Mirrored operands are taken in reverse order: the union is the hull of their vertices.
    const Polygon ma = Mirrored(a);
    const Polygon mb = Mirrored(b);
    Points mirroredBoth = ma.GetPoints();
    mirroredBoth.insert(mirroredBoth.end(), mb.GetPoints().begin(), mb.GetPoints().end());
    // The operands are clockwise, but the expected hull is counter-clockwise, so the union must
    // also restore the direction.
    ASSERT_EQ(Hull(mirroredBoth).GetPoints(), ma.GetUnion(mb).GetPoints())
        << std::setprecision(17) << Describe(ma.GetPoints()) << "| " << Describe(mb.GetPoints());
  }
}

TEST(PolygonTest, TransformMarksTheCacheStale) {
  Polygon p = FromRect(0, 0, 2, 1);
  Matrix scaleX = IdentityMatrix();
  scaleX.entries[0] = 2;
  p.Transform(scaleX);
  EXPECT_TRUE(p.IsStale());
  // Reading the points leaves the cache stale; the bounding rect on the next line is what
  // recomputes it.
  EXPECT_EQ((Points{{4, 0}, {4, 1}, {0, 1}, {0, 0}}), p.GetPoints());
  EXPECT_TRUE(SameRect(Rect{{0, 0, 0}, {4, 1, 0}}, p.GetBoundingRect()));
  EXPECT_FALSE(p.IsStale());
  EXPECT_EQ(0, p.GetRightIndex());
  EXPECT_EQ(1, p.GetTopIndex());
  EXPECT_EQ(2, p.GetLeftIndex());
  EXPECT_EQ(3, p.GetBottomIndex());
}

TEST(PolygonTest, TranslateMovesTheCacheWithoutRecomputing) {
  Polygon p = FromRect(0, 0, 2, 1);
  p.Translate({5, 0});
  // Moving every vertex by one offset changes no extreme index, so the cached rect can be shifted
  // along with the points.
  EXPECT_FALSE(p.IsStale());
  EXPECT_TRUE(SameRect(Rect{{5, 0, 0}, {7, 1, 0}}, p.GetBoundingRect()));
  EXPECT_EQ((Points{{7, 0}, {7, 1}, {5, 1}, {5, 0}}), p.GetPoints());
  EXPECT_EQ(2, p.GetLeftIndex());

  // A stale polygon stays stale and is recomputed from the moved vertices.
  Polygon q = Hull({{0, 0}, {1, 0}, {0, 1}});
  q.Translate({1, 2});
  EXPECT_TRUE(q.IsStale());
  EXPECT_TRUE(SameRect(Rect{{1, 2, 0}, {2, 3, 0}}, q.GetBoundingRect()));
}

TEST(PolygonTest, ExtremeIndices) {
  const Polygon octagon = Hull({{3, 0}, {4, 1}, {4, 3}, {3, 4}, {1, 4}, {0, 3}, {0, 1}, {1, 0}});
  EXPECT_EQ((Points{{4, 1}, {4, 3}, {3, 4}, {1, 4}, {0, 3}, {0, 1}, {1, 0}, {3, 0}}),
            octagon.GetPoints());
  // Left, top and bottom are each shared by two vertices. The index names the first in list order:
  // (0, 3) at 4 rather than (0, 1) at 5.
  EXPECT_EQ(4, octagon.GetLeftIndex());
  EXPECT_EQ(0, octagon.GetRightIndex());
  EXPECT_EQ(2, octagon.GetTopIndex());
  EXPECT_EQ(6, octagon.GetBottomIndex());
  EXPECT_TRUE(SameRect(Rect{{0, 0, 0}, {4, 4, 0}}, octagon.GetBoundingRect()));

  const Polygon empty;
  EXPECT_TRUE(SameRect(Rect{}, empty.GetBoundingRect()));
  // Still stale after the call above: with no vertices there is nothing to cache, and the indices
  // are -1.
  EXPECT_TRUE(empty.IsStale());
  EXPECT_EQ(-1, empty.GetLeftIndex());
  EXPECT_EQ(-1, empty.GetBottomIndex());

  // All vertices on one vertical line (a Transform that flattens x): no turning point in x.
  Polygon flat = FromRect(0, 0, 2, 1);
  Matrix squash = IdentityMatrix();
  // Every x becomes 0 * x + 3 = 3, while y is kept, leaving the points (3, 0), (3, 1), (3, 1), (3,
  // 0).
  squash.entries[0] = 0;
  squash.entries[12] = 3;
  flat.Transform(squash);
  EXPECT_TRUE(SameRect(Rect{{3, 0, 0}, {3, 1, 0}}, flat.GetBoundingRect()));
  EXPECT_EQ(0, flat.GetLeftIndex());
  EXPECT_EQ(0, flat.GetRightIndex());
  EXPECT_EQ(1, flat.GetTopIndex());
  EXPECT_EQ(3, flat.GetBottomIndex());

  // A list that is not convex reports its true extremes, not its last local one.
  const Polygon zigzag = Raw({{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}, {1, 2}});
  EXPECT_TRUE(SameRect(Rect{{0, 0, 0}, {4, 4, 0}}, zigzag.GetBoundingRect()));
}

TEST(PolygonTest, GetPointChecksTheIndex) {
  const Polygon p = FromRect(0, 0, 2, 1);
  EXPECT_EQ((Vector2D{2, 1}), p.GetPoint(1).value());
  EXPECT_FALSE(p.GetPoint(-1).has_value());
  // The size is 4, so this is the first index past the end.
  EXPECT_FALSE(p.GetPoint(4).has_value());
}

TEST(PolygonTest, NonFiniteVerticesNeitherCrashNorHang) {
  Polygon p = FromRect(0, 0, 1, 1);
  Matrix poison = IdentityMatrix();
  // NaN times any number is NaN, even times 0, so every x is poisoned.
  poison.entries[0] = kNaN;
  p.Transform(poison);
  // Set raw, because building a hull would leave the non-finite points out.
  const Polygon q = Raw({{kInf, 0}, {0, kNaN}, {1, 1}, {-kInf, -kInf}, {2, 0}});
  for (const Polygon* x : std::initializer_list<const Polygon*>{&p, &q}) {
    // No particular extreme is expected, only an index that is valid for the list.
    EXPECT_GE(x->GetLeftIndex(), 0);
    EXPECT_LT(x->GetTopIndex(), x->GetSize());
    // The results are dropped on purpose: with such input the calls only have to return.
    x->HasPoint({0.5, 0.5});
    x->DoesIntersect(FromRect(0, 0, 1, 1));
    x->DoesContain(FromRect(0, 0, 1, 1));
    x->GetExpanded(1);
    x->GetUnion(FromRect(0, 0, 1, 1));
    FromRect(0, 0, 1, 1).GetUnion(*x);
  }
  // Huge coordinates overflow the cross products; the hull still ends.
  Points huge;
  // Coordinates differ by up to about 2e308, beyond the largest double of about 1.8e308, so even
  // the subtractions can give infinity.
  for (int i = 0; i < 200; ++i) huge.push_back({1e308 * std::cos(i), -1e308 * std::sin(i * 7)});
  EXPECT_LE(Hull(huge).GetSize(), 200);
}

}  // namespace
}  // namespace geometry
