/*
 * Implements a chain of segments over one vertex list, which the add methods extend and the
 * enumerator reads in place. Length and position are worked out from the vertices at each call, so
 * a position query walks the list up to twice: once for the total length and once to find the
 * segment. Allocation failures while adding points are turned into E_OUTOFMEMORY so that no
 * exception leaves a COM method.
 */
#include "curves/polyline.h"

#include <new>

#include "curves/shapes.h"
#include "format/enumerator.h"
#include "model/geometry/rect.h"

namespace model {

// A failed push_back leaves the list as it was, so the polyline is still usable after
// E_OUTOFMEMORY.
HRESULT LDPolyline::AddPoint(Vector2D inPoint) try {
  vertices_.push_back(inPoint);
  return S_OK;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT LDPolyline::AddPoints(IEnumVector2D* inPoints) try {
  if (!inPoints) return E_POINTER;
  // Everything is fetched before anything is appended: an enumerator over this polyline's own
  // live list would otherwise see every appended vertex and never end.
  std::vector<Vector2D> fetched;
  Vector2D point;
  // Points are requested one at a time. A failed call ends the loop just as the end of the
  // sequence does, and the points fetched before it are still appended.
  ULONG count = 0;
  while (SUCCEEDED(inPoints->RemoteNext(1, &point, &count)) && count == 1) fetched.push_back(point);
  vertices_.insert(vertices_.end(), fetched.begin(), fetched.end());
  return S_OK;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT LDPolyline::EnumPoints(IEnumVector2D** outPoints) {
  // The enumerator keeps the polyline alive, so a client that releases the polyline first
  // does not leave it walking freed memory.
  return format::Enumerator<IEnumVector2D>::Make(&vertices_, static_cast<IPolyline*>(this),
                                                 outPoints);
}

// Writing the bound as i + 1 < size keeps an empty list from wrapping below zero; with no or one
// vertex the length is 0.
double LDPolyline::Length() const {
  double length = 0;
  for (std::size_t i = 0; i + 1 < vertices_.size(); ++i)
    length += curves::Distance(vertices_[i], vertices_[i + 1]);
  return length;
}

HRESULT LDPolyline::GetLength(double* outLength) {
  if (!outLength) return E_POINTER;
  *outLength = Length();
  return S_OK;
}

HRESULT LDPolyline::GetPointAt(double inAt, Vector2D* outPoint) {
  if (!outPoint) return E_POINTER;
  if (vertices_.empty()) return S_OK;  // nothing to give: outPoint stays as it was
  double t = inAt >= 0 ? inAt : 0;     // also takes a NaN to 0
  if (t > 1) t = 1;
  if (t == 0) {
    *outPoint = vertices_.front();
    return S_OK;
  }
  if (t == 1) {
    *outPoint = vertices_.back();
    return S_OK;
  }
  // A chain shorter than 1e-6 as a whole is treated as a single place, which also keeps total from
  // being a zero divisor below.
  double total = Length();
  if (total < 1e-6) {
    *outPoint = vertices_.front();
    return S_OK;
  }
  double before = 0;
  for (std::size_t i = 0; i + 1 < vertices_.size(); ++i) {
    const Vector2D& p = vertices_[i];
    const Vector2D& q = vertices_[i + 1];
    double segment = curves::Distance(p, q);
    // Finds the first segment whose share of the total length contains t. With vertices (0,0),
    // (3,4), (3,9) and t = 0.75 the total is 10; the first segment ends at 0.5 and is passed over,
    // the second covers 0.5 to 1, along is 7.5 - 5 = 2.5 and the result is (3, 6.5).
    if (before / total <= t && (before + segment) / total >= t) {
      // A segment under 1e-5 yields its start vertex, so the division by segment never meets a
      // zero length from repeated vertices.
      if (segment >= 1e-5) {
        double along = t * total - before;
        *outPoint = {p.x + (q.x - p.x) * along / segment, p.y + (q.y - p.y) * along / segment};
      } else {
        *outPoint = p;
      }
      return S_OK;
    }
    before += segment;
  }
  *outPoint = vertices_.back();
  return S_OK;
}

HRESULT LDPolyline::GetBoundingRect(Rect* outBoundingRect) {
  if (!outBoundingRect) return E_POINTER;
  // With no vertices this zero rectangle is the result, returned with S_OK.
  Rect rect{};
  for (const Vector2D& v : vertices_) rect = geometry::Union(rect, geometry::TinyBox(v));
  *outBoundingRect = rect;
  return S_OK;
}

HRESULT LDPolyline::GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) {
  return curves::NewPolygonWithPoints(vertices_, outBoundingPolygon);
}

HRESULT LDPolyline::Translate(Vector2D inTranslation) {
  for (Vector2D& v : vertices_) {
    v.x += inTranslation.x;
    v.y += inTranslation.y;
  }
  return S_OK;
}

HRESULT LDPolyline::IsDegenerate(LONG* outIsDegenerate) {
  if (!outIsDegenerate) return E_POINTER;
  *outIsDegenerate = 0;
  return S_OK;
}

HRESULT LDPolyline::ReleaseLinks() {
  SetLayer(nullptr);
  SetAttributes(nullptr);
  return S_OK;
}

}  // namespace model
