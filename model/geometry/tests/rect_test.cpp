/*
 * Checks the box helpers on small tables of hand-worked corners, compared exactly through
 * SameRect. The cases centre on the two special states of a box: corners given in swapped order,
 * and equal corners, which count as empty wherever they lie.
 */
#include "model/geometry/rect.h"

#include <gtest/gtest.h>

namespace geometry {
namespace {

Rect R(double x0, double y0, double z0, double x1, double y1, double z1) {
  return Rect{{x0, y0, z0}, {x1, y1, z1}};
}

// Prints only the actual corners on failure; a wrong table row has to be found from them.
void ExpectRect(const Rect& expected, const Rect& actual) {
  EXPECT_TRUE(SameRect(expected, actual))
      << "got (" << actual.leftTopNear.x << ", " << actual.leftTopNear.y << ", "
      << actual.leftTopNear.z << ")-(" << actual.rightBottomFar.x << ", " << actual.rightBottomFar.y
      << ", " << actual.rightBottomFar.z << ")";
}

TEST(RectTest, NormalizeOrdersEachAxisAndZeroesEmptyRects) {
  // The flat case differs only in z, which is enough to keep its position from being zeroed.
  const struct {
    Rect in;
    Rect out;
  } cases[] = {
      {R(0, 0, 0, 2, 1, 0), R(0, 0, 0, 2, 1, 0)}, {R(2, 1, 3, 0, 0, -1), R(0, 0, -1, 2, 1, 3)},
      {R(2, 0, 0, 0, 1, 0), R(0, 0, 0, 2, 1, 0)},  // one axis swapped only
      {R(5, 6, 7, 5, 6, 7), R(0, 0, 0, 0, 0, 0)},  // equal corners: empty
      {R(5, 6, 0, 5, 6, 1), R(5, 6, 0, 5, 6, 1)},  // flat but not empty
  };
  for (const auto& c : cases) ExpectRect(c.out, Normalize(c.in));
  ExpectRect(R(0, 0, 0, 2, 1, 0), RectFromCorners(Vector2D{2, 0}, Vector2D{0, 1}));
  ExpectRect(Rect{}, RectFromCorners(Vector2D{3, 4}, Vector2D{3, 4}));
  ExpectRect(R(-1, 0, -2, 1, 3, 2), RectFromCorners(Vector3D{1, 0, 2}, Vector3D{-1, 3, -2}));
}

TEST(RectTest, IsEmptyComparesAllThreeCoordinates) {
  EXPECT_TRUE(IsEmpty(Rect{}));
  EXPECT_TRUE(IsEmpty(R(1, 2, 3, 1, 2, 3)));
  EXPECT_FALSE(IsEmpty(R(1, 2, 3, 1, 2, 4)));
  // Even a difference of 1e-300 counts, so there is no tolerance.
  EXPECT_FALSE(IsEmpty(R(0, 0, 0, 1e-300, 0, 0)));
}

TEST(RectTest, UnionWithAnEmptyOperandIsTheOtherOperand) {
  const Rect a = R(0, 0, 0, 2, 1, 0);
  const Rect notNormalized = R(3, 3, 0, 1, 1, 0);
  const Rect emptyAway = R(9, 9, 0, 9, 9, 0);  // empty, although not all zeros
  // In the last row the z ranges -1..0 and 0..2 join to -1..2, so depth is merged like the other
  // axes.
  const struct {
    Rect lhs, rhs, out;
  } cases[] = {
      {Rect{}, a, a},
      {a, Rect{}, a},
      {emptyAway, a, a},
      {a, emptyAway, a},
      {Rect{}, notNormalized, notNormalized},  // handed back as it stands
      {Rect{}, Rect{}, Rect{}},
      {a, R(-1, 0.5, 0, 1, 4, 0), R(-1, 0, 0, 2, 4, 0)},
      {a, R(5, 5, 0, 6, 6, 0), R(0, 0, 0, 6, 6, 0)},
      {R(0, 0, -1, 1, 1, 0), R(0, 0, 0, 1, 1, 2), R(0, 0, -1, 1, 1, 2)},
  };
  for (const auto& c : cases) ExpectRect(c.out, Union(c.lhs, c.rhs));
}

TEST(RectTest, TinyBoxAroundAPoint) {
  // The bounds are written as the same sums the code forms, so they round alike and match exactly.
  ExpectRect(R(1 - 1e-10, 2 - 1e-10, 0, 1 + 1e-10, 2 + 1e-10, 0), TinyBox(Vector2D{1, 2}));
  // A point and a line from (0, 0) to (4, 0): the union reaches 1e-10 above the point.
  ExpectRect(R(0, 0, 0, 4, 2 + 1e-10, 0), Union(TinyBox(Vector2D{1, 2}), R(0, 0, 0, 4, 0, 0)));
}

TEST(RectTest, TranslateMovesBothCornersAndNormalizes) {
  ExpectRect(R(5, 0, 0, 7, 1, 0), Translate(R(0, 0, 0, 2, 1, 0), Vector3D{5, 0, 0}));
  // Only z moves, yet x and y come back reordered, from (2, 2)-(0, 1) to (0, 1)-(2, 2).
  ExpectRect(R(0, 1, 1, 2, 2, 1), Translate(R(2, 2, 0, 0, 1, 0), Vector3D{0, 0, 1}));
  // The empty rect stays all zeros wherever it is moved.
  ExpectRect(Rect{}, Translate(Rect{}, Vector3D{5, -3, 0}));
}

}  // namespace
}  // namespace geometry
