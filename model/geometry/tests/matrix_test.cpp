#include "model/geometry/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace geometry {
namespace {

Matrix Rotation90() {  // counter-clockwise about z
  Matrix m = IdentityMatrix();
  m.entries[0] = 0;
  m.entries[1] = 1;
  m.entries[4] = -1;
  m.entries[5] = 0;
  return m;
}

TEST(MatrixTest, IdentityLeavesEveryPointUnchanged) {
  const Matrix id = IdentityMatrix();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(i % 5 == 0 ? 1.0 : 0.0, id.entries[i]) << i;
  const Vector3D points[] = {{0, 0, 0}, {1.5, -2.25, 3}, {-1e300, 1e-300, 7}, {0.1, 0.2, 0.3}};
  for (const Vector3D& p : points) {
    const Vector3D q = Apply(id, p);
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.y, q.y);
    EXPECT_EQ(p.z, q.z);
    const Vector2D r = Apply(id, Vector2D{p.x, p.y});
    EXPECT_EQ(p.x, r.x);
    EXPECT_EQ(p.y, r.y);
  }
}

TEST(MatrixTest, EntriesTwelveAndThirteenMoveAPlanePoint) {
  Matrix m = IdentityMatrix();
  m.entries[12] = 3;
  m.entries[13] = -4;
  m.entries[14] = 99;  // z translation does not reach a plane point
  const Vector2D q = Apply(m, Vector2D{1, 2});
  EXPECT_EQ(4, q.x);
  EXPECT_EQ(-2, q.y);
  const Vector3D r = Apply(TranslationMatrix({1, 2, 3}), Vector3D{1, 1, 1});
  EXPECT_EQ(2, r.x);
  EXPECT_EQ(3, r.y);
  EXPECT_EQ(4, r.z);
}

TEST(MatrixTest, ApplyUsesTheRowVectorConvention) {
  Matrix m{};
  for (int i = 0; i < 16; ++i) m.entries[i] = i + 1;
  // x' = e0 x + e4 y + e8 z + e12; entries 3, 7, 11 and 15 take no part.
  const Vector3D q = Apply(m, Vector3D{1, 10, 100});
  EXPECT_EQ(1 + 50 + 900 + 13, q.x);
  EXPECT_EQ(2 + 60 + 1000 + 14, q.y);
  EXPECT_EQ(3 + 70 + 1100 + 15, q.z);
  const Vector2D r = Apply(Rotation90(), Vector2D{1, 0});
  EXPECT_EQ(0, r.x);
  EXPECT_EQ(1, r.y);
  // A plane point ignores the z column, even when it is not finite.
  m.entries[8] = INFINITY;
  EXPECT_EQ(1 + 50 + 13, Apply(m, Vector2D{1, 10}).x);
}

TEST(MatrixTest, MultiplyAppliesTheFirstMatrixFirst) {
  const Matrix shift = TranslationMatrix({5, 0, 0});
  const Matrix turn = Rotation90();
  const Vector2D p{1, 2};
  const Vector2D shiftThenTurn = Apply(Multiply(shift, turn), p);  // (6, 2) turned: (-2, 6)
  EXPECT_EQ(-2, shiftThenTurn.x);
  EXPECT_EQ(6, shiftThenTurn.y);
  const Vector2D turnThenShift = Apply(Multiply(turn, shift), p);  // (-2, 1) shifted: (3, 1)
  EXPECT_EQ(3, turnThenShift.x);
  EXPECT_EQ(1, turnThenShift.y);
  Matrix scaled = turn;
  scaled.entries[15] = 2.5;  // a view's scale factor survives products with the identity
  const Matrix product = Multiply(IdentityMatrix(), Multiply(scaled, IdentityMatrix()));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(scaled.entries[i], product.entries[i]) << i;
}

}  // namespace
}  // namespace geometry
