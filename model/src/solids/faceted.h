// The faceted solids: a Face is a list of strips, a Body a list of faces. Both are geometry
// with the geometry base record, but have no extent in the plane of a sheet: their rect is all
// zeros and they cannot be moved.
#pragma once

#include <vector>

#include "core/geometry_core.h"
#include "core/savable.h"
#include "model/core/release_links.h"
#include "platform/com_object.h"

namespace model {

// The per-class IGeometry operations Face and Body share.
template <class Impl, class Interface>
class FacetedGeometry : public GeometryCore<Impl, Interface> {
 public:
  static constexpr bool kIsCurve = false;

  HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect* outBoundingRect) override;
  HRESULT STDMETHODCALLTYPE GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) override;
  HRESULT STDMETHODCALLTYPE Translate(Vector2D) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDegenerate(LONG* outIsDegenerate) override;

 protected:
  // Releases the layer and attribute set, and the entries of list (moved out first, so that a
  // release reaching back into this object finds it already empty).
  template <class I>
  void ReleaseAll(std::vector<ComPtr<I>>& list) {
    this->SetLayer(nullptr);
    this->SetAttributes(nullptr);
    std::vector<ComPtr<I>> released = std::move(list);
    list.clear();
  }
};

class Face final
    : public platform::ComObject<Face, FacetedGeometry<Face, IFace>, Savable<Face>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Face;
  static constexpr SHORT kClassVersion = 1;

  // Strips are asked for IStrip; a null reference, or an object without it, is kept as a null
  // entry. Writing stores such an entry, and one that is not savable, as a null reference.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferGeometryBase(io);
    io.ObjectList("strips", strips_);
  }

  // IFace
  HRESULT STDMETHODCALLTYPE AddStrip(IStrip* inStrip) override;
  HRESULT STDMETHODCALLTYPE GetNumStrips(int* outNumStrips) override;
  HRESULT STDMETHODCALLTYPE GetNumVerticesAllStrips(int* outNumVertices) override;
  HRESULT STDMETHODCALLTYPE EnumStrips(IEnumStrips** outStrips) override;
  // IReleaseLinks
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override {
    ReleaseAll(strips_);
    return S_OK;
  }

 private:
  std::vector<ComPtr<IStrip>> strips_;
};

class Body final
    : public platform::ComObject<Body, FacetedGeometry<Body, IBody>, Savable<Body>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Body;
  static constexpr SHORT kClassVersion = 1;

  // Faces are asked for IFace; null entries as for the strips of a face.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferGeometryBase(io);
    io.ObjectList("faces", faces_);
  }

  // IBody
  HRESULT STDMETHODCALLTYPE AddFace(IFace* inFace) override;
  HRESULT STDMETHODCALLTYPE EnumFaces(IEnumFaces** outFaces) override;
  // IReleaseLinks
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override {
    ReleaseAll(faces_);
    return S_OK;
  }

 private:
  std::vector<ComPtr<IFace>> faces_;
};

}  // namespace model
