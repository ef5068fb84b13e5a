// The part every curve (Line, LDArc, Circle, LDPolyline) shares on top of the geometry core:
// where its line style and line width come from, and the block's attribute set taken when
// the curve has none of its own.
#pragma once

#include <cstdint>

#include "core/curve_locations.h"
#include "core/geometry_core.h"

namespace model {

// One byte: the low nibble holds the line style's location, the high nibble the line
// width's (0x00/0x10/0x20 for eLayer/eEntity/eBlock). Geometry blocks use the same byte.
inline constexpr std::uint8_t kDefaultCurveLocations = 0x11;

template <class Impl, class Interface>
class CurvePart : public GeometryCore<Impl, Interface> {
 public:
  HRESULT STDMETHODCALLTYPE GetCurveAttributeLocation(
      ECurveAttribute inAttribute, EAttributeLocation* outAttributeLocation) override {
    return GetCurveLocation(curveLocations_, inAttribute, outAttributeLocation);
  }

  HRESULT STDMETHODCALLTYPE SetCurveAttributeLocation(
      ECurveAttribute inAttribute, EAttributeLocation inAttributeLocation) override {
    return SetCurveLocation(curveLocations_, inAttribute, inAttributeLocation);
  }

  // A curve without an attribute set of its own needs the block's; called without a block it
  // can get none and says so.
  HRESULT STDMETHODCALLTYPE UpdateFromGeoBlock(IUnknown* inGeoBlock) override {
    ComPtr<IGeoBlock> block;
    if (inGeoBlock) inGeoBlock->QueryInterface(platform::IidOf<IGeoBlock>(), block.PutVoid());
    if (!block) return this->Attributes() ? S_OK : E_POINTER;
    return this->UpdateFromBlock(block.Get());
  }

  std::uint8_t CurveLocations() const { return curveLocations_; }

 protected:
  // The curve part record: the geometry base record, then the locations byte.
  template <class Io>
  void TransferCurvePart(Io& io) {
    this->TransferGeometryBase(io);
    io.Byte("curveLocations", curveLocations_);
  }

 private:
  std::uint8_t curveLocations_ = kDefaultCurveLocations;
};

}  // namespace model
