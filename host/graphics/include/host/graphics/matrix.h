// 4x4 matrices for row-vector points (translation in entries 12 to 14).
#pragma once

#include <array>
#include <cmath>

namespace qdw::host {

using Mat4 = std::array<double, 16>;

constexpr Mat4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// a then b: a point p goes to p * a * b.
inline Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      // Row i of a times column j of b; for two translations by 2 and 3 in x, entry 12 is 2 * 1 +
      // 1 * 3 = 5.
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = s;
    }
  return r;
}

// Keeps the entry order; m must point to 16 readable floats.
inline Mat4 FromFloats(const float* m) {
  Mat4 r;
  for (int i = 0; i < 16; ++i) r[i] = m[i];
  return r;
}

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

inline Vec3 TransformPoint(const Mat4& m, double x, double y, double z) {
  const double w = x * m[3] + y * m[7] + z * m[11] + m[15];
  // A w of 2 halves the point; a zero, infinite or NaN w leaves it undivided.
  const double iw = (w != 0 && std::isfinite(w)) ? 1.0 / w : 1.0;
  return {(x * m[0] + y * m[4] + z * m[8] + m[12]) * iw,
          (x * m[1] + y * m[5] + z * m[9] + m[13]) * iw,
          (x * m[2] + y * m[6] + z * m[10] + m[14]) * iw};
}

// Entries 12 to 14 are left out, so translation does not move a direction; its length is not
// normalised.
inline Vec3 TransformVector(const Mat4& m, double x, double y, double z) {
  return {x * m[0] + y * m[4] + z * m[8], x * m[1] + y * m[5] + z * m[9],
          x * m[2] + y * m[6] + z * m[10]};
}

}  // namespace qdw::host
