// The slots that COM clients of other languages call: operations reached by their index in
// the vtable, as a client compiled from the type library reaches them.
#include <gtest/gtest.h>

#include <numbers>

#include "model/testing/curves_testing.h"

namespace model::testing {
namespace {

// IUnknown takes slots 0-2, IDrawableObject 3-9, IGeometry 10-24; ICurve 25-28 follows it,
// then the class interfaces; IPoint and IText follow IGeometry directly.
TEST(VtableTest, SlotsOfTheCurveAndTextInterfaces) {
  ScopedModule module;
  auto line = Make<ILine>(CLSID_Line);
  ASSERT_EQ(CallSlot(line.Get(), 29, Vector2D{1, 2}, Vector2D{4, 6}), S_OK);  // ILine::Init
  double length = 0;
  ASSERT_EQ(CallSlot(line.Get(), 27, &length), S_OK);  // ICurve::GetLength
  EXPECT_EQ(length, 5);
  Vector2D p{};
  ASSERT_EQ(CallSlot(line.Get(), 28, 1.0, &p), S_OK);  // ICurve::GetPointAt
  EXPECT_EQ(p.x, 4);
  Rect rect{};
  ASSERT_EQ(CallSlot(line.Get(), 16, &rect), S_OK);  // IGeometry::GetBoundingRect
  EXPECT_EQ(rect.rightBottomFar.y, 6);

  auto arc = Make<IArc>(CLSID_LDArc);
  arc->Init({0, 0}, {2, 0}, {0, 2}, 0);
  double angle = 0, radius = 0;
  ASSERT_EQ(CallSlot(arc.Get(), 36, &angle), S_OK);  // IArc::GetArcAngle
  EXPECT_EQ(angle, std::numbers::pi / 2);
  ASSERT_EQ(CallSlot(arc.Get(), 33, &radius), S_OK);  // IArc::GetRadius
  EXPECT_EQ(radius, 2);

  auto circle = Make<ICircle>(CLSID_Circle);
  circle->Init({0, 0}, 3);
  ASSERT_EQ(CallSlot(circle.Get(), 31, &radius), S_OK);  // ICircle::GetRadius
  EXPECT_EQ(radius, 3);

  auto polyline = Make<IPolyline>(CLSID_LDPolyline);
  ASSERT_EQ(CallSlot(polyline.Get(), 29, Vector2D{7, 8}), S_OK);  // IPolyline::AddPoint
  IEnumVector2D* points = nullptr;
  ASSERT_EQ(CallSlot(polyline.Get(), 31, &points), S_OK);  // IPolyline::EnumPoints
  ASSERT_NE(points, nullptr);
  points->Release();

  auto point = Make<IPoint>(CLSID_Point);
  ASSERT_EQ(CallSlot(point.Get(), 25, Vector2D{5, 6}), S_OK);  // IPoint::Init
  ASSERT_EQ(CallSlot(point.Get(), 26, &p), S_OK);              // IPoint::GetLocation
  EXPECT_EQ(p.y, 6);

  auto text = Make<IText>(CLSID_Text);
  ASSERT_EQ(CallSlot(text.Get(), 39, static_cast<ETextJustification>(eCenterJustified)),
            S_OK);  // Set
  ETextJustification justification{};
  ASSERT_EQ(CallSlot(text.Get(), 40, &justification), S_OK);  // IText::GetTextJustification
  EXPECT_EQ(justification, eCenterJustified);
  ASSERT_EQ(CallSlot(text.Get(), 33, 2.5), S_OK);  // IText::SetHeight
  double height = 0;
  ASSERT_EQ(CallSlot(text.Get(), 32, &height), S_OK);  // IText::GetHeight
  EXPECT_EQ(height, 2.5);
}

}  // namespace
}  // namespace model::testing
