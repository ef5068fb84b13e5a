/*
 * Implements a text whose extent is given by stored numbers rather than by its characters:
 * location, width, height, box height and direction. The setters store their values unchecked, and
 * GetBoundingRect combines them into an axis-aligned rectangle, from which the bounding polygon is
 * made. That box counts only while a text attribute set is attached, so UpdateFromGeoBlock, which
 * can supply one, may change the bounds.
 */
#include "curves/text.h"

#include <cmath>
#include <cstring>
#include <new>

#include "curves/shapes.h"
#include "model/geometry/rect.h"
#include "platform/com_runtime.h"

namespace model {
namespace {

// A null string stands for the empty one.
std::u16string Copy(LPCWSTR text) {
  return text ? std::u16string(text) : std::u16string();
}

}  // namespace

// The string is copied before the location is set, so when the allocation fails the text keeps
// both its old string and its old location.
HRESULT Text::Init(Vector2D inVector, LPCWSTR inText) try {
  text_ = Copy(inText);
  location_ = inVector;
  return S_OK;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT Text::GetLocation(Vector2D* outVector) {
  if (!outVector) return E_POINTER;
  *outVector = location_;
  return S_OK;
}

HRESULT Text::SetLocation(Vector2D inVector) {
  location_ = inVector;
  return S_OK;
}

HRESULT Text::GetText(LPWSTR* outText) {
  if (!outText) return E_POINTER;
  // One extra unit makes room for the terminating zero, which c_str() supplies to the copy; an
  // empty text still allocates one WCHAR.
  std::size_t bytes = (text_.size() + 1) * sizeof(WCHAR);
  // The caller owns the returned string and frees it with the COM task allocator. On failure
  // outText is left untouched.
  auto* copy = static_cast<LPWSTR>(platform::CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text_.c_str(), bytes);
  *outText = copy;
  return S_OK;
}

HRESULT Text::SetText(LPCWSTR inText) try {
  text_ = Copy(inText);
  return S_OK;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT Text::GetWidth(double* outWidth) {
  if (!outWidth) return E_POINTER;
  *outWidth = width_;
  return S_OK;
}

HRESULT Text::SetWidth(double inWidth) {
  width_ = inWidth;
  return S_OK;
}

HRESULT Text::GetHeight(double* outHeight) {
  if (!outHeight) return E_POINTER;
  *outHeight = height_;
  return S_OK;
}

HRESULT Text::SetHeight(double inHeight) {
  height_ = inHeight;
  // The box height is raised to fit but never lowered. From a box height of 3, setting height 5
  // makes it 5, and setting height 2 afterwards leaves it at 5.
  if (inHeight > boxHeight_) boxHeight_ = inHeight;
  return S_OK;
}

HRESULT Text::GetDirection(double* outDirection) {
  if (!outDirection) return E_POINTER;
  *outDirection = direction_;
  return S_OK;
}

HRESULT Text::SetDirection(double inDirection) {
  direction_ = inDirection;
  return S_OK;
}

// Stored as given, even when below the height; a later SetHeight can raise it again. Call it after
// SetHeight when a particular value must stand.
HRESULT Text::SetBoundingBoxHeight(double inHeight) {
  boxHeight_ = inHeight;
  return S_OK;
}

HRESULT Text::GetLineSpacing(double* outLineSpacing) {
  if (!outLineSpacing) return E_POINTER;
  *outLineSpacing = lineSpacing_;
  return S_OK;
}

HRESULT Text::SetLineSpacing(double inLineSpacing) {
  lineSpacing_ = inLineSpacing;
  return S_OK;
}

HRESULT Text::SetTextJustification(ETextJustification inTextJustification) {
  justification_ = inTextJustification;
  return S_OK;
}

HRESULT Text::GetTextJustification(ETextJustification* outTextJustification) {
  if (!outTextJustification) return E_POINTER;
  *outTextJustification = static_cast<ETextJustification>(justification_);
  return S_OK;
}

HRESULT Text::GetBoundingRect(Rect* outBoundingRect) {
  if (!outBoundingRect) return E_POINTER;
  // Only a text attribute set makes the stored box meaningful; otherwise the text is a point.
  ComPtr<ITextAttributes> textAttributes;
  // The set may be missing or of another kind, such as curve attributes; in both cases
  // textAttributes stays null.
  if (IAttributes* attributes = Attributes())
    attributes->QueryInterface(platform::IidOf<ITextAttributes>(), textAttributes.PutVoid());
  if (!textAttributes) {
    *outBoundingRect = geometry::TinyBox(location_);
    return S_OK;
  }
  // The box reaches height above the location and (bounding box height - height) below it,
  // rotated about the location by the direction.
  double c = std::cos(direction_);
  double s = std::sin(direction_);
  auto rotated = [c, s](double x, double y) { return Vector2D{x * c - y * s, x * s + y * c}; };
  // With width 10, height 2, box height 5 and direction 0 the corners are (0,2), (10,2), (10,-3)
  // and (0,-3), relative to the location.
  Vector2D p1 = rotated(0, height_);
  Vector2D p2 = rotated(width_, height_);
  Vector2D p3 = rotated(width_, height_ - boxHeight_);
  Vector2D p4 = rotated(0, height_ - boxHeight_);
  // Both diagonals are needed once the box is turned. For a square box at 45 degrees one diagonal
  // is vertical and the other horizontal, so either alone would miss the extent in one axis.
  Rect box = geometry::Union(geometry::RectFromCorners(p2, p4), geometry::RectFromCorners(p1, p3));
  *outBoundingRect = geometry::Translate(box, {location_.x, location_.y, 0});
  return S_OK;
}

HRESULT Text::GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) {
  if (!outBoundingPolygon) return E_POINTER;
  Rect rect;
  // The result needs no check, as a null pointer is the one thing that makes GetBoundingRect fail.
  GetBoundingRect(&rect);
  return curves::NewPolygonWithRect(rect, outBoundingPolygon);  // axis-aligned even when rotated
}

HRESULT Text::Translate(Vector2D inTranslation) {
  location_.x += inTranslation.x;
  location_.y += inTranslation.y;
  return S_OK;
}

HRESULT Text::IsDegenerate(LONG* outIsDegenerate) {
  if (!outIsDegenerate) return E_POINTER;
  *outIsDegenerate = 0;
  return S_OK;
}

HRESULT Text::UpdateFromGeoBlock(IUnknown* inGeoBlock) {
  ComPtr<IGeoBlock> block;
  if (inGeoBlock) inGeoBlock->QueryInterface(platform::IidOf<IGeoBlock>(), block.PutVoid());
  // Text without an attribute set of its own needs the block's; without a block it gets none.
  if (!block) return Attributes() ? S_OK : E_POINTER;
  // The attribute test comes after this call, so that a set the text already has, or gains here,
  // is kept and the block's own set is only the fallback.
  UpdateFromBlock(block.Get());
  if (!Attributes()) {
    ComPtr<IAttributes> blockAttributes;
    block->GetAttributes(blockAttributes.Put());
    SetAttributes(blockAttributes.Get());  // the same object, shared with the block
  }
  return S_OK;
}

HRESULT Text::ReleaseLinks() {
  SetLayer(nullptr);
  SetAttributes(nullptr);
  return S_OK;
}

}  // namespace model
