// 4x4 affine transforms stored row by row; a point is a row vector multiplied from the
// left, so the translation sits in entries 12 to 14. Entries 3, 7, 11 and 15 take no part
// in transforming points.
#pragma once

#include "orvexqdw/types.h"

namespace geometry {

Matrix IdentityMatrix();
// The identity with (x, y, z) in entries 12 to 14.
Matrix TranslationMatrix(const Vector3D& offset);
Vector3D Apply(const Matrix& m, const Vector3D& p);
// Transforms (x, y, 0) and keeps x' and y'.
Vector2D Apply(const Matrix& m, const Vector2D& p);
// The full 4x4 product first * then: applying it equals applying `first`, then `then`.
Matrix Multiply(const Matrix& first, const Matrix& then);

}  // namespace geometry
