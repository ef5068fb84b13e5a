// Plane helpers of the curve and text classes: distances and the bounding polygons they hand
// out, made through COM as every client of the model makes them.
#pragma once

#include <vector>

#include "orvexqdw/model.h"

namespace model::curves {

// The full-circle angle these classes use everywhere, a little below 2π.
inline constexpr double kFullTurn = 6.28318530716;

double Distance(const Vector2D& a, const Vector2D& b);

// A new BoundingPolygon initialised with rect; out receives null when it cannot be made.
HRESULT NewPolygonWithRect(const Rect& rect, IBoundingPolygon** out);
// A new BoundingPolygon set to the convex hull of points.
HRESULT NewPolygonWithPoints(const std::vector<Vector2D>& points, IBoundingPolygon** out);

// A new BoundingPolygon set to the hull of 17 points of the curve, at t = 0, 0.0625, ... 1;
// a sample whose GetPointAt fails is left out.
HRESULT SampledPolygon(ICurve* curve, IBoundingPolygon** out);

}  // namespace model::curves
