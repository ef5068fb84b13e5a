#include "blocks/geo_ref.h"

namespace model {

GeoRef::~GeoRef() {
  DeferredRelease later;  // a chain of references is released in a loop
  later.Add(referenced_.Detach());
}

HRESULT GeoRef::Init(IGeometry* inReferencedGeometry, Matrix inTransform) {
  referenced_ = inReferencedGeometry;
  transform_ = inTransform;
  transform_.entries[14] = 0.0;  // placed in the plane of the sheet
  return S_OK;
}

HRESULT GeoRef::GetReferencedGeometry(IGeometry** outReferencedGeometry) {
  return referenced_.CopyTo(outReferencedGeometry);
}

HRESULT GeoRef::SetReferencedGeometry(IGeometry* inReferencedGeometry) {
  referenced_ = inReferencedGeometry;
  return S_OK;
}

HRESULT GeoRef::GetTransform(Matrix* outTransform) {
  if (!outTransform) return E_POINTER;
  *outTransform = transform_;
  return S_OK;
}

HRESULT GeoRef::SetTransform(Matrix inTransform) {
  transform_ = inTransform;
  return S_OK;
}

HRESULT GeoRef::GetCriticalPoint(Vector2D* outCriticalPoint) {
  if (!outCriticalPoint) return E_POINTER;
  Rect rect;
  HRESULT hr = GetBoundingRect(&rect);
  if (FAILED(hr)) return hr;
  const Vector3D& a = rect.leftTopNear;
  const Vector3D& b = rect.rightBottomFar;
  *outCriticalPoint = {a.x + (b.x - a.x) * 0.5, b.y + (a.y - b.y) * 0.5};
  return S_OK;
}

HRESULT GeoRef::SetCriticalPoint(Vector2D) { return E_NOTIMPL; }

// Only the two stored corners of the referenced rect are transformed, not the whole box; the
// result joins the items' rect and is not cached.
HRESULT GeoRef::GetBoundingRect(Rect* outBoundingRect) {
  if (!outBoundingRect) return E_POINTER;
  ComPtr<IGeometry> referenced = referenced_;
  if (!referenced) return E_POINTER;
  WalkGuard guard(Walking(), BlockWalk::kRect);
  if (!guard.Entered()) return guard.Refusal();
  Rect rect{};
  HRESULT hr = referenced->GetBoundingRect(&rect);
  if (FAILED(hr) && hr != kBlockCycle) return hr;
  Rect placed{};  // a referenced geometry already inside this walk adds nothing
  if (SUCCEEDED(hr)) {
    placed = geometry::RectFromCorners(geometry::Apply(transform_, rect.leftTopNear),
                                       geometry::Apply(transform_, rect.rightBottomFar));
  }
  Rect items;
  hr = ItemsRectHeld(items);
  if (FAILED(hr)) return hr;
  if (WalkGuard::Overflowed()) return kBlockTooDeep;
  *outBoundingRect = geometry::Union(placed, items);
  return S_OK;
}

HRESULT GeoRef::GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) {
  if (!outBoundingPolygon) return E_POINTER;
  *outBoundingPolygon = nullptr;
  ComPtr<IGeometry> referenced = referenced_;
  if (!referenced) return E_POINTER;
  WalkGuard guard(Walking(), BlockWalk::kPolygon);
  if (!guard.Entered()) return guard.Refusal();
  ComPtr<IBoundingPolygon> placed;
  HRESULT hr = referenced->GetBoundingPolygon(placed.Put());
  if (hr == kBlockCycle) {
    // A referenced geometry already inside this walk adds nothing: the items' polygon alone.
    ComPtr<IBoundingPolygon> items;
    hr = ItemsPolygonHeld(&items);
    if (SUCCEEDED(hr) && WalkGuard::Overflowed()) hr = kBlockTooDeep;
    if (SUCCEEDED(hr)) *outBoundingPolygon = items.Detach();
    return hr;
  }
  if (FAILED(hr)) return hr;
  if (!placed) return E_POINTER;
  placed->Transform(transform_);
  if (Items().empty()) {
    if (WalkGuard::Overflowed()) return kBlockTooDeep;
    *outBoundingPolygon = placed.Detach();
    return S_OK;
  }
  // The union is taken on a clone: GetUnion may hand out its own polygon, which must not be
  // the cached one.
  ComPtr<IBoundingPolygon> items;
  hr = ItemsPolygonHeld(&items);
  if (FAILED(hr)) return hr;
  if (WalkGuard::Overflowed()) return kBlockTooDeep;
  return items->GetUnion(placed.Get(), outBoundingPolygon);
}

HRESULT GeoRef::Translate(Vector2D inTranslation) {
  WalkGuard guard(Walking(), BlockWalk::kTranslate);
  if (!guard.Entered()) return guard.Refusal();
  transform_.entries[12] += inTranslation.x;
  transform_.entries[13] += inTranslation.y;
  return TranslateItemsHeld(inTranslation);
}

HRESULT GeoRef::ReleaseLinks() {
  referenced_ = nullptr;
  ReleaseBlockLinks();
  return S_OK;
}

}  // namespace model
