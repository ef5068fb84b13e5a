// Operations reached by their index in the vtable, as a client compiled from the type library
// reaches them: a reordered interface declaration shows here.
#include <gtest/gtest.h>

#include "model/testing/model_testing.h"

namespace model::testing {
namespace {

// IUnknown takes slots 0-2; IDrawableObject 3-9 and IGeometry 10-24 precede the geometry
// interfaces.
TEST(SolidsVtableTest, SlotsOfTheBoundingPolygon) {
  ScopedModule module;
  auto p = Make<IBoundingPolygon>(CLSID_BoundingPolygon);
  ASSERT_EQ(CallSlot(p.Get(), 3, Rect{{0, 0, 0}, {2, 1, 0}}), S_OK);  // InitWithRect
  LONG inside = 0;
  ASSERT_EQ(CallSlot(p.Get(), 8, Vector2D{1, 1}, &inside), S_OK);  // HasPoint
  EXPECT_EQ(inside, 1);
  double area = 0;
  ASSERT_EQ(CallSlot(p.Get(), 10, &area), S_OK);  // GetArea
  EXPECT_EQ(area, 2.0);
  int size = 0;
  ASSERT_EQ(CallSlot(p.Get(), 13, &size), S_OK);  // GetSize
  EXPECT_EQ(size, 4);
  Vector2D v{};
  ASSERT_EQ(CallSlot(p.Get(), 14, 2, &v), S_OK);  // GetPoint
  EXPECT_EQ(v.x, 0.0);
  EXPECT_EQ(v.y, 1.0);
  int index = -1;
  ASSERT_EQ(CallSlot(p.Get(), 17, &index), S_OK);  // GetLeftIndex
  EXPECT_EQ(index, 2);
  ASSERT_EQ(CallSlot(p.Get(), 20, &index), S_OK);  // GetBottomIndex
  EXPECT_EQ(index, 3);
  ASSERT_EQ(CallSlot(p.Get(), 21, Vector2D{5, 0}), S_OK);  // Translate
  Rect r{};
  ASSERT_EQ(CallSlot(p.Get(), 9, &r), S_OK);  // GetBoundingRect
  EXPECT_EQ(r.leftTopNear.x, 5.0);
}

TEST(SolidsVtableTest, SlotsOfTheSolids) {
  ScopedModule module;
  auto polygon = Make<IFilledPolygon>(CLSID_FilledPolygon);
  ASSERT_EQ(CallSlot(polygon.Get(), 25, Vector2D{3, 4}), S_OK);  // AddPoint
  ASSERT_EQ(CallSlot(polygon.Get(), 27, LONG{0}), S_OK);         // SetFilled
  LONG filled = 1;
  ASSERT_EQ(CallSlot(polygon.Get(), 28, &filled), S_OK);  // IsFilled
  EXPECT_EQ(filled, 0);
  Rect r{};
  ASSERT_EQ(CallSlot(polygon.Get(), 16, &r), S_OK);  // IGeometry::GetBoundingRect
  EXPECT_EQ(r.rightBottomFar.x, 3 + 1e-10);

  auto strip = Make<IStrip>(CLSID_Strip);
  ASSERT_EQ(CallSlot(strip.Get(), 3, Vertex{{1, 2, 3}, {0, 0, 1}}), S_OK);  // AddVertex
  int n = 0;
  ASSERT_EQ(CallSlot(strip.Get(), 4, &n), S_OK);  // GetNumVertices
  EXPECT_EQ(n, 1);

  auto face = Make<IFace>(CLSID_Face);
  ASSERT_EQ(CallSlot(face.Get(), 25, strip.Get()), S_OK);  // AddStrip
  ASSERT_EQ(CallSlot(face.Get(), 26, &n), S_OK);           // GetNumStrips
  EXPECT_EQ(n, 1);
  ASSERT_EQ(CallSlot(face.Get(), 27, &n), S_OK);  // GetNumVerticesAllStrips
  EXPECT_EQ(n, 1);
  EXPECT_EQ(CallSlot(face.Get(), 18, Vector2D{1, 1}), E_NOTIMPL);  // IGeometry::Translate

  auto body = Make<IBody>(CLSID_Body);
  ASSERT_EQ(CallSlot(body.Get(), 25, face.Get()), S_OK);  // AddFace
  IEnumFaces* faces = nullptr;
  ASSERT_EQ(CallSlot(body.Get(), 26, &faces), S_OK);  // EnumFaces
  ASSERT_TRUE(faces);
  faces->Release();
}

}  // namespace
}  // namespace model::testing
