// Block operations reached by their index in the vtable, as a client compiled from the type
// library reaches them: a reordered interface declaration shows here.
#include <gtest/gtest.h>

#include "model/geometry/matrix.h"
#include "model/testing/block_testing.h"
#include "model/testing/model_testing.h"

namespace model::testing {
namespace {

// IUnknown takes slots 0-2, IDrawableObject 3-9, IGeometry 10-24, IGeoBlock 25-48; the
// interfaces derived from IGeoBlock start at 49.
TEST(BlocksVtableTest, SlotsOfTheGeoBlock) {
  ScopedModule module;
  auto block = Make<IGeoBlock>(CLSID_GeoBlock);
  ComPtr<IGeometry> item = FakeItem::Make(MakeRect(0, 0, 2, 1));
  ASSERT_EQ(CallSlot(block.Get(), 30, item.Get()), S_OK);  // AddItem
  int size = 0;
  ASSERT_EQ(CallSlot(block.Get(), 25, &size), S_OK);  // GetSize
  EXPECT_EQ(size, 1);
  int index = -1;
  ASSERT_EQ(CallSlot(block.Get(), 28, item.Get(), &index), S_OK);  // GetItemIndex
  EXPECT_EQ(index, 0);
  Rect rect{};
  ASSERT_EQ(CallSlot(block.Get(), 26, &rect), S_OK);  // GetCachedBoundingRect
  EXPECT_EQ(rect.rightBottomFar.x, 2.0);
  ASSERT_EQ(CallSlot(block.Get(), 39, Vector2D{3, 4}), S_OK);  // SetCriticalPoint
  Vector2D point{};
  ASSERT_EQ(CallSlot(block.Get(), 38, &point), S_OK);  // GetCriticalPoint
  EXPECT_EQ(point.y, 4.0);
  ASSERT_EQ(CallSlot(block.Get(), 48, eCurveLineWidth, eBlock), S_OK);  // SetCurveAttributeLocation
  EAttributeLocation location{};
  ASSERT_EQ(CallSlot(block.Get(), 47, eCurveLineWidth, &location),
            S_OK);  // GetCurveAttributeLocation
  EXPECT_EQ(location, eBlock);
  ASSERT_EQ(CallSlot(block.Get(), 18, Vector2D{1, 0}), S_OK);  // IGeometry::Translate
  EXPECT_EQ(FakeItem::Of(item)->moved.x, 1.0);
  ASSERT_EQ(CallSlot(block.Get(), 35), S_OK);  // Clear
  block->GetSize(&size);
  EXPECT_EQ(size, 0);
}

TEST(BlocksVtableTest, SlotsOfTheDerivedBlocks) {
  ScopedModule module;
  auto ref = Make<IGeoRef>(CLSID_GeoRef);
  Matrix m = geometry::TranslationMatrix({1, 2, 3});
  ASSERT_EQ(CallSlot(ref.Get(), 53, m), S_OK);  // SetTransform
  Matrix got{};
  ASSERT_EQ(CallSlot(ref.Get(), 52, &got), S_OK);  // GetTransform
  EXPECT_EQ(got.entries[14], 3.0);
  ComPtr<IGeometry> target = FakeItem::Make();
  ASSERT_EQ(CallSlot(ref.Get(), 51, target.Get()), S_OK);  // SetReferencedGeometry
  ComPtr<IGeometry> referenced;
  ASSERT_EQ(CallSlot(ref.Get(), 50, referenced.Put()), S_OK);  // GetReferencedGeometry
  EXPECT_EQ(referenced.Get(), target.Get());

  auto dimension = Make<IDimension>(CLSID_Dimension);
  ASSERT_EQ(CallSlot(dimension.Get(), 52, 2.5), S_OK);  // SetValue
  double value = 0;
  ASSERT_EQ(CallSlot(dimension.Get(), 51, &value), S_OK);  // GetValue
  EXPECT_EQ(value, 2.5);
  ASSERT_EQ(CallSlot(dimension.Get(), 50, Vector2D{7, 8}), S_OK);  // SetDimensionCriticalPoint
  Vector2D point{};
  ASSERT_EQ(CallSlot(dimension.Get(), 49, &point), S_OK);  // GetDimensionCriticalPoint
  EXPECT_EQ(point.x, 7.0);

  auto link = Make<IHyperLink>(CLSID_HyperLink);
  ASSERT_EQ(CallSlot(link.Get(), 50, target.Get()), S_OK);  // SetLinkedGeometry
  ComPtr<IGeometry> linked;
  ASSERT_EQ(CallSlot(link.Get(), 49, linked.Put()), S_OK);  // GetLinkedGeometry
  EXPECT_EQ(linked.Get(), target.Get());
  ComPtr<IView> view;
  ASSERT_EQ(CallSlot(link.Get(), 51, view.Put()), S_OK);  // GetLinkedView
  EXPECT_FALSE(view);

  auto tolerance = Make<IGTol>(CLSID_GTol);
  ASSERT_EQ(CallSlot(tolerance.Get(), 50, 0.5), S_OK);  // SetDirection
  double direction = 0;
  ASSERT_EQ(CallSlot(tolerance.Get(), 49, &direction), S_OK);  // GetDirection
  EXPECT_EQ(direction, 0.5);
}

}  // namespace
}  // namespace model::testing
