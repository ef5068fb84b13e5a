// Line: a straight segment from a start point to an end point.
#pragma once

#include "core/savable.h"
#include "curves/curve_part.h"
#include "model/core/release_links.h"
#include "platform/com_object.h"

namespace model {

// The stored state of its own is just the two end points. CurvePart adds the locations byte and
// the geometry base beneath it adds the layer and attributes.
class Line final
    : public platform::ComObject<Line, CurvePart<Line, ILine>, Savable<Line>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Line;
  static constexpr SHORT kClassVersion = 1;
  static constexpr bool kIsCurve = true;

  // One routine serves both reading and writing, so the order of the calls is the record layout:
  // curve part, start, end. The version argument is ignored because the layout has a single form.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferCurvePart(io);
    io.Point2f("start", start_);
    io.Point2f("end", end_);
  }

  // ILine
  HRESULT STDMETHODCALLTYPE Init(Vector2D inStartPoint, Vector2D inEndPoint) override;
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
  // Both ends start at the origin, so a line used before Init has length zero and takes the tiny
  // box path in GetBoundingPolygon.
  Vector2D start_{};
  Vector2D end_{};
};

}  // namespace model
