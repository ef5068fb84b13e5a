/*
 * Implements a straight segment held as two end points, from which length, points and bounds are
 * computed on each call, so nothing cached needs refreshing after Init or Translate. Layer,
 * attributes and style locations come from the base classes, and the bounding polygon is built by
 * the shared curve helpers.
 */
#include "curves/line.h"

#include <cmath>

#include "curves/shapes.h"
#include "model/geometry/rect.h"

namespace model {

HRESULT Line::Init(Vector2D inStartPoint, Vector2D inEndPoint) {
  start_ = inStartPoint;
  end_ = inEndPoint;
  return S_OK;
}

HRESULT Line::GetLength(double* outLength) {
  if (!outLength) return E_POINTER;
  *outLength = curves::Distance(start_, end_);
  return S_OK;
}

HRESULT Line::GetPointAt(double inAt, Vector2D* outPoint) {
  if (!outPoint) return E_POINTER;
  // The ends are given exactly; any other parameter extrapolates along the line.
  if (inAt == 0) {
    *outPoint = start_;
  } else if (inAt == 1) {
    *outPoint = end_;
  } else {
    *outPoint = {start_.x + inAt * (end_.x - start_.x), start_.y + inAt * (end_.y - start_.y)};
  }
  return S_OK;
}

HRESULT Line::GetBoundingRect(Rect* outBoundingRect) {
  if (!outBoundingRect) return E_POINTER;
  *outBoundingRect = geometry::RectFromCorners(start_, end_);
  return S_OK;
}

HRESULT Line::GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) {
  if (!outBoundingPolygon) return E_POINTER;
  Vector2D d{end_.x - start_.x, end_.y - start_.y};
  // The exact zero test guards the division by length below. A line whose ends coincide gets a
  // tiny box around its start instead.
  if (d.x == 0 && d.y == 0)
    return curves::NewPolygonWithRect(geometry::TinyBox(start_), outBoundingPolygon);
  // A thin quadrilateral: both ends pushed 1e-7 to either side along the unit normal.
  double length = std::sqrt(d.x * d.x + d.y * d.y);
  // For a line from (0,0) to (3,4) the length is 5 and o is (0.8e-7, -0.6e-7), perpendicular to
  // the direction.
  Vector2D o{1e-7 * (d.y / length), 1e-7 * (-d.x / length)};
  // The corners are listed in pairs per end, not in outline order. That is fine because the helper
  // takes the hull of the points.
  std::vector<Vector2D> corners{{start_.x + o.x, start_.y + o.y},
                                {start_.x - o.x, start_.y - o.y},
                                {end_.x + o.x, end_.y + o.y},
                                {end_.x - o.x, end_.y - o.y}};
  return curves::NewPolygonWithPoints(corners, outBoundingPolygon);
}

HRESULT Line::Translate(Vector2D inTranslation) {
  start_.x += inTranslation.x;
  start_.y += inTranslation.y;
  end_.x += inTranslation.x;
  end_.y += inTranslation.y;
  return S_OK;
}

HRESULT Line::IsDegenerate(LONG* outIsDegenerate) {
  if (!outIsDegenerate) return E_POINTER;
  *outIsDegenerate = 0;
  return S_OK;
}

// Drops the references to the layer and attribute set; the end points stay usable.
HRESULT Line::ReleaseLinks() {
  SetLayer(nullptr);
  SetAttributes(nullptr);
  return S_OK;
}

}  // namespace model
