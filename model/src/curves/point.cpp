/*
 * Implements a geometry that is one location. Since a point has no extent, both bounds are derived
 * from the same tiny box around it, computed afresh on each call so that they follow Init and
 * Translate.
 */
#include "curves/point.h"

#include "curves/shapes.h"
#include "model/geometry/rect.h"

namespace model {

HRESULT Point::Init(Vector2D inPoint) {
  location_ = inPoint;
  return S_OK;
}

HRESULT Point::GetLocation(Vector2D* outLocation) {
  if (!outLocation) return E_POINTER;
  *outLocation = location_;
  return S_OK;
}

HRESULT Point::GetBoundingRect(Rect* outBoundingRect) {
  if (!outBoundingRect) return E_POINTER;
  *outBoundingRect = geometry::TinyBox(location_);
  return S_OK;
}

HRESULT Point::GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) {
  // The null check on the out pointer is left to NewPolygonWithRect, which returns E_POINTER for
  // it.
  return curves::NewPolygonWithRect(geometry::TinyBox(location_), outBoundingPolygon);
}

HRESULT Point::Translate(Vector2D inTranslation) {
  location_.x += inTranslation.x;
  location_.y += inTranslation.y;
  return S_OK;
}

HRESULT Point::IsDegenerate(LONG* outIsDegenerate) {
  if (!outIsDegenerate) return E_POINTER;
  *outIsDegenerate = 0;
  return S_OK;
}

// Lets go of the layer and attribute set but keeps the location.
HRESULT Point::ReleaseLinks() {
  SetLayer(nullptr);
  SetAttributes(nullptr);
  return S_OK;
}

}  // namespace model
