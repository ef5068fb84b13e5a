// The part every curve (Line, LDArc, Circle, LDPolyline) shares on top of the geometry core:
// where its line style and line width come from, and the block's attribute set taken when
// the curve has none of its own.
#pragma once

#include <cstdint>

#include "model/core/geometry_core.h"

namespace model {

// One byte: the low nibble holds the line style's location, the high nibble the line
// width's (0x00/0x10/0x20 for eLayer/eEntity/eBlock). Geometry blocks use the same byte.
inline constexpr std::uint8_t kDefaultCurveLocations = 0x11;

template <class Impl, class Interface>
class CurvePart : public GeometryCore<Impl, Interface> {
 public:
  HRESULT STDMETHODCALLTYPE GetCurveAttributeLocation(
      ECurveAttribute inAttribute, EAttributeLocation* outAttributeLocation) override {
    if (!outAttributeLocation) return E_POINTER;
    int location;
    if (inAttribute == eCurveLineStyle) {
      location = curveLocations_ & 0x0F;
    } else if (inAttribute == eCurveLineWidth) {
      location = curveLocations_ < 0x10 ? eLayer : curveLocations_ >> 4;
    } else {
      return E_FAIL;
    }
    if (location > eBlock) return E_FAIL;
    *outAttributeLocation = static_cast<EAttributeLocation>(location);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetCurveAttributeLocation(
      ECurveAttribute inAttribute, EAttributeLocation inAttributeLocation) override {
    if (inAttributeLocation < eLayer || inAttributeLocation > eBlock) return E_FAIL;
    auto location = static_cast<std::uint8_t>(inAttributeLocation);
    if (inAttribute == eCurveLineStyle) {
      curveLocations_ = static_cast<std::uint8_t>((curveLocations_ & 0xF0) | location);
    } else if (inAttribute == eCurveLineWidth) {
      curveLocations_ = static_cast<std::uint8_t>((curveLocations_ & 0x0F) | location << 4);
    } else {
      return E_FAIL;
    }
    return S_OK;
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
    io.Byte(curveLocations_);
  }

 private:
  std::uint8_t curveLocations_ = kDefaultCurveLocations;
};

}  // namespace model
