// GeoBlock: a geometry that groups other geometries, its items.
#pragma once

#include "blocks/geo_block_core.h"
#include "core/savable.h"
#include "model/core/release_links.h"
#include "platform/com_object.h"

namespace model {

// Adds no state to the core, so it needs no destructor: the core's own queues the items for
// release.
class GeoBlock final
    : public platform::ComObject<GeoBlock, GeoBlockCore<GeoBlock, IGeoBlock>, Savable<GeoBlock>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_GeoBlock;
  static constexpr SHORT kClassVersion = 1;

  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferGeoBlock(io);
  }

  // Empties the item list as well, so the block stays alive but has size 0 afterwards.
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override {
    ReleaseBlockLinks();
    return S_OK;
  }
};

}  // namespace model
