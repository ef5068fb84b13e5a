// Strip: a sequence of vertices of a faceted solid, each a point with its surface normal. A
// plain persistent object without the geometry base.
#pragma once

#include <vector>

#include "core/savable.h"
#include "model/core/release_links.h"
#include "orvexqdw/model.h"
#include "platform/com_object.h"

namespace model {

class Strip final : public platform::ComObject<Strip, IStrip, Savable<Strip>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Strip;
  static constexpr SHORT kClassVersion = 1;

  // Reading appends to the vertices already held; coordinates are stored in single precision.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    io.List("vertices", vertices_, [](auto& element, Vertex& vertex) {
      element.Point3f("vector", vertex.vector);
      element.Point3f("normal", vertex.normal);
    });
  }

  // IStrip
  HRESULT STDMETHODCALLTYPE AddVertex(Vertex inVertex) override;
  HRESULT STDMETHODCALLTYPE GetNumVertices(int* outNumVertices) override;
  HRESULT STDMETHODCALLTYPE EnumVertices(IEnumVertex** outVertices) override;
  // IReleaseLinks: a strip holds no interface pointers.
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override { return S_OK; }

 private:
  std::vector<Vertex> vertices_;
};

}  // namespace model
