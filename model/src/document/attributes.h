// The four attribute sets: Attributes (colour only), CurveAttributes, TextAttributes and
// FaceAttributes. They share the colour and the IAttributes operations; each class keeps
// its own table of type draw methods.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/drawable.h"
#include "core/savable.h"
#include "document/support.h"
#include "model/core/release_links.h"
#include "orvexqdw/model.h"
#include "platform/com_object.h"

namespace model {

// IAttributes for Impl on top of Interface (IAttributes or one derived from it). Impl gives
// CopyMembersFrom(const Impl&), which copies its class-specific members for Clone.
template <class Impl, class Interface>
class AttributesCore : public Drawable<Impl, Interface> {
 public:
  // Serves each of the attribute classes, since colour lives in this base.
  HRESULT STDMETHODCALLTYPE GetColor(ULONG* outColor) override {
    if (!outColor) return E_POINTER;
    *outColor = color_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetColor(ULONG inColor) override {
    color_ = inColor;
    return S_OK;
  }
  // A complete new object of the same class, with fresh draw state and copies of the
  // members (a line style is shared, not copied).
  HRESULT STDMETHODCALLTYPE Clone(IAttributes** outAttributes) override {
    if (!outAttributes) return E_POINTER;
    *outAttributes = nullptr;
    // Holds the new object until Detach, so the caller's pointer stays null unless the clone is
    // complete.
    ComPtr<IAttributes> copy;
    // Goes through the class's own creation path with no outer object, so the clone is a normal
    // COM object that starts from the default member values.
    HRESULT hr = Impl::Instantiate(nullptr, platform::IidOf<IAttributes>(), copy.PutVoid());
    if (FAILED(hr)) return hr;
    // The downcast is valid because Impl::Instantiate creates an Impl; it gives access to members
    // that IAttributes does not offer.
    auto* target = static_cast<Impl*>(copy.Get());
    target->CopyMembersFrom(static_cast<const Impl&>(*this));
    // Copied here rather than in CopyMembersFrom, so that no derived class has to remember the
    // shared colour.
    target->color_ = color_;
    *outAttributes = copy.Detach();
    return S_OK;
  }

 protected:
  // Protected, not private, because the Transfer of each derived class writes it as the first
  // field of its record.
  ULONG color_ = 0;
};

// The plain set, with nothing beyond the shared colour. It exists as a class of its own so that it
// has its own CLSID and record.
class Attributes final
    : public platform::ComObject<Attributes, AttributesCore<Attributes, IAttributes>,
                                 Savable<Attributes>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Attributes;
  static constexpr SHORT kClassVersion = 1;

  template <class Io>
  void Transfer(Io& io, SHORT) {
    io.Color("color", color_);
  }

  // Empty on purpose: Clone copies the colour itself and there is nothing else to copy.
  void CopyMembersFrom(const Attributes&) {}
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override { return S_OK; }
};

// Adds line width, style and style scale to the colour. The style is a counted reference to an
// object that other sets may share, which is why this class alone among the sets does work in
// ReleaseLinks.
class CurveAttributes final
    : public platform::ComObject<CurveAttributes, AttributesCore<CurveAttributes, ICurveAttributes>,
                                 Savable<CurveAttributes>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_CurveAttributes;
  static constexpr SHORT kClassVersion = 1;

  // The call order is the record layout, with the style object between width and scale; changing
  // it would make existing records unreadable.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    io.Color("color", color_);
    io.Int32("lineWidth", lineWidth_);
    // The style is passed on as an object, not as plain values, unlike the other fields of this
    // record.
    io.Object("lineStyle", lineStyle_);
    io.Float64("lineStyleScale", lineStyleScale_);
  }

  HRESULT STDMETHODCALLTYPE GetLineStyle(ILineStyle** outLineStyle) override;
  HRESULT STDMETHODCALLTYPE SetLineStyle(ILineStyle* inLineStyle) override;
  HRESULT STDMETHODCALLTYPE GetLineWidth(LONG* outLineWidth) override;
  HRESULT STDMETHODCALLTYPE SetLineWidth(LONG inLineWidth) override;
  HRESULT STDMETHODCALLTYPE GetLineStyleScale(double* outLineStyleScale) override;
  HRESULT STDMETHODCALLTYPE SetLineStyleScale(double inLineStyleScale) override;

  // Called by Clone on the new object, with the set being cloned as source.
  void CopyMembersFrom(const CurveAttributes& source);
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;

 private:
  LONG lineWidth_ = 0;
  // Starts at 1, so a new set leaves the pattern of its style unscaled.
  double lineStyleScale_ = 1.0;
  // Null until SetLineStyle or a load provides a style, and null again after ReleaseLinks.
  ComPtr<ILineStyle> lineStyle_;
};

// Adds font name, style and underline to the colour. Text looks for this interface on its
// attribute set to decide whether its stored box counts.
class TextAttributes final
    : public platform::ComObject<TextAttributes, AttributesCore<TextAttributes, ITextAttributes>,
                                 Savable<TextAttributes>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_TextAttributes;
  static constexpr SHORT kClassVersion = 1;

  // Font style and underline are stored as one byte each; reading sets the whole value.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    io.Color("color", color_);
    io.WString("fontName", fontName_);
    // The low byte is what gets stored: a font style of 257 would come back as 1.
    TransferLowByte(io, "fontStyle", fontStyle_);
    TransferLowByte(io, "underlined", underlined_);
  }

  HRESULT STDMETHODCALLTYPE GetFontName(LPWSTR* outFontName) override;
  HRESULT STDMETHODCALLTYPE SetFontName(LPCWSTR inFontName) override;
  HRESULT STDMETHODCALLTYPE GetFontStyle(EFontStyle* outFontStyle) override;
  HRESULT STDMETHODCALLTYPE SetFontStyle(EFontStyle inFontStyle) override;
  HRESULT STDMETHODCALLTYPE GetFontIsUnderlined(LONG* outFontIsUnderlined) override;
  // Takes any nonzero value as true and stores 1, so the getter yields 0 or 1 for a value set
  // through here.
  HRESULT STDMETHODCALLTYPE SetFontIsUnderlined(LONG inFontIsUnderlined) override;

  void CopyMembersFrom(const TextAttributes& source);
  // Nothing to let go of: the members are a string and two plain values.
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override { return S_OK; }

 private:
  std::u16string fontName_;
  EFontStyle fontStyle_ = eRegular;
  // A LONG as in the interface, though its record takes one byte.
  LONG underlined_ = 0;
};

// Adds six material values to the colour. They are independent floats with no rule tying them
// together, so they may be set singly or through Init.
class FaceAttributes final
    : public platform::ComObject<FaceAttributes, AttributesCore<FaceAttributes, IFaceAttributes>,
                                 Savable<FaceAttributes>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_FaceAttributes;
  static constexpr SHORT kClassVersion = 1;

  template <class Io>
  void Transfer(Io& io, SHORT) {
    io.Color("color", color_);
    // Pairs each field name with the address of its member, so the loop can read into the members
    // as well as write from them. The order of the entries is the order in the record.
    const std::pair<const char*, float*> materials[] = {
        {"ambient", &ambient_},     {"diffuse", &diffuse_},           {"specular", &specular_},
        {"shininess", &shininess_}, {"transparency", &transparency_}, {"emission", &emission_}};
    for (const auto& [name, value] : materials) TransferFloat(io, name, *value);
  }

  // Sets the six material values in one call; the colour still needs SetColor.
  HRESULT STDMETHODCALLTYPE Init(float inAmbient, float inDiffuse, float inSpecular,
                                 float inShininess, float inTransparency,
                                 float inEmission) override;
  HRESULT STDMETHODCALLTYPE GetAmbient(float* outAmbient) override;
  HRESULT STDMETHODCALLTYPE SetAmbient(float inAmbient) override;
  HRESULT STDMETHODCALLTYPE GetDiffuse(float* outDiffuse) override;
  HRESULT STDMETHODCALLTYPE SetDiffuse(float inDiffuse) override;
  HRESULT STDMETHODCALLTYPE GetSpecular(float* outSpecular) override;
  HRESULT STDMETHODCALLTYPE SetSpecular(float inSpecular) override;
  HRESULT STDMETHODCALLTYPE GetShininess(float* outShininess) override;
  HRESULT STDMETHODCALLTYPE SetShininess(float inShininess) override;
  HRESULT STDMETHODCALLTYPE GetTransparency(float* outTransparency) override;
  HRESULT STDMETHODCALLTYPE SetTransparency(float inTransparency) override;
  HRESULT STDMETHODCALLTYPE GetEmission(float* outEmission) override;
  HRESULT STDMETHODCALLTYPE SetEmission(float inEmission) override;

  // Copies the six material values for Clone, which adds the colour afterwards.
  void CopyMembersFrom(const FaceAttributes& source);
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override { return S_OK; }

 private:
  // The material values start at 0, and a set that is neither initialised nor loaded keeps them
  // so.
  float ambient_ = 0;
  float diffuse_ = 0;
  float specular_ = 0;
  float shininess_ = 0;
  float transparency_ = 0;
  float emission_ = 0;
};

}  // namespace model
