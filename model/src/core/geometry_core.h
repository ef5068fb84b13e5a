// The shared implementation of IGeometry (GeometryCore): layer, attribute set, colour
// location, the flags by which a containing block passes on its attributes, and selection;
// and the geometry base record that begins every geometry record.
#pragma once

#include "core/drawable.h"
#include "orvexqdw/model.h"

namespace model {

// Impl provides GetBoundingRect, GetBoundingPolygon, Translate and IsDegenerate, and sets
// kIsCurve for the curves (which also take the block's attribute set when they have none).
// Impl may extend UpdateFromGeoBlock and Select, calling these.
template <class Impl, class Interface>
class GeometryCore : public Drawable<Impl, Interface> {
 public:
  HRESULT STDMETHODCALLTYPE GetLayer(ILayer** outLayer) override { return layer_.CopyTo(outLayer); }
  HRESULT STDMETHODCALLTYPE SetLayer(ILayer* inLayer) override {
    layer_ = inLayer;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(IAttributes** outAttributes) override {
    return attributes_.CopyTo(outAttributes);
  }
  HRESULT STDMETHODCALLTYPE SetAttributes(IAttributes* inAttributes) override {
    attributes_ = inAttributes;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetGeometryAttributeLocation(EGeometryAttribute inAttribute,
                                                         EAttributeLocation* outAttributeLocation) override {
    if (!outAttributeLocation) return E_POINTER;
    if (inAttribute != eGeometryColor || colorLocation_ > eBlock) return E_FAIL;
    *outAttributeLocation = static_cast<EAttributeLocation>(colorLocation_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetGeometryAttributeLocation(EGeometryAttribute inAttribute,
                                                         EAttributeLocation inAttributeLocation) override {
    if (inAttribute != eGeometryColor || inAttributeLocation < eLayer || inAttributeLocation > eBlock) return E_FAIL;
    colorLocation_ = static_cast<std::uint8_t>(inAttributeLocation);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetColorFromGeoBlock(LONG inSetColorFromGeoBlock) override {
    colorFromBlock_ = inSetColorFromGeoBlock != 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCurveAttrFromGeoBlock(LONG inSetCurveAttrFromGeoBlock) override {
    curveAttrFromBlock_ = inSetCurveAttrFromGeoBlock != 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateFromGeoBlock(IUnknown* inGeoBlock) override {
    return UpdateFromBlock(inGeoBlock);
  }
  HRESULT STDMETHODCALLTYPE Select(LONG inSelect) override {
    selected_ = inSelect;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsSelected(LONG* outIsSelected) override {
    if (!outIsSelected) return E_POINTER;
    *outIsSelected = selected_;
    return S_OK;
  }

  ILayer* Layer() const { return layer_.Get(); }
  IAttributes* Attributes() const { return attributes_.Get(); }
  std::uint8_t ColorLocation() const { return colorLocation_; }
  bool ColorFromBlock() const { return colorFromBlock_; }
  bool CurveAttrFromBlock() const { return curveAttrFromBlock_; }

 protected:
  // The shared part of UpdateFromGeoBlock, for classes that extend it.
  HRESULT UpdateFromBlock(IUnknown* inGeoBlock) {
    if (!inGeoBlock) return S_OK;
    ComPtr<IGeoBlock> block;
    if (FAILED(inGeoBlock->QueryInterface(platform::IidOf<IGeoBlock>(), block.PutVoid()))) return S_OK;
    if (colorFromBlock_) {
      ComPtr<IAttributes> blockAttributes;
      block->GetAttributes(blockAttributes.Put());
      if (blockAttributes && attributes_) {
        ULONG color = 0;
        blockAttributes->GetColor(&color);
        attributes_->SetColor(color);  // changed in place: the set may be shared
      }
    }
    if (!layer_) block->GetLayer(layer_.Put());
    if constexpr (Impl::kIsCurve) {
      if (!attributes_) block->GetAttributes(attributes_.Put());
    }
    return S_OK;
  }

  // The geometry base record: layer, attribute set, colour location byte (stored as read,
  // even outside 0 to 2, so that writing gives it back).
  template <class Io>
  void TransferGeometryBase(Io& io) {
    io.Object("layer", layer_);
    io.Object("attributes", attributes_);
    io.Byte("colorLocation", colorLocation_);
  }

 private:
  ComPtr<ILayer> layer_;
  ComPtr<IAttributes> attributes_;
  std::uint8_t colorLocation_ = eEntity;
  bool colorFromBlock_ = false;  // no getter reads the flags back, so one byte each
  bool curveAttrFromBlock_ = false;
  LONG selected_ = 0;
};

}  // namespace model
