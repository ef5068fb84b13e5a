/*
 * Answers length, point and bounds queries from the stored center and radius at each call, so Init
 * and Translate have nothing derived to refresh.
 */
#include "curves/circle.h"

#include <cmath>

#include "curves/shapes.h"
#include "model/geometry/rect.h"

namespace model {

HRESULT Circle::Init(Vector2D inCenter, double inRadius) {
  center_ = inCenter;
  radius_ = inRadius;
  return S_OK;
}

HRESULT Circle::GetCenter(Vector2D* outCenter) {
  if (!outCenter) return E_POINTER;
  *outCenter = center_;
  return S_OK;
}

HRESULT Circle::GetRadius(double* outRadius) {
  if (!outRadius) return E_POINTER;
  *outRadius = radius_;
  return S_OK;
}

HRESULT Circle::GetLength(double* outLength) {
  if (!outLength) return E_POINTER;
  *outLength = radius_ * curves::kFullTurn;
  return S_OK;
}

HRESULT Circle::GetPointAt(double inAt, Vector2D* outPoint) {
  if (!outPoint) return E_POINTER;
  double a = inAt * curves::kFullTurn;
  *outPoint = {center_.x + radius_ * std::cos(a), center_.y + radius_ * std::sin(a)};
  return S_OK;
}

// Init accepts any radius, and a negative one would swap the two corners, so they are put in order
// before being returned.
HRESULT Circle::GetBoundingRect(Rect* outBoundingRect) {
  if (!outBoundingRect) return E_POINTER;
  *outBoundingRect = geometry::Normalize({{center_.x - radius_, center_.y - radius_, 0},
                                          {center_.x + radius_, center_.y + radius_, 0}});
  return S_OK;
}

HRESULT Circle::GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) {
  return curves::SampledPolygon(static_cast<ICircle*>(this), outBoundingPolygon);
}

HRESULT Circle::Translate(Vector2D inTranslation) {
  center_.x += inTranslation.x;
  center_.y += inTranslation.y;
  return S_OK;
}

HRESULT Circle::IsDegenerate(LONG* outIsDegenerate) {
  if (!outIsDegenerate) return E_POINTER;
  *outIsDegenerate = 0;
  return S_OK;
}

// Drops the layer and attribute set; center and radius stay.
HRESULT Circle::ReleaseLinks() {
  SetLayer(nullptr);
  SetAttributes(nullptr);
  return S_OK;
}

}  // namespace model
