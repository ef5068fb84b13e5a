#include "model/geometry/matrix.h"

namespace geometry {

Matrix IdentityMatrix() {
  Matrix m{};
  m.entries[0] = m.entries[5] = m.entries[10] = m.entries[15] = 1.0;
  return m;
}

Matrix TranslationMatrix(const Vector3D& offset) {
  Matrix m = IdentityMatrix();
  m.entries[12] = offset.x;
  m.entries[13] = offset.y;
  m.entries[14] = offset.z;
  return m;
}

Vector3D Apply(const Matrix& m, const Vector3D& p) {
  const double* e = m.entries;
  return Vector3D{e[0] * p.x + e[4] * p.y + e[8] * p.z + e[12],
                  e[1] * p.x + e[5] * p.y + e[9] * p.z + e[13],
                  e[2] * p.x + e[6] * p.y + e[10] * p.z + e[14]};
}

Vector2D Apply(const Matrix& m, const Vector2D& p) {
  // The z terms are left out rather than multiplied by 0, so that an infinite entry 8 or 9
  // cannot turn a plane point into NaN.
  const double* e = m.entries;
  return Vector2D{e[0] * p.x + e[4] * p.y + e[12], e[1] * p.x + e[5] * p.y + e[13]};
}

Matrix Multiply(const Matrix& first, const Matrix& then) {
  Matrix out{};
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += first.entries[row * 4 + k] * then.entries[k * 4 + col];
      out.entries[row * 4 + col] = sum;
    }
  }
  return out;
}

}  // namespace geometry
