// Point: a single location, a plain geometry without the curve part.
#pragma once

#include "core/geometry_core.h"
#include "core/savable.h"
#include "model/core/release_links.h"
#include "platform/com_object.h"

namespace model {

// Derives from GeometryCore directly, so unlike Line it has no curve locations byte, neither in
// memory nor in its record.
class Point final : public platform::ComObject<Point, GeometryCore<Point, IPoint>, Savable<Point>,
                                               IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Point;
  static constexpr SHORT kClassVersion = 1;
  // False here, in step with the base class: Line and LDPolyline, which build on CurvePart, set it
  // to true.
  static constexpr bool kIsCurve = false;

  // The base record must come before the location, both when reading and when writing, because the
  // call order defines the layout.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferGeometryBase(io);
    io.Point2f("location", location_);
  }

  // IPoint
  HRESULT STDMETHODCALLTYPE Init(Vector2D inPoint) override;
  HRESULT STDMETHODCALLTYPE GetLocation(Vector2D* outLocation) override;
  // IGeometry
  HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect* outBoundingRect) override;
  HRESULT STDMETHODCALLTYPE GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) override;
  HRESULT STDMETHODCALLTYPE Translate(Vector2D inTranslation) override;
  HRESULT STDMETHODCALLTYPE IsDegenerate(LONG* outIsDegenerate) override;
  // IReleaseLinks
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;

 private:
  // The origin until Init or a load sets it.
  Vector2D location_{};
};

}  // namespace model
