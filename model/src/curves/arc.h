// LDArc: a circular arc running counter-clockwise from its start point to its end point
// around a center; the radius is the distance from the center to the start point.
#pragma once

#include "core/savable.h"
#include "curves/curve_part.h"
#include "model/core/release_links.h"
#include "platform/com_object.h"

namespace model {

// Keeps three points and derives radius, angles and length from them on request, so Init, Transfer
// and Translate have no cached value to refresh. No direction flag is kept: Init turns a clockwise
// arc into the counter-clockwise one over the same points. Savable reaches the fields through
// Transfer, and ReleaseLinks lets ReleaseGraph cut the arc's references.
class LDArc final
    : public platform::ComObject<LDArc, CurvePart<LDArc, IArc>, Savable<LDArc>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_LDArc;
  static constexpr SHORT kClassVersion = 1;
  static constexpr bool kIsCurve = true;

  // Savable's Read, Write and Describe all rest on this one declaration, so a change in the fields
  // or their order changes the stored record.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferCurvePart(io);
    io.Point2f("center", center_);
    io.Point2f("start", start_);
    io.Point2f("end", end_);
  }

  // IArc
  HRESULT STDMETHODCALLTYPE Init(Vector2D inCenter, Vector2D inStartPoint, Vector2D inEndPoint,
                                 LONG inClockwise) override;
  HRESULT STDMETHODCALLTYPE GetCenter(Vector2D* outCenter) override;
  HRESULT STDMETHODCALLTYPE GetStartPoint(Vector2D* outStartPoint) override;
  HRESULT STDMETHODCALLTYPE GetEndPoint(Vector2D* outEndPoint) override;
  HRESULT STDMETHODCALLTYPE GetRadius(double* outRadius) override;
  HRESULT STDMETHODCALLTYPE GetStartAngle(double* outStartAngle) override;
  HRESULT STDMETHODCALLTYPE GetEndAngle(double* outEndAngle) override;
  HRESULT STDMETHODCALLTYPE GetArcAngle(double* outArcAngle) override;
  // ICurve
  HRESULT STDMETHODCALLTYPE GetLength(double* outLength) override;
  HRESULT STDMETHODCALLTYPE GetPointAt(double inAt, Vector2D* outPoint) override;
  // IGeometry
  HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect* outBoundingRect) override;
  HRESULT STDMETHODCALLTYPE GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) override;
  HRESULT STDMETHODCALLTYPE Translate(Vector2D inTranslation) override;
  HRESULT STDMETHODCALLTYPE IsDegenerate(LONG* outIsDegenerate) override;
  // IReleaseLinks
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;

 private:
  double Radius() const;
  // Sweep in radians, not negative; ends in the same direction give 0, not a full turn.
  double ArcAngle() const;

  // An arc neither initialised nor read has all points at the origin, hence radius 0.
  Vector2D center_{};
  Vector2D start_{};
  Vector2D end_{};
};

}  // namespace model
