// BoundingPolygon: the COM face of geometry::Polygon, a convex polygon that bounds a geometry
// more tightly than its bounding rect. Never stored. Every geometry hands out a new one from
// GetBoundingPolygon; MakeBoundingPolygon and CopyPolygon below are the way other classes of
// the model build them and read them back.
#pragma once

#include "model/core/release_links.h"
#include "model/geometry/polygon.h"
#include "orvexqdw/model.h"
#include "platform/com_object.h"

namespace model {

// Module-private: the plain polygon behind one of our BoundingPolygon objects, so that
// operations between two of ours skip the vertex-by-vertex reading through the interface.
struct IPolygonData : IUnknown {
  virtual geometry::Polygon& STDMETHODCALLTYPE PolygonData() = 0;
};

}  // namespace model
QDW_INTERFACE(model::IPolygonData, IUnknown, "{65DBEF3F-A76B-4BD0-B0E5-B9B96BEF5F01}");

namespace model {

class BoundingPolygon final
    : public platform::ComObject<BoundingPolygon, IBoundingPolygon, IPolygonData, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_BoundingPolygon;

  // IBoundingPolygon
  HRESULT STDMETHODCALLTYPE InitWithRect(Rect inRect) override;
  HRESULT STDMETHODCALLTYPE InitWithPoints(IEnumVector2D* inPoints) override;
  HRESULT STDMETHODCALLTYPE Clone(IBoundingPolygon** outClonedBoundingPolygon) override;
  HRESULT STDMETHODCALLTYPE DoesIntersect(IBoundingPolygon* inBoundingPolygon,
                                          LONG* outIntersects) override;
  HRESULT STDMETHODCALLTYPE DoesContain(IBoundingPolygon* inBoundingPolygon,
                                        LONG* outContains) override;
  HRESULT STDMETHODCALLTYPE HasPoint(Vector2D inPoint, LONG* outHasPoint) override;
  HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect* outBoundingRect) override;
  HRESULT STDMETHODCALLTYPE GetArea(double* outArea) override;
  HRESULT STDMETHODCALLTYPE GetExpanded(double inAmountToExpand,
                                        IBoundingPolygon** outExpandedBoundingPolygon) override;
  HRESULT STDMETHODCALLTYPE GetUnion(IBoundingPolygon* inBoundingRect,
                                     IBoundingPolygon** outUnionBoundingPolygon) override;
  HRESULT STDMETHODCALLTYPE GetSize(int* outSize) override;
  HRESULT STDMETHODCALLTYPE GetPoint(int inIndex, Vector2D* outPoint) override;
  HRESULT STDMETHODCALLTYPE EnumPoints(IEnumVector2D** outPoints) override;
  HRESULT STDMETHODCALLTYPE Transform(Matrix inTransform) override;
  HRESULT STDMETHODCALLTYPE GetLeftIndex(int* outLeftIndex) override;
  HRESULT STDMETHODCALLTYPE GetRightIndex(int* outRightIndex) override;
  HRESULT STDMETHODCALLTYPE GetTopIndex(int* outTopIndex) override;
  HRESULT STDMETHODCALLTYPE GetBottomIndex(int* outBottomIndex) override;
  HRESULT STDMETHODCALLTYPE Translate(Vector2D inDirection) override;

  // IPolygonData
  geometry::Polygon& STDMETHODCALLTYPE PolygonData() override { return polygon_; }

  // IReleaseLinks: a polygon holds no interface pointers.
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override { return S_OK; }

 private:
  geometry::Polygon polygon_;
};

// A new BoundingPolygon holding `polygon` (its vertices, cached rect, indices and stale flag).
HRESULT MakeBoundingPolygon(geometry::Polygon polygon, IBoundingPolygon** out);

// The polygon of any IBoundingPolygon: one of ours is copied whole; another one's vertices are
// read through GetSize and GetPoint (the copy then computes its own rect and indices).
HRESULT CopyPolygon(IBoundingPolygon* source, geometry::Polygon* out);

}  // namespace model
