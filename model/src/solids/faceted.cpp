#include "solids/faceted.h"

#include <climits>
#include <cstdint>

#include "format/enumerator.h"
#include "model/geometry/polygon.h"
#include "solids/bounding_polygon.h"
#include "solids/guarded.h"

namespace model {
namespace {

// The standard code for a result too large for its type.
constexpr HRESULT kArithmeticOverflow = MakeHResult(0x80070216u);

}  // namespace

template <class Impl, class Interface>
HRESULT FacetedGeometry<Impl, Interface>::GetBoundingRect(Rect* outBoundingRect) {
  if (!outBoundingRect) return E_POINTER;
  *outBoundingRect = Rect{};
  return S_OK;
}

template <class Impl, class Interface>
HRESULT FacetedGeometry<Impl, Interface>::GetBoundingPolygon(
    IBoundingPolygon** outBoundingPolygon) {
  if (!outBoundingPolygon) return E_POINTER;
  *outBoundingPolygon = nullptr;
  return solids::Guarded([&] {
    geometry::Polygon zero;
    zero.InitWithRect(Rect{});
    return MakeBoundingPolygon(std::move(zero), outBoundingPolygon);
  });
}

template <class Impl, class Interface>
HRESULT FacetedGeometry<Impl, Interface>::IsDegenerate(LONG* outIsDegenerate) {
  if (!outIsDegenerate) return E_POINTER;
  *outIsDegenerate = 0;
  return S_OK;
}

template class FacetedGeometry<Face, IFace>;
template class FacetedGeometry<Body, IBody>;

HRESULT Face::AddStrip(IStrip* inStrip) {
  return solids::Guarded([&] {
    strips_.emplace_back(inStrip);
    return S_OK;
  });
}

HRESULT Face::GetNumStrips(int* outNumStrips) {
  if (!outNumStrips) return E_POINTER;
  *outNumStrips = static_cast<int>(strips_.size());
  return S_OK;
}

// A file may name one large strip many times over (by back reference), so the sum is taken
// wide and a total beyond the range of int is refused rather than wrapped.
HRESULT Face::GetNumVerticesAllStrips(int* outNumVertices) {
  if (!outNumVertices) return E_POINTER;
  std::int64_t total = 0;
  // By index: a strip of another implementation may add to this face while it is asked.
  for (std::size_t i = 0; i < strips_.size(); ++i) {
    ComPtr<IStrip> strip = strips_[i];
    if (!strip) continue;
    int n = 0;
    if (HRESULT hr = strip->GetNumVertices(&n); FAILED(hr)) return hr;
    total += n;
    if (total > INT_MAX || total < INT_MIN) return kArithmeticOverflow;
  }
  *outNumVertices = static_cast<int>(total);
  return S_OK;
}

HRESULT Face::EnumStrips(IEnumStrips** outStrips) {
  return format::Enumerator<IEnumStrips>::Make(&strips_, nullptr, outStrips);
}

HRESULT Body::AddFace(IFace* inFace) {
  return solids::Guarded([&] {
    faces_.emplace_back(inFace);
    return S_OK;
  });
}

HRESULT Body::EnumFaces(IEnumFaces** outFaces) {
  return format::Enumerator<IEnumFaces>::Make(&faces_, nullptr, outFaces);
}

}  // namespace model
