// Axis-aligned rectangles: the minimum of each axis in leftTopNear, the maximum in
// rightBottomFar; equal corners mean "empty", which normalises to all zeros.
#pragma once

#include "orvexqdw/types.h"

namespace geometry {

// Half-width of the box that stands for a single point.
inline constexpr double kTinyBoxHalfWidth = 1e-10;

// Orders each axis; an empty rect becomes all zeros.
Rect Normalize(const Rect& rect);
// The normalised rect spanned by two corners (all zeros when they are equal).
Rect RectFromCorners(const Vector3D& a, const Vector3D& b);
Rect RectFromCorners(const Vector2D& a, const Vector2D& b);
// True when both corners are equal in all three coordinates.
bool IsEmpty(const Rect& rect);
// True when all six coordinates are equal.
bool SameRect(const Rect& a, const Rect& b);
// An empty operand yields the other operand unchanged; otherwise the per-axis extremes.
Rect Union(const Rect& a, const Rect& b);
// (p.x - 1e-10, p.y - 1e-10, 0)-(p.x + 1e-10, p.y + 1e-10, 0).
Rect TinyBox(const Vector2D& p);
// Moves both corners by `offset` and normalises the result.
Rect Translate(const Rect& rect, const Vector3D& offset);

}  // namespace geometry
