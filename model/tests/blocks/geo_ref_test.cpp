// GeoRef: the referenced geometry placed by the transform, joined with the reference's items.
#include <gtest/gtest.h>

#include <cmath>

#include "model/geometry/matrix.h"
#include "model/testing/block_testing.h"
#include "model/testing/model_testing.h"

namespace model::testing {
namespace {

// Checks how a GeoRef places a geometry it shares through a matrix and combines the result with
// items of its own. The fixture gives each test a new ref; FakeItem geometries supply known rects
// and polygons, so the expected bounds can be worked out by hand. Bounds asked of the ref pass
// through the matrix first and are then joined with the items, while the cached rect leaves the
// referenced geometry out.
const double kHalfRoot2 = std::sqrt(0.5);

// Points are row vectors here: entries 0 and 1 hold the image of the x axis, 4 and 5 that of the y
// axis. So (x, y) goes to (0.7071(x - y), 0.7071(x + y)), a counterclockwise turn.
Matrix Rotation45() {
  Matrix m = geometry::IdentityMatrix();
  m.entries[0] = m.entries[5] = kHalfRoot2;
  m.entries[1] = kHalfRoot2;
  m.entries[4] = -kHalfRoot2;
  return m;
}

class GeoRefTest : public ::testing::Test {
 protected:
  // Declared before ref_ so that it is constructed first and destroyed last; the ref is released
  // while the module scope still exists.
  ScopedModule module_;
  ComPtr<IGeoRef> ref_ = Make<IGeoRef>(CLSID_GeoRef);
};

TEST_F(GeoRefTest, InitFlattensTheTransformAndSetTransformDoesNot) {
  Matrix m = geometry::TranslationMatrix({1, 2, 5});
  ComPtr<IGeometry> target = FakeItem::Make();
  ASSERT_EQ(ref_->Init(target.Get(), m), S_OK);
  Matrix got{};
  ASSERT_EQ(ref_->GetTransform(&got), S_OK);
  EXPECT_EQ(got.entries[12], 1.0);
  EXPECT_EQ(got.entries[13], 2.0);
  EXPECT_EQ(got.entries[14], 0.0);
  ComPtr<IGeometry> referenced;
  ASSERT_EQ(ref_->GetReferencedGeometry(referenced.Put()), S_OK);
  EXPECT_EQ(referenced.Get(), target.Get());

  // The same matrix as for Init, so the differing z, 0 there and 5 here, comes from the entry
  // point alone.
  ASSERT_EQ(ref_->SetTransform(m), S_OK);
  ref_->GetTransform(&got);
  EXPECT_EQ(got.entries[14], 5.0);
}

TEST_F(GeoRefTest, WithoutReferencedGeometry) {
  Rect rect;
  EXPECT_EQ(ref_->GetBoundingRect(&rect), E_POINTER);
  ComPtr<IBoundingPolygon> polygon;
  EXPECT_EQ(ref_->GetBoundingPolygon(polygon.Put()), E_POINTER);
  Vector2D point;
  EXPECT_EQ(ref_->GetCriticalPoint(&point), E_POINTER);
  EXPECT_EQ(ref_->SetCriticalPoint({1, 1}), E_NOTIMPL);
  // The items' rect alone is still there.
  ref_->AddItem(FakeItem::Make(MakeRect(0, 0, 1, 1)).Get());
  ASSERT_EQ(ref_->GetCachedBoundingRect(&rect), S_OK);
  ExpectRect(rect, 0, 0, 1, 1);
}

// Only the two stored corners are transformed: the corner (0, 1) of the box would reach
// x = -0.7071, outside the result.
TEST_F(GeoRefTest, RectTransformsTheTwoStoredCornersOnly) {
  ComPtr<IGeometry> target = FakeItem::Make(MakeRect(0, 0, 2, 1));
  ref_->Init(target.Get(), Rotation45());
  Rect rect;
  ASSERT_EQ(ref_->GetBoundingRect(&rect), S_OK);
  EXPECT_NEAR(rect.leftTopNear.x, 0, 1e-15);
  EXPECT_NEAR(rect.leftTopNear.y, 0, 1e-15);
  // The corner (2, 1) lands at ((2 - 1) * 0.7071, (2 + 1) * 0.7071).
  EXPECT_DOUBLE_EQ(rect.rightBottomFar.x, kHalfRoot2);
  EXPECT_DOUBLE_EQ(rect.rightBottomFar.y, 3 * kHalfRoot2);

  Vector2D centre;
  ASSERT_EQ(ref_->GetCriticalPoint(&centre), S_OK);
  // With no critical point set, the answer is the middle of the bounding rect: (0 + 0.7071) / 2 in
  // x.
  EXPECT_DOUBLE_EQ(centre.x, kHalfRoot2 / 2);
  EXPECT_DOUBLE_EQ(centre.y, 3 * kHalfRoot2 / 2);
}

TEST_F(GeoRefTest, RectJoinsTheItemsAndIsNotCached) {
  ComPtr<IGeometry> target = FakeItem::Make(MakeRect(0, 0, 1, 1));
  ref_->Init(target.Get(), geometry::TranslationMatrix({10, 0, 0}));
  ref_->AddItem(FakeItem::Make(MakeRect(-1, -1, 0, 0)).Get());
  Rect rect;
  ASSERT_EQ(ref_->GetBoundingRect(&rect), S_OK);
  // The unit target shifted by 10 spans x 10 to 11; the item at (-1, -1) supplies the other
  // corner.
  ExpectRect(rect, -1, -1, 11, 1);
  // The target changes without the ref being told, so a right edge of 10 + 2 = 12 proves the rect
  // is computed afresh.
  FakeItem::Of(target)->rect = MakeRect(0, 0, 2, 2);
  ASSERT_EQ(ref_->GetBoundingRect(&rect), S_OK);
  ExpectRect(rect, -1, -1, 12, 2);
  // The cached rect is the items' alone.
  ASSERT_EQ(ref_->GetCachedBoundingRect(&rect), S_OK);
  ExpectRect(rect, -1, -1, 0, 0);

  FakeItem::Of(target)->rectResult = E_OUTOFMEMORY;
  EXPECT_EQ(ref_->GetBoundingRect(&rect), E_OUTOFMEMORY);
}

TEST_F(GeoRefTest, PolygonIsTheTransformedReferencedPolygonJoinedWithTheItems) {
  ComPtr<IGeometry> target = FakeItem::Make({}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  ref_->Init(target.Get(), geometry::TranslationMatrix({10, 0, 0}));
  using V = std::vector<std::pair<double, double>>;
  ComPtr<IBoundingPolygon> polygon;
  ASSERT_EQ(ref_->GetBoundingPolygon(polygon.Put()), S_OK);
  EXPECT_EQ(Vertices(polygon.Get()), (V{{11, 0}, {11, 1}, {10, 1}, {10, 0}}));

  ref_->AddItem(FakeItem::Make({}, {{0, 0}, {1, 0}, {0, 1}}).Get());
  ASSERT_EQ(ref_->GetBoundingPolygon(polygon.Put()), S_OK);
  // The join is a convex hull: (10, 0), (1, 0) and (10, 1) lie on its edges and drop out, leaving
  // four vertices.
  EXPECT_EQ(Vertices(polygon.Get()), (V{{11, 0}, {11, 1}, {0, 1}, {0, 0}}));
  // Handing out the union did not change the cached items' polygon.
  ASSERT_EQ(ref_->GetBoundingPolygon(polygon.Put()), S_OK);
  EXPECT_EQ(Vertices(polygon.Get()), (V{{11, 0}, {11, 1}, {0, 1}, {0, 0}}));
}

TEST_F(GeoRefTest, TranslateMovesTheTransformAndTheItems) {
  ComPtr<IGeometry> target = FakeItem::Make(MakeRect(0, 0, 1, 1));
  ComPtr<IGeometry> item = FakeItem::Make();
  Matrix m = geometry::TranslationMatrix({1, 2, 3});
  // SetTransform rather than Init, because Init would zero the z of 3 that is checked below.
  ref_->SetTransform(m);
  ref_->SetReferencedGeometry(target.Get());
  ref_->AddItem(item.Get());
  ASSERT_EQ(ref_->Translate({10, 20}), S_OK);
  Matrix got{};
  ref_->GetTransform(&got);
  EXPECT_EQ(got.entries[12], 11.0);
  EXPECT_EQ(got.entries[13], 22.0);
  EXPECT_EQ(got.entries[14], 3.0);
  EXPECT_EQ(FakeItem::Of(target)->translateCalls, 0);  // the referenced geometry is shared
  EXPECT_EQ(FakeItem::Of(item)->moved.x, 10.0);
}

}  // namespace
}  // namespace model::testing
