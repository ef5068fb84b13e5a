/*
 * Provides the distance measure and the polygon construction that the geometry classes share. The
 * polygon functions clear the out pointer first, create the COM object, initialise it and hand it
 * over only on success, so a caller sees either a finished polygon or null. Sampling a curve ends
 * in the same path as a plain point list.
 */
#include "curves/shapes.h"

#include <cmath>

#include "format/enumerator.h"
#include "platform/com_runtime.h"

namespace model::curves {
namespace {

HRESULT NewPolygon(ComPtr<IBoundingPolygon>& polygon) {
  return platform::CoCreateInstance(CLSID_BoundingPolygon, nullptr, CLSCTX_INPROC_SERVER,
                          platform::IidOf<IBoundingPolygon>(), polygon.PutVoid());
}

}  // namespace

double Distance(const Vector2D& a, const Vector2D& b) {
  double dx = b.x - a.x;
  double dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

HRESULT NewPolygonWithRect(const Rect& rect, IBoundingPolygon** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Owns the new object until Detach, so an early return on failure releases it.
  ComPtr<IBoundingPolygon> polygon;
  HRESULT hr = NewPolygon(polygon);
  if (SUCCEEDED(hr)) hr = polygon->InitWithRect(rect);
  if (FAILED(hr)) return hr;
  *out = polygon.Detach();
  return S_OK;
}

HRESULT NewPolygonWithPoints(const std::vector<Vector2D>& points, IBoundingPolygon** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IBoundingPolygon> polygon;
  HRESULT hr = NewPolygon(polygon);
  if (FAILED(hr)) return hr;
  // The polygon fetches every point before InitWithPoints returns, so points outlives it.
  ComPtr<IEnumVector2D> enumerator;
  hr = format::Enumerator<IEnumVector2D>::Make(&points, nullptr, enumerator.Put());
  if (SUCCEEDED(hr)) hr = polygon->InitWithPoints(enumerator.Get());
  if (FAILED(hr)) return hr;
  *out = polygon.Detach();
  return S_OK;
}

// The curve must not be null; it is called without a check. Its bounds are approximate, since
// bulges between neighbouring samples are not seen.
HRESULT SampledPolygon(ICurve* curve, IBoundingPolygon** out) {
  if (!out) return E_POINTER;
  std::vector<Vector2D> samples;
  // Room for t = 0 to 1 in steps of 1/16, which is 16 steps and 17 points.
  samples.reserve(17);
  // 0.0625 is exact in binary, so the sum reaches 1.0 exactly: 17 samples.
  for (double t = 0; t <= 1.0; t += 0.0625) {
    Vector2D p;
    if (SUCCEEDED(curve->GetPointAt(t, &p))) samples.push_back(p);
  }
  return NewPolygonWithPoints(samples, out);
}

}  // namespace model::curves
