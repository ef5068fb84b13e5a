// LDPolyline: an open chain of straight segments through its vertices in list order.
#pragma once

#include <vector>

#include "core/savable.h"
#include "curves/curve_part.h"
#include "model/core/release_links.h"
#include "platform/com_object.h"

namespace model {

// Its own state is the vertex list; closing the chain takes a repeated first vertex, since no
// segment is implied from last to first.
class LDPolyline final : public platform::ComObject<LDPolyline, CurvePart<LDPolyline, IPolyline>,
                                                    Savable<LDPolyline>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_LDPolyline;
  static constexpr SHORT kClassVersion = 1;
  static constexpr bool kIsCurve = true;

  // The curve part is transferred before the vertices, and this order is the record layout for
  // both reading and writing.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferCurvePart(io);
    // The lambda handles one vertex at a time and takes it by reference, so the same code can fill
    // the vertex or write it out.
    io.List("vertices", vertices_, [](auto& vertexIo, Vector2D& v) { vertexIo.Point2f("", v); });
    // Drawings hold many short polylines: give back what the list's growth left unused.
    if constexpr (Io::kLoading) vertices_.shrink_to_fit();
  }

  // IPolyline
  HRESULT STDMETHODCALLTYPE AddPoint(Vector2D inPoint) override;
  HRESULT STDMETHODCALLTYPE AddPoints(IEnumVector2D* inPoints) override;
  // The enumerator works on the live list rather than on a copy, so vertices added later can show
  // up in it.
  HRESULT STDMETHODCALLTYPE EnumPoints(IEnumVector2D** outPoints) override;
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
  // Shared by GetLength and GetPointAt, so the parameter of a point is measured against the same
  // total that clients see.
  double Length() const;

  // Order matters: it defines the segments. EnumPoints hands the address of this member to
  // enumerators, which hold a reference to the polyline for that reason.
  std::vector<Vector2D> vertices_;
};

}  // namespace model
