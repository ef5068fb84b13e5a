/*
 * Keeps the points of all boundaries in one flat list, with the number of points per boundary in a
 * second list, and computes bounds from the points on request. Nothing here ties the two lists
 * together: callers add points and counts separately and must keep them in step. No bounds are
 * cached, so changing the points needs no further update.
 */
#include "solids/filled_polygon.h"

#include "format/enumerator.h"
#include "model/geometry/polygon.h"
#include "model/geometry/rect.h"
#include "solids/bounding_polygon.h"
#include "solids/guarded.h"

namespace model {

HRESULT FilledPolygon::AddPoint(Vector2D inPoint) {
  return solids::Guarded([&] {
    points_.push_back(inPoint);
    return S_OK;
  });
}

HRESULT FilledPolygon::EnumPoints(IEnumVector2D** outPoints) {
  return format::Enumerator<IEnumVector2D>::Make(&points_, nullptr, outPoints);
}

// The value is kept as given and not reduced to 0 or 1, so IsFilled returns exactly what was set.
HRESULT FilledPolygon::SetFilled(LONG inFill) {
  filled_ = inFill;
  return S_OK;
}

HRESULT FilledPolygon::IsFilled(LONG* outFill) {
  if (!outFill) return E_POINTER;
  *outFill = filled_;
  return S_OK;
}

HRESULT FilledPolygon::AddNumPointsInBoundaries(int inNumPoints) {
  return solids::Guarded([&] {
    // A double holds every 32-bit integer exactly, so the count loses nothing in the conversion.
    boundaryCounts_.push_back(static_cast<double>(inNumPoints));
    return S_OK;
  });
}

HRESULT FilledPolygon::EnumNumPointsInBoundaries(IEnumDouble** outNumPointsInBoundaries) {
  return format::Enumerator<IEnumDouble>::Make(&boundaryCounts_, nullptr, outNumPointsInBoundaries);
}

// The union of the tiny boxes around the points; all zeros without points.
HRESULT FilledPolygon::GetBoundingRect(Rect* outBoundingRect) {
  if (!outBoundingRect) return E_POINTER;
  Rect rect{};
  for (const Vector2D& p : points_) rect = geometry::Union(rect, geometry::TinyBox(p));
  *outBoundingRect = rect;
  return S_OK;
}

HRESULT FilledPolygon::GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) {
  if (!outBoundingPolygon) return E_POINTER;
  *outBoundingPolygon = nullptr;
  return solids::Guarded([&] {
    geometry::Polygon hull;
    // All points go in together, without regard to which boundary they belong to.
    hull.InitWithPoints(points_);
    return MakeBoundingPolygon(std::move(hull), outBoundingPolygon);
  });
}

HRESULT FilledPolygon::Translate(Vector2D inTranslation) {
  // Moves the points in place. The counts describe only how the list is divided and stay valid.
  for (Vector2D& p : points_) {
    p.x += inTranslation.x;
    p.y += inTranslation.y;
  }
  return S_OK;
}

HRESULT FilledPolygon::IsDegenerate(LONG* outIsDegenerate) {
  if (!outIsDegenerate) return E_POINTER;
  *outIsDegenerate = 0;
  return S_OK;
}

// Drops only the layer and attribute set, the links held through the geometry base; points and
// counts are plain values and remain.
HRESULT FilledPolygon::ReleaseLinks() {
  SetLayer(nullptr);
  SetAttributes(nullptr);
  return S_OK;
}

}  // namespace model
