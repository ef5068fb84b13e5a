/*
 * Computes an arc's radius, angles, length, points and bounds from its three stored points at each
 * call. Init settles the direction once, and the sweep, point and bounds code all rely on that
 * counter-clockwise order. The radius comes from the start point alone, so an end point at another
 * distance from the center does not affect it.
 */
#include "curves/arc.h"

#include <cmath>

#include "curves/shapes.h"
#include "model/geometry/rect.h"

namespace model {

HRESULT LDArc::Init(Vector2D inCenter, Vector2D inStartPoint, Vector2D inEndPoint,
                    LONG inClockwise) {
  center_ = inCenter;
  // Held counter-clockwise: a clockwise arc over the same points swaps its ends.
  start_ = inClockwise ? inEndPoint : inStartPoint;
  end_ = inClockwise ? inStartPoint : inEndPoint;
  return S_OK;
}

HRESULT LDArc::GetCenter(Vector2D* outCenter) {
  if (!outCenter) return E_POINTER;
  *outCenter = center_;
  return S_OK;
}

// After a clockwise Init this is the end point the caller passed, because Init swapped the two.
HRESULT LDArc::GetStartPoint(Vector2D* outStartPoint) {
  if (!outStartPoint) return E_POINTER;
  *outStartPoint = start_;
  return S_OK;
}

HRESULT LDArc::GetEndPoint(Vector2D* outEndPoint) {
  if (!outEndPoint) return E_POINTER;
  *outEndPoint = end_;
  return S_OK;
}

double LDArc::Radius() const {
  return curves::Distance(center_, start_);
}

HRESULT LDArc::GetRadius(double* outRadius) {
  if (!outRadius) return E_POINTER;
  *outRadius = Radius();
  return S_OK;
}

HRESULT LDArc::GetStartAngle(double* outStartAngle) {
  if (!outStartAngle) return E_POINTER;
  *outStartAngle = std::atan2(start_.y - center_.y, start_.x - center_.x);
  return S_OK;
}

// In radians between -pi and pi like the start angle, so it can be the smaller of the two;
// ArcAngle gives the sweep.
HRESULT LDArc::GetEndAngle(double* outEndAngle) {
  if (!outEndAngle) return E_POINTER;
  *outEndAngle = std::atan2(end_.y - center_.y, end_.x - center_.x);
  return S_OK;
}

double LDArc::ArcAngle() const {
  double d = std::atan2(end_.y - center_.y, end_.x - center_.x) -
             std::atan2(start_.y - center_.y, start_.x - center_.x);
  // A negative difference means the sweep crosses the jump of atan2 at pi. From 170 to -170
  // degrees the difference is -340, and a full turn added gives 20.
  return d >= 0 ? d : d + curves::kFullTurn;
}

HRESULT LDArc::GetArcAngle(double* outArcAngle) {
  if (!outArcAngle) return E_POINTER;
  *outArcAngle = ArcAngle();
  return S_OK;
}

HRESULT LDArc::GetLength(double* outLength) {
  if (!outLength) return E_POINTER;
  *outLength = Radius() * ArcAngle();
  return S_OK;
}

HRESULT LDArc::GetPointAt(double inAt, Vector2D* outPoint) {
  if (!outPoint) return E_POINTER;
  // The ends are returned exactly as stored, free of rounding. Other values rotate the start point
  // about the center: with center (0,0), start (1,0) and end (0,1), 0.5 turns it by pi/4 to about
  // (0.707, 0.707). Values outside 0 to 1 are not clamped and run on round the circle.
  if (inAt == 0) {
    *outPoint = start_;
  } else if (inAt == 1) {
    *outPoint = end_;
  } else {
    double a = inAt * ArcAngle();
    double x = start_.x - center_.x;
    double y = start_.y - center_.y;
    *outPoint = {x * std::cos(a) - y * std::sin(a) + center_.x,
                 x * std::sin(a) + y * std::cos(a) + center_.y};
  }
  return S_OK;
}

HRESULT LDArc::GetBoundingRect(Rect* outBoundingRect) {
  if (!outBoundingRect) return E_POINTER;
  Rect rect = geometry::RectFromCorners(start_, end_);
  Vector2D d1{start_.x - center_.x, start_.y - center_.y};
  Vector2D d2{end_.x - center_.x, end_.y - center_.y};
  double r = Radius();
  // Each axis extreme the counter-clockwise sweep from d1 to d2 passes; exact comparisons.
  auto add = [&rect](Vector2D extreme) {
    rect = geometry::Union(rect, geometry::TinyBox(extreme));
  };
  // The tests add the right, left, low-y and high-y extremes in turn. For d1 = (0,-1) and d2 =
  // (0,1) only this first one holds, widening the rect to x = 1; the corners already cover both y
  // extremes.
  if ((d1.y < 0 && d2.y > 0) || (d2.y > 0 && d1.x < d2.x) || (d1.y < 0 && d1.x > d2.x))
    add({center_.x + r, center_.y});
  if ((d1.y > 0 && (d2.y < 0 || d1.x < d2.x)) || (d2.y < 0 && d1.x > d2.x))
    add({center_.x - r, center_.y});
  if ((d1.x < 0 && d2.x > 0) || (d2.x > 0 && d1.y > d2.y) || (d1.x < 0 && d1.y < d2.y))
    add({center_.x, center_.y - r});
  if ((d1.x > 0 && (d2.x < 0 || d1.y > d2.y)) || (d2.x < 0 && d1.y < d2.y))
    add({center_.x, center_.y + r});
  *outBoundingRect = rect;
  return S_OK;
}

HRESULT LDArc::GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) {
  return curves::SampledPolygon(static_cast<IArc*>(this), outBoundingPolygon);
}

HRESULT LDArc::Translate(Vector2D inTranslation) {
  // All three points move by the same offset, which keeps radius and sweep unchanged.
  for (Vector2D* p : {&center_, &start_, &end_}) {
    p->x += inTranslation.x;
    p->y += inTranslation.y;
  }
  return S_OK;
}

HRESULT LDArc::IsDegenerate(LONG* outIsDegenerate) {
  if (!outIsDegenerate) return E_POINTER;
  *outIsDegenerate = 0;
  return S_OK;
}

// Drops the layer and attribute set only; the points stay, so the geometry can still be queried.
HRESULT LDArc::ReleaseLinks() {
  SetLayer(nullptr);
  SetAttributes(nullptr);
  return S_OK;
}

}  // namespace model
