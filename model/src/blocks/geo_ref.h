// GeoRef: a block that also places one referenced geometry through a 4x4 transform. Its own
// items are not transformed.
#pragma once

#include "blocks/geo_block_core.h"
#include "core/savable.h"
#include "model/core/release_links.h"
#include "model/geometry/matrix.h"
#include "platform/com_object.h"

namespace model {

class GeoRef final
    : public platform::ComObject<GeoRef, GeoBlockCore<GeoRef, IGeoRef>, Savable<GeoRef>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_GeoRef;
  static constexpr SHORT kClassVersion = 1;

  ~GeoRef();

  // The transform is stored exactly as held, its z translation included.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferGeoBlock(io);
    io.Object("referenced", referenced_);
    io.MatrixValue("transform", transform_);
  }

  // IGeoRef
  HRESULT STDMETHODCALLTYPE Init(IGeometry* inReferencedGeometry, Matrix inTransform) override;
  HRESULT STDMETHODCALLTYPE GetReferencedGeometry(IGeometry** outReferencedGeometry) override;
  HRESULT STDMETHODCALLTYPE SetReferencedGeometry(IGeometry* inReferencedGeometry) override;
  HRESULT STDMETHODCALLTYPE GetTransform(Matrix* outTransform) override;
  HRESULT STDMETHODCALLTYPE SetTransform(Matrix inTransform) override;
  // IGeoBlock: the critical point is the centre of the bounding rect and cannot be set.
  HRESULT STDMETHODCALLTYPE GetCriticalPoint(Vector2D* outCriticalPoint) override;
  HRESULT STDMETHODCALLTYPE SetCriticalPoint(Vector2D inCriticalPoint) override;
  // IGeometry: the placed referenced geometry together with the items.
  HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect* outBoundingRect) override;
  HRESULT STDMETHODCALLTYPE GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) override;
  HRESULT STDMETHODCALLTYPE Translate(Vector2D inTranslation) override;
  // IReleaseLinks
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;

 private:
  ComPtr<IGeometry> referenced_;
  Matrix transform_ = geometry::IdentityMatrix();
};

}  // namespace model
