/*
 * Builds, compares and combines boxes held as two opposite corners. Union, Translate and
 * RectFromCorners finish in Normalize, which moves the smaller value of each axis into leftTopNear
 * and turns a box with equal corners into all zeros. Union skips empty operands before taking
 * minima and maxima, as their position must not count.
 */
#include "model/geometry/rect.h"

#include <algorithm>

namespace geometry {

Rect Normalize(const Rect& rect) {
  // Equal corners lose their position: (5, 6, 7)-(5, 6, 7) becomes all zeros.
  if (IsEmpty(rect)) return Rect{};
  const Vector3D& a = rect.leftTopNear;
  const Vector3D& b = rect.rightBottomFar;
  return Rect{{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
              {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}};
}

Rect RectFromCorners(const Vector3D& a, const Vector3D& b) {
  return Normalize(Rect{a, b});
}

Rect RectFromCorners(const Vector2D& a, const Vector2D& b) {
  return Normalize(Rect{{a.x, a.y, 0.0}, {b.x, b.y, 0.0}});
}

bool IsEmpty(const Rect& rect) {
  const Vector3D& a = rect.leftTopNear;
  const Vector3D& b = rect.rightBottomFar;
  // A box that is flat on one or two axes still counts as non-empty; the comparison is exact.
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.leftTopNear.x == b.leftTopNear.x && a.leftTopNear.y == b.leftTopNear.y &&
         a.leftTopNear.z == b.leftTopNear.z && a.rightBottomFar.x == b.rightBottomFar.x &&
         a.rightBottomFar.y == b.rightBottomFar.y && a.rightBottomFar.z == b.rightBottomFar.z;
}

Rect Union(const Rect& a, const Rect& b) {
  // The other operand is returned unchanged, so swapped corners in it stay swapped.
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  const Vector3D lo{std::min(a.leftTopNear.x, b.leftTopNear.x),
                    std::min(a.leftTopNear.y, b.leftTopNear.y),
                    std::min(a.leftTopNear.z, b.leftTopNear.z)};
  const Vector3D hi{std::max(a.rightBottomFar.x, b.rightBottomFar.x),
                    std::max(a.rightBottomFar.y, b.rightBottomFar.y),
                    std::max(a.rightBottomFar.z, b.rightBottomFar.z)};
  return Normalize(Rect{lo, hi});
}

Rect TinyBox(const Vector2D& p) {
  return Rect{{p.x - kTinyBoxHalfWidth, p.y - kTinyBoxHalfWidth, 0.0},
              {p.x + kTinyBoxHalfWidth, p.y + kTinyBoxHalfWidth, 0.0}};
}

Rect Translate(const Rect& rect, const Vector3D& offset) {
  const Vector3D& a = rect.leftTopNear;
  const Vector3D& b = rect.rightBottomFar;
  return Normalize(Rect{{a.x + offset.x, a.y + offset.y, a.z + offset.z},
                        {b.x + offset.x, b.y + offset.y, b.z + offset.z}});
}

}  // namespace geometry
