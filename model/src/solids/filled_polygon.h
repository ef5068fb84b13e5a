// FilledPolygon: a plane region bounded by one or more closed boundaries, given as one list of
// points with the number of points of each boundary, and a flag saying whether it is filled.
#pragma once

#include <vector>

#include "core/geometry_core.h"
#include "core/savable.h"
#include "model/core/release_links.h"
#include "platform/com_object.h"

namespace model {

class FilledPolygon final
    : public platform::ComObject<FilledPolygon, GeometryCore<FilledPolygon, IFilledPolygon>,
                                 Savable<FilledPolygon>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_FilledPolygon;
  static constexpr SHORT kClassVersion = 2;
  static constexpr bool kIsCurve = false;

  // Reading appends to the points and counts already held.
  template <class Io>
  void Transfer(Io& io, SHORT version) {
    TransferGeometryBase(io);
    io.List("points", points_, [](auto& element, Vector2D& point) { element.Point2f("", point); });
    if (version >= 2) {
      io.List("boundaryCounts", boundaryCounts_,
              [](auto& element, double& count) { element.Float64("", count); });
      io.Int32("filled", filled_);
    } else if constexpr (Io::kLoading) {
      filled_ = 1;  // the first form has no flag: its regions are all filled
    }
  }

  // IFilledPolygon
  HRESULT STDMETHODCALLTYPE AddPoint(Vector2D inPoint) override;
  HRESULT STDMETHODCALLTYPE EnumPoints(IEnumVector2D** outPoints) override;
  HRESULT STDMETHODCALLTYPE SetFilled(LONG inFill) override;
  HRESULT STDMETHODCALLTYPE IsFilled(LONG* outFill) override;
  HRESULT STDMETHODCALLTYPE AddNumPointsInBoundaries(int inNumPoints) override;
  HRESULT STDMETHODCALLTYPE
  EnumNumPointsInBoundaries(IEnumDouble** outNumPointsInBoundaries) override;
  // IGeometry
  HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect* outBoundingRect) override;
  HRESULT STDMETHODCALLTYPE GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) override;
  HRESULT STDMETHODCALLTYPE Translate(Vector2D inTranslation) override;
  HRESULT STDMETHODCALLTYPE IsDegenerate(LONG* outIsDegenerate) override;
  // IReleaseLinks
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;

 private:
  std::vector<Vector2D> points_;
  std::vector<double> boundaryCounts_;  // added as integers, held and stored as doubles
  LONG filled_ = 1;
};

}  // namespace model
