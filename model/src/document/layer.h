// Layer: a named layer with visibility, lock and freeze flags, colour, line width and an
// optional line style, shared by reference between geometries.
#pragma once

#include <string>

#include "core/savable.h"
#include "model/core/release_links.h"
#include "orvexqdw/model.h"
#include "platform/com_object.h"

namespace model {

class Layer final : public platform::ComObject<Layer, ILayer, Savable<Layer>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Layer;
  static constexpr SHORT kClassVersion = 1;

  // One body serves both directions: Io either writes a member or fills it through the reference,
  // so a field added here is covered for saving and loading alike. The SHORT argument is ignored,
  // so the same seven fields are transferred whatever value is passed.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    io.WString("name", name_);
    // The flags travel as full 32-bit integers, so a value such as 5 is not cut down to a bit or a
    // byte.
    io.Int32("visible", visible_);
    io.Int32("locked", locked_);
    io.Int32("frozen", frozen_);
    io.Color("color", color_);
    io.Int32("lineWidth", lineWidth_);
    io.Object("lineStyle", lineStyle_);
  }

  HRESULT STDMETHODCALLTYPE GetLayerName(LPWSTR* outLayerName) override;
  HRESULT STDMETHODCALLTYPE SetLayerName(LPCWSTR inLayerName) override;
  HRESULT STDMETHODCALLTYPE GetVisibility(LONG* outVisibility) override;
  HRESULT STDMETHODCALLTYPE SetVisibility(LONG inVisibility) override;
  HRESULT STDMETHODCALLTYPE GetLocked(LONG* outLocked) override;
  HRESULT STDMETHODCALLTYPE SetLocked(LONG inLocked) override;
  HRESULT STDMETHODCALLTYPE GetFrozen(LONG* outFrozen) override;
  HRESULT STDMETHODCALLTYPE SetFrozen(LONG inFrozen) override;
  HRESULT STDMETHODCALLTYPE GetColor(ULONG* outColor) override;
  HRESULT STDMETHODCALLTYPE SetColor(ULONG inColor) override;
  HRESULT STDMETHODCALLTYPE GetLineStyle(ILineStyle** outLineStyle) override;
  HRESULT STDMETHODCALLTYPE SetLineStyle(ILineStyle* inLineStyle) override;
  HRESULT STDMETHODCALLTYPE GetLineWidth(LONG* outLineWidth) override;
  HRESULT STDMETHODCALLTYPE SetLineWidth(LONG inLineWidth) override;

  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;

 private:
  std::u16string name_;
  // The defaults make a new layer visible, unlocked and not frozen until a setter or a load
  // changes that.
  LONG visible_ = 1;
  LONG locked_ = 0;
  LONG frozen_ = 0;
  ULONG color_ = 0;
  LONG lineWidth_ = 0;
  // A counted reference, which keeps the style alive until it is replaced, ReleaseLinks runs or
  // the layer is destroyed.
  ComPtr<ILineStyle> lineStyle_;
};

}  // namespace model
