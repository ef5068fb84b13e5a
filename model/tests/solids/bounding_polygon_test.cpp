/*
 * Checks a convex polygon that is reached through its COM interface and built from a rectangle or
 * from the hull of a set of points. Most tests build one with Square or InitWith, call an
 * operation, and read the result back through Vertices and ExpectVertices, which compare corners
 * in order. A second, minimal implementation of the interface stands on the other side of the
 * two-polygon operations, so that these are held to what the interface offers. The last test
 * covers the helpers that move vertices between the plain polygon class and the COM object.
 */
#include "solids/bounding_polygon.h"

#include <gtest/gtest.h>

#include <vector>

#include "format/enumerator.h"
#include "model/testing/model_testing.h"

namespace model {
namespace {

using testing::Make;
using testing::ScopedModule;

// The corners are stored as given, without sorting, so callers pass the smaller x and y first. z
// stays 0.
Rect MakeRect(double x0, double y0, double x1, double y1) {
  return Rect{{x0, y0, 0}, {x1, y1, 0}};
}

// Asks for a new enumerator on each call, so the walk starts at vertex 0. It takes one point at a
// time and stops at the first result other than S_OK.
std::vector<Vector2D> Vertices(IBoundingPolygon* polygon) {
  std::vector<Vector2D> out;
  ComPtr<IEnumVector2D> points;
  EXPECT_EQ(polygon->EnumPoints(points.Put()), S_OK);
  Vector2D p{};
  while (points->RemoteNext(1, &p, nullptr) == S_OK) out.push_back(p);
  return out;
}

// The comparison depends on order and on the starting vertex: the same outline begun at another
// corner fails. The size is asserted first because the loop indexes both lists by the same i.
// EXPECT_DOUBLE_EQ tolerates a few units in the last place, far less than the 1e-10 margins
// expected below, so a missing margin still shows.
void ExpectVertices(IBoundingPolygon* polygon, const std::vector<Vector2D>& expected) {
  std::vector<Vector2D> got = Vertices(polygon);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_DOUBLE_EQ(got[i].x, expected[i].x) << "vertex " << i;
    EXPECT_DOUBLE_EQ(got[i].y, expected[i].y) << "vertex " << i;
  }
}

// Points handed to InitWithPoints through an enumerator over a plain list.
HRESULT InitWith(IBoundingPolygon* polygon, const std::vector<Vector2D>& points) {
  ComPtr<IEnumVector2D> e;
  // The enumerator is given the address of the caller's list, so that list has to live until the
  // polygon has finished reading it.
  format::Enumerator<IEnumVector2D>::Make(&points, nullptr, e.Put());
  return polygon->InitWithPoints(e.Get());
}

// Another implementation of the interface: answers only what the polygon operations read from
// another polygon (GetSize, GetPoint, EnumPoints), so reaching for anything else shows.
class ForeignPolygon final : public platform::ComObject<ForeignPolygon, IBoundingPolygon> {
 public:
  // Public because Create takes no points: Foreign fills the list after the object exists.
  std::vector<Vector2D> points;

  HRESULT STDMETHODCALLTYPE GetSize(int* out) override {
    *out = static_cast<int>(points.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPoint(int i, Vector2D* out) override {
    // The negative test comes before the cast to an unsigned index, which would turn -1 into a
    // huge number. On refusal the output is left untouched.
    if (i < 0 || i >= static_cast<int>(points.size())) return E_INVALIDARG;
    *out = points[static_cast<std::size_t>(i)];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumPoints(IEnumVector2D** out) override {
    // The enumerator reads this member directly, so the polygon must stay alive while the
    // enumerator is in use.
    return format::Enumerator<IEnumVector2D>::Make(&points, nullptr, out);
  }
  HRESULT STDMETHODCALLTYPE InitWithRect(Rect) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitWithPoints(IEnumVector2D*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IBoundingPolygon**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DoesIntersect(IBoundingPolygon*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DoesContain(IBoundingPolygon*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE HasPoint(Vector2D, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetArea(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExpanded(double, IBoundingPolygon**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUnion(IBoundingPolygon*, IBoundingPolygon**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Transform(Matrix) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLeftIndex(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRightIndex(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTopIndex(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBottomIndex(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Translate(Vector2D) override { return E_NOTIMPL; }
};

ComPtr<IBoundingPolygon> Foreign(std::vector<Vector2D> points) {
  ComPtr<IBoundingPolygon> p;
  ForeignPolygon::Create(p.Put());
  // The downcast holds because the object was made by ForeignPolygon::Create just above; a pointer
  // from Make must not be cast this way.
  static_cast<ForeignPolygon*>(p.Get())->points = std::move(points);
  return p;
}

class BoundingPolygonTest : public ::testing::Test {
 protected:
  // Takes any rectangle, in spite of its name; one test uses a 2 by 1 box. The result of
  // InitWithRect is not checked here, so a failure shows up in the caller's own expectations.
  ComPtr<IBoundingPolygon> Square(double x0, double y0, double x1, double y1) {
    ComPtr<IBoundingPolygon> p = Make<IBoundingPolygon>(CLSID_BoundingPolygon);
    p->InitWithRect(MakeRect(x0, y0, x1, y1));
    return p;
  }
  ScopedModule module_;
};

TEST_F(BoundingPolygonTest, CreatedThroughComIsEmptyAndNotSavable) {
  ComPtr<IBoundingPolygon> p = Make<IBoundingPolygon>(CLSID_BoundingPolygon);
  ASSERT_TRUE(p);
  int size = -1;
  EXPECT_EQ(p->GetSize(&size), S_OK);
  EXPECT_EQ(size, 0);
  // Non-zero at the start, so that the zeros of an empty polygon must have been written by the
  // call.
  Rect r{{1, 1, 1}, {2, 2, 2}};
  EXPECT_EQ(p->GetBoundingRect(&r), S_OK);
  EXPECT_EQ(r.leftTopNear.x, 0.0);
  EXPECT_EQ(r.rightBottomFar.y, 0.0);
  EXPECT_FALSE(p.As<ILodestarSavableObject>());
}

// The calls run while the array is being filled, in the order listed, and are checked afterwards.
// A failure therefore names its position counted from 0: "call 10" is GetUnion with a null other
// polygon. That call must also leave its output pointer null.
TEST_F(BoundingPolygonTest, NullPointersAreRefused) {
  ComPtr<IBoundingPolygon> p = Square(0, 0, 1, 1);
  ComPtr<IBoundingPolygon> q = Square(0, 0, 1, 1);
  LONG flag = 0;
  IBoundingPolygon* out = nullptr;
  const HRESULT results[] = {
      p->InitWithPoints(nullptr),
      p->Clone(nullptr),
      p->DoesIntersect(nullptr, &flag),
      p->DoesIntersect(q.Get(), nullptr),
      p->DoesContain(nullptr, &flag),
      p->DoesContain(q.Get(), nullptr),
      p->HasPoint({0, 0}, nullptr),
      p->GetBoundingRect(nullptr),
      p->GetArea(nullptr),
      p->GetExpanded(1, nullptr),
      p->GetUnion(nullptr, &out),
      p->GetUnion(q.Get(), nullptr),
      p->GetSize(nullptr),
      p->GetPoint(0, nullptr),
      p->EnumPoints(nullptr),
      p->GetLeftIndex(nullptr),
      p->GetRightIndex(nullptr),
      p->GetTopIndex(nullptr),
      p->GetBottomIndex(nullptr),
  };
  for (std::size_t i = 0; i < std::size(results); ++i)
    EXPECT_EQ(results[i], E_POINTER) << "call " << i;
  EXPECT_EQ(out, nullptr);
}

TEST_F(BoundingPolygonTest, RectLayoutIndicesAndArea) {
  ComPtr<IBoundingPolygon> p = Square(0, 0, 2, 1);
  // The corner order is fixed: right edge first, then round to the left. Callers that use indices
  // depend on it.
  ExpectVertices(p.Get(), {{2, 0}, {2, 1}, {0, 1}, {0, 0}});
  int left = 0, right = 0, top = 0, bottom = 0;
  p->GetLeftIndex(&left);
  p->GetRightIndex(&right);
  p->GetTopIndex(&top);
  p->GetBottomIndex(&bottom);
  // Top is the greatest y and bottom the smallest. Two corners tie on each side of a box, and the
  // choice is not simply the first: right is 0 out of 0 and 1, but bottom is 3 out of 0 and 3.
  EXPECT_EQ(std::vector<int>({left, right, top, bottom}), std::vector<int>({2, 0, 1, 3}));
  double area = 0;
  p->GetArea(&area);
  EXPECT_EQ(area, 2.0);
}

TEST_F(BoundingPolygonTest, InitWithPointsReadsTheWholeEnumerator) {
  struct Case {
    const char* name;
    std::vector<Vector2D> points;
    std::vector<Vector2D> vertices;
  };
  // The hulls start at the greatest x, taking the lower y on a tie, and go on towards greater y.
  // In the second case (1,0) lies on the edge from (0,0) to (2,0) and is dropped. Points that span
  // no area become their bounding box widened by 1e-10 on each side, so (3,4) gives corners at 3
  // and 4 plus or minus 1e-10.
  const Case cases[] = {
      {"interior point dropped",
       {{0, 0}, {2, 0}, {2, 1}, {0, 1}, {1, 0.5}},
       {{2, 0}, {2, 1}, {0, 1}, {0, 0}}},
      {"nearer point of one direction dropped",
       {{0, 0}, {1, 0}, {2, 0}, {1, 1}},
       {{2, 0}, {1, 1}, {0, 0}}},
      {"collinear points give a box",
       {{0, 0}, {1, 1}, {2, 2}},
       {{2 + 1e-10, -1e-10}, {2 + 1e-10, 2 + 1e-10}, {-1e-10, 2 + 1e-10}, {-1e-10, -1e-10}}},
      {"one point gives the tiny box",
       {{3, 4}},
       {{3 + 1e-10, 4 - 1e-10},
        {3 + 1e-10, 4 + 1e-10},
        {3 - 1e-10, 4 + 1e-10},
        {3 - 1e-10, 4 - 1e-10}}},
      {"no points give no vertices", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IBoundingPolygon> p = Square(5, 5, 6, 6);  // replaced, not added to
    ASSERT_EQ(InitWith(p.Get(), c.points), S_OK);
    ExpectVertices(p.Get(), c.vertices);
  }
}

// The enumerator is made while the polygon is still empty and is not reset later. Reaching the end
// does not finish it: once the rectangle is set, the same enumerator goes on from position 0 and
// returns (2,0).
TEST_F(BoundingPolygonTest, EnumPointsWalksTheLiveVertexList) {
  ComPtr<IBoundingPolygon> p = Make<IBoundingPolygon>(CLSID_BoundingPolygon);
  ComPtr<IEnumVector2D> points;
  ASSERT_EQ(p->EnumPoints(points.Put()), S_OK);
  Vector2D v{};
  ULONG fetched = 7;
  EXPECT_EQ(points->RemoteNext(1, &v, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  p->InitWithRect(MakeRect(0, 0, 2, 1));
  EXPECT_EQ(points->RemoteNext(1, &v, &fetched), S_OK);
  EXPECT_EQ(v.x, 2.0);
  EXPECT_EQ(v.y, 0.0);
}

TEST_F(BoundingPolygonTest, GetPointRefusesIndicesOutsideTheList) {
  ComPtr<IBoundingPolygon> p = Square(0, 0, 1, 1);
  // 4 is the first index past the end. 1 << 30 times 16 bytes per point is 2^34, which wraps to 0
  // in 32-bit arithmetic, so the index itself has to be tested and not an offset computed from it.
  for (int index : {-1, 4, 1 << 30}) {
    Vector2D v{7, 7};
    EXPECT_EQ(p->GetPoint(index, &v), E_INVALIDARG) << index;
    EXPECT_EQ(v.x, 7.0);
  }
  Vector2D v{};
  EXPECT_EQ(p->GetPoint(3, &v), S_OK);
  EXPECT_EQ(v.x, 0.0);
}

TEST_F(BoundingPolygonTest, CloneIsIndependent) {
  ComPtr<IBoundingPolygon> p = Square(0, 0, 1, 1);
  ComPtr<IBoundingPolygon> copy;
  ASSERT_EQ(p->Clone(copy.Put()), S_OK);
  ASSERT_NE(copy.Get(), p.Get());
  // Moves the original after the copy was taken. Both the vertices and the bounding rectangle of
  // the copy must stay put, with its right side at 1 and not 6.
  p->Translate({5, 0});
  ExpectVertices(copy.Get(), {{1, 0}, {1, 1}, {0, 1}, {0, 0}});
  Rect r{};
  copy->GetBoundingRect(&r);
  EXPECT_EQ(r.rightBottomFar.x, 1.0);
}

TEST_F(BoundingPolygonTest, TranslateMovesTheCacheTransformRecomputesIt) {
  ComPtr<IBoundingPolygon> p = Square(0, 0, 1, 1);
  p->Translate({5, 0});
  Rect r{};
  p->GetBoundingRect(&r);
  EXPECT_EQ(r.leftTopNear.x, 5.0);
  EXPECT_EQ(r.rightBottomFar.x, 6.0);
  // Doubles x and leaves the rest alone, so the box from 5 to 6 becomes 10 to 12.
  Matrix scaleX{{2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  p->Transform(scaleX);
  p->GetBoundingRect(&r);
  EXPECT_EQ(r.leftTopNear.x, 10.0);
  EXPECT_EQ(r.rightBottomFar.x, 12.0);
  // Mirroring moves the corners but keeps their order, so the outline now runs the other way
  // round. The area is signed and turns negative; code that wants a size has to allow for that.
  Matrix mirrorX{{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  p->Transform(mirrorX);
  double area = 0;
  p->GetArea(&area);
  EXPECT_LT(area, 0.0);
}

TEST_F(BoundingPolygonTest, ExpandedIsANewPolygon) {
  ComPtr<IBoundingPolygon> p = Square(0, 0, 1, 1);
  ComPtr<IBoundingPolygon> grown;
  ASSERT_EQ(p->GetExpanded(1, grown.Put()), S_OK);
  // Each corner moves out by 1 on both axes, so (1,0) becomes (2,-1). The corners stay sharp, and
  // the source keeps its own.
  ExpectVertices(grown.Get(), {{2, -1}, {2, 2}, {-1, 2}, {-1, -1}});
  ExpectVertices(p.Get(), {{1, 0}, {1, 1}, {0, 1}, {0, 0}});
}

// No copy is made when one side has no vertices: the result is a further reference to the other
// operand. A caller that then moves the union moves that operand too.
TEST_F(BoundingPolygonTest, UnionWithAnEmptySideIsTheOtherObjectItself) {
  ComPtr<IBoundingPolygon> empty = Make<IBoundingPolygon>(CLSID_BoundingPolygon);
  ComPtr<IBoundingPolygon> square = Square(0, 0, 1, 1);
  ComPtr<IBoundingPolygon> u;
  ASSERT_EQ(empty->GetUnion(square.Get(), u.Put()), S_OK);
  EXPECT_EQ(u.Get(), square.Get());
  ASSERT_EQ(square->GetUnion(empty.Get(), u.Put()), S_OK);
  EXPECT_EQ(u.Get(), square.Get());
  ComPtr<IBoundingPolygon> foreignEmpty = Foreign({});
  ASSERT_EQ(square->GetUnion(foreignEmpty.Get(), u.Put()), S_OK);
  EXPECT_EQ(u.Get(), square.Get());
}

// The same answers whether the other polygon is one of ours or another implementation.
TEST_F(BoundingPolygonTest, OperationsWithAnotherPolygonReadItsVertices) {
  struct Case {
    const char* name;
    Rect other;
    LONG intersects;
    LONG contains;
  };
  // Expected answers as seen from the unit square. Touching along an edge counts as intersecting
  // but not as containing, and a polygon contains itself. Reaching 1e-9 beyond the edge is already
  // enough to be outside.
  const Case cases[] = {
      {"inside", MakeRect(0.25, 0.25, 0.75, 0.75), 1, 1},
      {"itself", MakeRect(0, 0, 1, 1), 1, 1},
      {"sharing an edge", MakeRect(1, 0, 2, 1), 1, 0},
      {"reaching 1e-9 beyond", MakeRect(0, 0, 1 + 1e-9, 1), 1, 0},
      {"apart", MakeRect(3, 3, 4, 4), 0, 0},
  };
  ComPtr<IBoundingPolygon> square = Square(0, 0, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IBoundingPolygon> ours = Make<IBoundingPolygon>(CLSID_BoundingPolygon);
    ours->InitWithRect(c.other);
    // Both versions of the other polygon get the same corners in the same order, so a difference
    // in the answers can come only from how they are read.
    std::vector<Vector2D> corners = Vertices(ours.Get());
    for (const ComPtr<IBoundingPolygon>& other : {ours, Foreign(corners)}) {
      LONG intersects = -1, contains = -1;
      EXPECT_EQ(square->DoesIntersect(other.Get(), &intersects), S_OK);
      EXPECT_EQ(square->DoesContain(other.Get(), &contains), S_OK);
      EXPECT_EQ(intersects, c.intersects);
      EXPECT_EQ(contains, c.contains);
    }
  }
  // The union is the hull of both, whoever implements the other side.
  std::vector<Vector2D> triangle = {{3, 0}, {2, 2}, {2, 0}};
  ComPtr<IBoundingPolygon> ours = Make<IBoundingPolygon>(CLSID_BoundingPolygon);
  InitWith(ours.Get(), triangle);
  // The hull of the unit square and this triangle loses (1,1), because the edge from (2,2) to
  // (0,1) passes above it at y = 1.5. It loses (1,0) and (2,0) as well, which lie on the bottom
  // edge from (0,0) to (3,0).
  for (const ComPtr<IBoundingPolygon>& other : {ours, Foreign(Vertices(ours.Get()))}) {
    ComPtr<IBoundingPolygon> u;
    ASSERT_EQ(square->GetUnion(other.Get(), u.Put()), S_OK);
    ASSERT_NE(u.Get(), square.Get());
    ExpectVertices(u.Get(), {{3, 0}, {2, 2}, {0, 1}, {0, 0}});
  }
}

TEST_F(BoundingPolygonTest, HelpersBuildAndReadPolygons) {
  geometry::Polygon plain;
  plain.InitWithRect(MakeRect(0, 0, 2, 1));
  ComPtr<IBoundingPolygon> made;
  ASSERT_EQ(MakeBoundingPolygon(plain, made.Put()), S_OK);
  ExpectVertices(made.Get(), {{2, 0}, {2, 1}, {0, 1}, {0, 0}});

  geometry::Polygon copy;
  ASSERT_EQ(CopyPolygon(made.Get(), &copy), S_OK);
  EXPECT_EQ(copy.GetSize(), 4);
  // The copy replaces the four vertices already in the target. The temporary polygon lives until
  // the whole call has returned, so the raw pointer stays valid. Index 1 is (2,2), which ties with
  // (0,2) for the greatest y.
  ASSERT_EQ(CopyPolygon(Foreign({{1, 1}, {2, 2}, {0, 2}}).Get(), &copy), S_OK);
  EXPECT_EQ(copy.GetSize(), 3);
  EXPECT_EQ(copy.GetTopIndex(), 1);
  EXPECT_EQ(CopyPolygon(nullptr, &copy), E_POINTER);
}

}  // namespace
}  // namespace model
