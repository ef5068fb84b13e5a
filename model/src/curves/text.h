// Text: a run of text with its placement and the box it occupies. Glyphs are never measured
// here: the extent is the stored box.
#pragma once

#include <cstdint>
#include <string>

#include "core/geometry_core.h"
#include "core/savable.h"
#include "model/core/release_links.h"
#include "platform/com_object.h"

namespace model {

class Text final
    : public platform::ComObject<Text, GeometryCore<Text, IText>, Savable<Text>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Text;
  static constexpr SHORT kClassVersion = 4;
  static constexpr bool kIsCurve = false;

  template <class Io>
  void Transfer(Io& io, SHORT version) {
    TransferGeometryBase(io);
    io.Point2f("location", location_);
    io.WString("text", text_);
    io.Float64("width", width_);
    io.Float64("height", height_);  // as stored: reading does not raise the bounding box height
    io.Float64("boxHeight", boxHeight_);
    io.Float64("direction", direction_);
    if constexpr (Io::kLoading) {
      // Records before version 3 imply a third of the height (this constant, not height / 3:
      // the two differ in the last bit for some heights).
      lineSpacing_ = height_ * 0.3333333333333333;
      // Version 1 stored a width that meant nothing.
      if (version == 1) width_ = 0;
    }
    if (version >= 3) io.Float64("lineSpacing", lineSpacing_);
    if (version >= 4) {
      auto stored = static_cast<std::uint8_t>(justification_);  // only the low byte is kept
      io.Byte("justification", stored);
      if constexpr (Io::kLoading) justification_ = stored;
    }
  }

  // IText
  HRESULT STDMETHODCALLTYPE Init(Vector2D inVector, LPCWSTR inText) override;
  HRESULT STDMETHODCALLTYPE GetLocation(Vector2D* outVector) override;
  HRESULT STDMETHODCALLTYPE SetLocation(Vector2D inVector) override;
  HRESULT STDMETHODCALLTYPE GetText(LPWSTR* outText) override;
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR inText) override;
  HRESULT STDMETHODCALLTYPE GetWidth(double* outWidth) override;
  HRESULT STDMETHODCALLTYPE SetWidth(double inWidth) override;
  HRESULT STDMETHODCALLTYPE GetHeight(double* outHeight) override;
  HRESULT STDMETHODCALLTYPE SetHeight(double inHeight) override;
  HRESULT STDMETHODCALLTYPE GetDirection(double* outDirection) override;
  HRESULT STDMETHODCALLTYPE SetDirection(double inDirection) override;
  HRESULT STDMETHODCALLTYPE SetBoundingBoxHeight(double inHeight) override;
  HRESULT STDMETHODCALLTYPE GetLineSpacing(double* outLineSpacing) override;
  HRESULT STDMETHODCALLTYPE SetLineSpacing(double inLineSpacing) override;
  HRESULT STDMETHODCALLTYPE SetTextJustification(ETextJustification inTextJustification) override;
  HRESULT STDMETHODCALLTYPE GetTextJustification(ETextJustification* outTextJustification) override;
  // IGeometry
  HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect* outBoundingRect) override;
  HRESULT STDMETHODCALLTYPE GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) override;
  HRESULT STDMETHODCALLTYPE Translate(Vector2D inTranslation) override;
  HRESULT STDMETHODCALLTYPE IsDegenerate(LONG* outIsDegenerate) override;
  HRESULT STDMETHODCALLTYPE UpdateFromGeoBlock(IUnknown* inGeoBlock) override;
  // IReleaseLinks
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;

  // The bounding box height, which IText has no getter for.
  double BoundingBoxHeight() const { return boxHeight_; }

 private:
  Vector2D location_{};
  std::u16string text_;
  double width_ = 0;
  double height_ = 0;
  double boxHeight_ = 0;
  double direction_ = 0;  // radians, counter-clockwise about the location
  double lineSpacing_ = 0;
  std::int32_t justification_ = eLeftJustified;  // any value is kept; the record holds its low byte
};

}  // namespace model
