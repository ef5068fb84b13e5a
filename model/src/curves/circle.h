// Circle: a full circle around a center, running counter-clockwise from its rightmost point.
#pragma once

#include "core/savable.h"
#include "curves/curve_part.h"
#include "model/core/release_links.h"
#include "platform/com_object.h"

namespace model {

class Circle final : public platform::ComObject<Circle, CurvePart<Circle, ICircle>, Savable<Circle>,
                                                IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Circle;
  static constexpr SHORT kClassVersion = 1;
  static constexpr bool kIsCurve = true;

  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferCurvePart(io);
    io.Point2f("center", center_);
    io.Float64("radius", radius_);
  }

  // ICircle
  HRESULT STDMETHODCALLTYPE Init(Vector2D inCenter, double inRadius) override;
  HRESULT STDMETHODCALLTYPE GetCenter(Vector2D* outCenter) override;
  HRESULT STDMETHODCALLTYPE GetRadius(double* outRadius) override;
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
  Vector2D center_{};
  // A circle made but never initialised nor read is a point: radius 0.
  double radius_ = 0;
};

}  // namespace model
